#include "kavel_processing/adapters/xlsx_exact_numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <zlib.h>

#include "domain/helpers/math_helper.h"

namespace {

std::uint32_t le32(const QByteArray& b, qsizetype at) {
  std::uint32_t v;
  std::memcpy(&v, b.constData() + at, 4);
  return v;
}
std::uint16_t le16(const QByteArray& b, qsizetype at) {
  std::uint16_t v;
  std::memcpy(&v, b.constData() + at, 2);
  return v;
}
void put32(QByteArray& b, std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
void put16(QByteArray& b, std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }

constexpr std::uint32_t kLocal = 0x04034b50;
constexpr std::uint32_t kCentral = 0x02014b50;
constexpr std::uint32_t kEnd = 0x06054b50;

struct Entry {
  std::uint16_t madeBy, needed, flags, method, time, date;
  std::uint32_t crc, packed, size;
  std::uint16_t internalAttributes;
  std::uint32_t externalAttributes;
  QByteArray name;
  QByteArray data;  // as stored (compressed or not)
};

// The fields a local header and its central directory entry both carry, in the order both use.
void putShared(QByteArray& out, const Entry& e) {
  put16(out, e.needed);
  put16(out, e.flags);
  put16(out, e.method);
  put16(out, e.time);
  put16(out, e.date);
  put32(out, e.crc);
  put32(out, e.packed);
  put32(out, e.size);
  put16(out, static_cast<std::uint16_t>(e.name.size()));
}

// The entries of a workbook as its central directory lists them; nullopt when it is not a plain zip.
std::optional<std::vector<Entry>> readEntries(const QByteArray& zip) {
  qsizetype end = -1;
  for (qsizetype i = zip.size() - 22; i >= 0; --i) {
    if (le32(zip, i) == kEnd) {
      end = i;
      break;
    }
  }
  if (end < 0) return std::nullopt;
  const std::uint16_t count = le16(zip, end + 10);
  qsizetype at = le32(zip, end + 16);
  std::vector<Entry> entries;
  for (int n = 0; n < count; ++n) {
    if (at + 46 > zip.size() || le32(zip, at) != kCentral) return std::nullopt;
    Entry e{le16(zip, at + 4),
            le16(zip, at + 6),
            le16(zip, at + 8),
            le16(zip, at + 10),
            le16(zip, at + 12),
            le16(zip, at + 14),
            le32(zip, at + 16),
            le32(zip, at + 20),
            le32(zip, at + 24),
            le16(zip, at + 36),
            le32(zip, at + 38),
            {},
            {}};
    const std::uint16_t nameLen = le16(zip, at + 28), extraLen = le16(zip, at + 30),
                        commentLen = le16(zip, at + 32);
    const std::uint32_t local = le32(zip, at + 42);
    if (e.packed == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || local == 0xFFFFFFFFu)
      return std::nullopt;  // zip64
    e.name = zip.mid(at + 46, nameLen);
    at += 46 + nameLen + extraLen + commentLen;
    if (static_cast<qsizetype>(local) + 30 > zip.size() || le32(zip, local) != kLocal) return std::nullopt;
    const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    if (data + static_cast<qsizetype>(e.packed) > zip.size()) return std::nullopt;
    e.data = zip.mid(data, e.packed);
    e.flags &= static_cast<std::uint16_t>(~0x0008u);  // sizes go into the local header below
    entries.push_back(std::move(e));
  }
  return entries;
}

// Raw deflate of the sheet text into the device, with its CRC and sizes.
class Deflater final : public xlsx_exact_numbers::SheetSink {
 public:
  explicit Deflater(QIODevice& out) : out_(out), packed_(1 << 18) {
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() override { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void append(const char* data, std::size_t size) override {
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size);
    size_ += size;
    run(data, size, Z_NO_FLUSH);
  }
  bool finish() {
    run(nullptr, 0, Z_FINISH);
    return ok_ && size_ <= 0xFFFFFFFFu && packedSize_ <= 0xFFFFFFFFu;
  }
  std::uint32_t crc() const { return static_cast<std::uint32_t>(crc_); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(size_); }
  std::uint32_t packedSize() const { return static_cast<std::uint32_t>(packedSize_); }

 private:
  void run(const char* data, std::size_t size, int flush) {
    if (!ok_) return;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    int rc = Z_OK;
    do {
      z_.next_out = reinterpret_cast<Bytef*>(packed_.data());
      z_.avail_out = static_cast<uInt>(packed_.size());
      rc = deflate(&z_, flush);
      const auto produced = packed_.size() - z_.avail_out;
      if (rc == Z_STREAM_ERROR || (produced && out_.write(packed_.data(), static_cast<qint64>(produced)) !=
                                                   static_cast<qint64>(produced))) {
        ok_ = false;
        return;
      }
      packedSize_ += produced;
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }

  QIODevice& out_;
  z_stream z_{};
  std::vector<char> packed_;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  std::uint64_t size_ = 0;
  std::uint64_t packedSize_ = 0;
  bool ok_ = false;
};

void appendColumn(std::string& out, int column) {
  char letters[4];
  int n = 0;
  for (int c = column + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n) out += letters[--n];
}

constexpr std::size_t kChunk = 1 << 18;

}  // namespace

namespace xlsx_exact_numbers {

SheetWriter::SheetWriter(SheetSink& sink, std::int64_t lastRow, int lastColumn, bool selected) : sink_(sink) {
  buffer_.reserve(kChunk + 4096);
  buffer_ +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"A1";
  if (lastRow > 0 || (lastRow == 0 && lastColumn > 0)) {
    buffer_ += ":";
    appendColumn(buffer_, lastColumn);
    buffer_ += std::to_string(lastRow + 1);
  }
  buffer_ += selected ? "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                      : "\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
  buffer_ += "<sheetFormatPr defaultRowHeight=\"15\"/>";
  buffer_ += lastRow < 0 ? "<sheetData/>" : "<sheetData>";
}

SheetWriter::~SheetWriter() = default;

void SheetWriter::beginRow(std::int64_t row) {
  if (rowOpen_) buffer_ += "</row>";
  flushIfFull();
  rowLength_ =
      static_cast<std::size_t>(std::to_chars(rowText_, rowText_ + sizeof rowText_, row + 1).ptr - rowText_);
  buffer_ += "<row r=\"";
  buffer_.append(rowText_, rowLength_);
  buffer_ += "\">";
  rowOpen_ = true;
}

void SheetWriter::cellRef(int column) {
  buffer_ += "<c r=\"";
  appendColumn(buffer_, column);
  buffer_.append(rowText_, rowLength_);
  buffer_ += '"';
}

void SheetWriter::text(int column, std::string_view value) {
  if (value.empty()) return;  // the writer leaves an empty text without a cell
  cellRef(column);
  const bool preserve = (std::isspace(static_cast<unsigned char>(value.front())) ||
                         std::isspace(static_cast<unsigned char>(value.back())));
  buffer_ += preserve ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
  for (const char c : value) {
    switch (c) {
      case '&':
        buffer_ += "&amp;";
        break;
      case '<':
        buffer_ += "&lt;";
        break;
      case '>':
        buffer_ += "&gt;";
        break;
      default:
        buffer_ += c;
    }
  }
  buffer_ += "</t></is></c>";
}

void SheetWriter::number(int column, double value) {
  if (!std::isfinite(value)) {
    // A number cell has no text for these that every reader takes ("NAN" stops some at the first
    // one): it becomes a text cell with the CSV's text of the value.
    char special[MathHelper::kShortestTextSize];
    const char* end = MathHelper::writeDoubleWithComma(special, value);
    text(column, std::string_view(special, static_cast<std::size_t>(end - special)));
    return;
  }
  cellRef(column);
  buffer_ += "><v>";
  char digits[32];
  const auto length =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  buffer_.append(digits, length);
  buffer_ += "</v></c>";
}

void SheetWriter::flushIfFull() {
  if (buffer_.size() < kChunk) return;
  sink_.append(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void SheetWriter::finish() {
  if (finished_) return;
  finished_ = true;
  if (rowOpen_)
    buffer_ += "</row></sheetData>";
  else if (buffer_.ends_with("<sheetData>"))
    buffer_ += "</sheetData>";
  buffer_ +=
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
      "footer=\"0.3\"/></worksheet>";
  sink_.append(buffer_.data(), buffer_.size());
  buffer_.clear();
}

bool writeWithSheet(const QByteArray& zip, const std::string& sheet, QIODevice& out,
                    const std::function<bool(SheetSink&)>& produce) {
  return writeWithSheets(zip, {sheet}, out, [&](std::size_t, SheetSink& sink) { return produce(sink); });
}

bool writeWithSheets(const QByteArray& zip, const std::vector<std::string>& sheets, QIODevice& out,
                     const std::function<bool(std::size_t sheet, SheetSink&)>& produce) {
  auto entries = readEntries(zip);
  if (!entries) return false;
  std::vector<bool> found(sheets.size(), false);
  std::vector<std::uint32_t> offsets;
  QByteArray header;
  for (Entry& e : *entries) {
    const qint64 at = out.pos();
    if (at > 0xFFFFFFFFLL) return false;
    offsets.push_back(static_cast<std::uint32_t>(at));
    const auto named = std::find(sheets.begin(), sheets.end(), e.name.toStdString());
    const auto which = static_cast<std::size_t>(named - sheets.begin());
    const bool isSheet = named != sheets.end() && !found[which];
    if (isSheet) {
      found[which] = true;
      e.method = 8;
      e.crc = e.packed = e.size = 0;  // set once the text is deflated
    }
    header.clear();
    put32(header, kLocal);
    putShared(header, e);
    put16(header, 0);
    header.append(e.name);
    if (out.write(header) != header.size()) return false;
    if (!isSheet) {
      if (out.write(e.data) != e.data.size()) return false;
      continue;
    }
    Deflater deflater(out);
    if (!produce(which, deflater) || !deflater.finish()) return false;
    e.crc = deflater.crc();
    e.packed = deflater.packedSize();
    e.size = deflater.size();
    const qint64 after = out.pos();
    header.clear();
    put32(header, e.crc);
    put32(header, e.packed);
    put32(header, e.size);
    if (!out.seek(at + 14) || out.write(header) != header.size() || !out.seek(after)) return false;
  }
  if (std::find(found.begin(), found.end(), false) != found.end()) return false;

  const qint64 directory = out.pos();
  QByteArray tail;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Entry& e = (*entries)[i];
    put32(tail, kCentral);
    put16(tail, e.madeBy);
    putShared(tail, e);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, e.internalAttributes);
    put32(tail, e.externalAttributes);
    put32(tail, offsets[i]);
    tail.append(e.name);
  }
  if (directory > 0xFFFFFFFFLL) return false;
  const auto directorySize = static_cast<std::uint32_t>(tail.size());
  put32(tail, kEnd);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, static_cast<std::uint16_t>(entries->size()));
  put16(tail, static_cast<std::uint16_t>(entries->size()));
  put32(tail, directorySize);
  put32(tail, static_cast<std::uint32_t>(directory));
  put16(tail, 0);
  return out.write(tail) == tail.size();
}

}  // namespace xlsx_exact_numbers
