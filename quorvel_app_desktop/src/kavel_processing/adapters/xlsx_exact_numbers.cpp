#include "kavel_processing/adapters/xlsx_exact_numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <zlib.h>

#include "domain/helpers/math_helper.h"
#include "quorvel_async/fan_out.h"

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

// One piece of a sheet's deflate stream: the text deflated into memory, ended on a byte (a sync
// flush) so that the next piece's blocks follow it, or with the stream's end when it is the last.
class PieceDeflater final : public xlsx_exact_numbers::SheetSink {
 public:
  explicit PieceDeflater(int level) {
    ok_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~PieceDeflater() override { deflateEnd(&z_); }
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // Starts the next piece; its bytes go to `packed`, which is emptied.
  void begin(std::string& packed) {
    if (ok_) ok_ = deflateReset(&z_) == Z_OK;
    packed_ = &packed;
    packed.clear();
    crc_ = crc32(0L, Z_NULL, 0);
    size_ = 0;
  }
  void append(const char* data, std::size_t size) override {
    crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size);
    size_ += size;
    run(data, size, Z_NO_FLUSH);
  }
  // False when zlib failed.
  bool end(bool last) {
    run(nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH);
    return ok_;
  }
  uLong crc() const { return crc_; }
  std::uint64_t size() const { return size_; }

 private:
  void run(const char* data, std::size_t size, int flush) {
    if (!ok_) return;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);  // the writers append at most a few hundred KiB at once
    int rc = Z_OK;
    do {
      std::string& out = *packed_;
      const std::size_t used = out.size();
      // Text of this kind deflates to well under a quarter at every level.
      const std::size_t room = std::max<std::size_t>(1 << 16, size / 4 + 64);
      out.resize(used + room);
      z_.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      z_.avail_out = static_cast<uInt>(room);
      rc = deflate(&z_, flush);
      // Cut back to what was written (erase never grows the text).
      out.erase(used + (room - std::min<std::size_t>(room, z_.avail_out)));
      if (rc == Z_STREAM_ERROR) {
        ok_ = false;
        return;
      }
    } while (z_.avail_in != 0 || z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }

  z_stream z_{};
  std::string* packed_ = nullptr;
  uLong crc_ = crc32(0L, Z_NULL, 0);
  std::uint64_t size_ = 0;
  bool ok_ = false;
};

// The pieces of every sheet, made by worker threads in order of need and handed to the caller's
// thread in order. At most `window` pieces are ahead of the one being written, so the memory held
// is a few pieces whatever the sheet's length.
class PieceMill {
 public:
  struct Job {
    std::size_t sheet, piece;
    bool last;  // the sheet's last piece
  };
  struct Piece {
    std::string packed;
    uLong crc = 0;
    std::uint64_t size = 0;
    bool ok = false;
  };
  using Produce = std::function<bool(std::size_t, std::size_t, xlsx_exact_numbers::SheetSink&)>;

  PieceMill(std::vector<Job> jobs, const Produce& produce, const xlsx_exact_numbers::DeflateOptions& options)
      : jobs_(std::move(jobs)), produce_(produce), level_(options.level), pieces_(jobs_.size()) {
    const int threads = std::max(1, std::min<int>(options.threads > 0 ? options.threads : quorvel::usableProcessors(),
                                                  static_cast<int>(jobs_.size())));
    window_ = 2 * static_cast<std::size_t>(threads);
    for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
  }
  ~PieceMill() { stop(); }
  PieceMill(const PieceMill&) = delete;
  PieceMill& operator=(const PieceMill&) = delete;

  // Piece `k` once made; null when the mill stopped (a failure or an exception) before it.
  Piece* take(std::size_t k) {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return ready_[k] || stopping_; });
    return ready_[k] && !stopping_ ? &pieces_[k] : nullptr;
  }
  // Piece `k` is written: its memory goes and a worker may start a later one.
  void release(std::size_t k) {
    {
      std::lock_guard lock(mutex_);
      std::string().swap(pieces_[k].packed);
      written_ = k + 1;
    }
    room_.notify_all();
  }
  // Stops the workers and waits for them; then gives the first exception of `produce`, if any.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    made_.notify_all();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
  }
  std::exception_ptr error() const { return error_; }

 private:
  void work() {
    PieceDeflater deflater(level_);
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return stopping_ || next_ >= jobs_.size() || next_ < written_ + window_; });
        if (stopping_ || next_ >= jobs_.size()) return;
        k = next_++;
      }
      Piece piece;
      const Job& job = jobs_[k];
      try {
        deflater.begin(piece.packed);
        piece.ok = produce_(job.sheet, job.piece, deflater) && deflater.end(job.last);
        piece.crc = deflater.crc();
        piece.size = deflater.size();
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
        stopping_ = true;
      }
      bool failed = false;
      {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
          // A failed piece fails the workbook: no later one is needed.
          failed = !piece.ok;
          stopping_ = failed;
          pieces_[k] = std::move(piece);
          ready_[k] = true;
        }
      }
      made_.notify_all();
      if (failed) room_.notify_all();
    }
  }

  const std::vector<Job> jobs_;
  const Produce& produce_;
  const int level_;
  std::vector<Piece> pieces_;
  std::vector<bool> ready_ = std::vector<bool>(jobs_.size(), false);
  std::size_t window_ = 2;
  std::mutex mutex_;
  std::condition_variable made_, room_;
  std::size_t next_ = 0;
  std::size_t written_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> workers_;
};

// Writes the letters of `column` (0 is "A") at `at`, at most 3 of them; returns the end.
char* putColumn(char* at, int column) {
  char letters[4];
  int n = 0;
  for (int c = column + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n) *at++ = letters[--n];
  return at;
}

void appendColumn(std::string& out, int column) {
  char letters[4];
  out.append(letters, static_cast<std::size_t>(putColumn(letters, column) - letters));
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

SheetWriter::SheetWriter(SheetSink& sink) : sink_(sink) { buffer_.reserve(kChunk + 4096); }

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
  // The whole cell at once; most numbers of a sheet were written before (the instrument gives
  // tenths of a dB), so their text is copied rather than made again.
  char cell[128];
  char* at = cell;
  const auto put = [&at](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put("<c r=\"");
  at = putColumn(at, column);
  put(std::string_view(rowText_, rowLength_));
  put("\"><v>");
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  if (numbers_.empty()) numbers_.resize(std::size_t{1} << kNumberBits);
  NumberText& known = numbers_[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - kNumberBits)];
  if (known.size == 0 || known.bits != bits) {
    known.bits = bits;
    known.size = static_cast<std::uint8_t>(
        std::to_chars(known.text, known.text + sizeof known.text, value).ptr - known.text);
  }
  put(std::string_view(known.text, known.size));
  put("</v></c>");
  buffer_.append(cell, static_cast<std::size_t>(at - cell));
}

void SheetWriter::flushIfFull() {
  if (buffer_.size() >= kChunk) flush();
}

void SheetWriter::flush() {
  sink_.append(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void SheetWriter::finishPiece() {
  if (finished_) return;
  finished_ = true;
  if (rowOpen_) buffer_ += "</row>";
  flush();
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
  flush();
}

bool writeWithSheets(const QByteArray& zip, const std::vector<std::string>& sheets,
                     const std::vector<std::size_t>& pieces, QIODevice& out, const DeflateOptions& options,
                     const std::function<bool(std::size_t sheet, std::size_t piece, SheetSink&)>& produce,
                     const std::function<void(std::size_t sheet, std::size_t piece)>& written) {
  if (pieces.size() != sheets.size() || std::find(pieces.begin(), pieces.end(), 0) != pieces.end())
    return false;
  auto entries = readEntries(zip);
  if (!entries) return false;
  // Each sheet where the workbook holds it, once; the pieces in the order they are written.
  std::vector<std::optional<std::size_t>> sheetOf(entries->size());
  std::vector<PieceMill::Job> jobs;
  std::vector<bool> found(sheets.size(), false);
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto named = std::find(sheets.begin(), sheets.end(), (*entries)[i].name.toStdString());
    const auto which = static_cast<std::size_t>(named - sheets.begin());
    if (named == sheets.end() || found[which]) continue;
    found[which] = true;
    sheetOf[i] = which;
    for (std::size_t p = 0; p < pieces[which]; ++p) jobs.push_back({which, p, p + 1 == pieces[which]});
  }
  if (std::find(found.begin(), found.end(), false) != found.end()) return false;

  PieceMill mill(std::move(jobs), produce, options);
  std::size_t job = 0;
  std::uint64_t at = 0;  // bytes written so far
  const auto put = [&](const char* data, std::size_t size) {
    if (out.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) return false;
    at += size;
    return true;
  };
  const auto writeAll = [&]() -> bool {
    std::vector<std::uint32_t> offsets;
    QByteArray header;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      Entry& e = (*entries)[i];
      if (at > 0xFFFFFFFFu) return false;
      offsets.push_back(static_cast<std::uint32_t>(at));
      if (sheetOf[i]) {
        e.method = 8;
        e.crc = e.packed = e.size = 0;  // set once the sheet is written
      }
      header.clear();
      put32(header, kLocal);
      putShared(header, e);
      put16(header, 0);
      header.append(e.name);
      if (!put(header.constData(), static_cast<std::size_t>(header.size()))) return false;
      if (!sheetOf[i]) {
        if (!put(e.data.constData(), static_cast<std::size_t>(e.data.size()))) return false;
        continue;
      }
      const std::size_t sheet = *sheetOf[i];
      uLong crc = crc32(0L, Z_NULL, 0);
      std::uint64_t size = 0, packed = 0;
      for (std::size_t p = 0; p < pieces[sheet]; ++p, ++job) {
        PieceMill::Piece* piece = mill.take(job);
        if (!piece || !piece->ok || !put(piece->packed.data(), piece->packed.size())) return false;
        crc = crc32_combine64(crc, piece->crc, static_cast<z_off64_t>(piece->size));
        size += piece->size;
        packed += piece->packed.size();
        mill.release(job);
        if (written) written(sheet, p);
      }
      // A sheet past a zip entry's 4 GiB: never a workbook short of rows.
      if (size > 0xFFFFFFFFu || packed > 0xFFFFFFFFu) return false;
      e.crc = static_cast<std::uint32_t>(crc);
      e.packed = static_cast<std::uint32_t>(packed);
      e.size = static_cast<std::uint32_t>(size);
      // The sizes go into the local header too, as every reader expects them there.
      header.clear();
      put32(header, e.crc);
      put32(header, e.packed);
      put32(header, e.size);
      const qint64 after = out.pos();
      if (!out.seek(static_cast<qint64>(offsets[i]) + 14) || out.write(header) != header.size() ||
          !out.seek(after))
        return false;
    }

    const std::uint64_t directory = at;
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
    if (directory > 0xFFFFFFFFu) return false;
    const auto directorySize = static_cast<std::uint32_t>(tail.size());
    put32(tail, kEnd);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, static_cast<std::uint16_t>(entries->size()));
    put16(tail, static_cast<std::uint16_t>(entries->size()));
    put32(tail, directorySize);
    put32(tail, static_cast<std::uint32_t>(directory));
    put16(tail, 0);
    return put(tail.constData(), static_cast<std::size_t>(tail.size()));
  };
  const bool ok = writeAll();
  mill.stop();
  if (mill.error()) std::rethrow_exception(mill.error());
  return ok;
}

}  // namespace xlsx_exact_numbers
