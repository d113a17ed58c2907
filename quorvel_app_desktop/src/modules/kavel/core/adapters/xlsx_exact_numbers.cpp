/*
 * Rebuilds a workbook's ZIP archive in memory with the numbers of one worksheet replaced by their
 * shortest exact text. rewrite finds the central directory from the end of the archive, loads each
 * entry, and passes the wanted sheet through inflateRaw, exactValues and deflateRaw. Other entries
 * keep their compressed bytes as they are. It then writes all local headers and data, followed by
 * a new directory with fresh offsets. Whatever does not match the expected layout ends in nullopt,
 * so the caller never receives a partly rewritten archive.
 */
#include "modules/kavel/core/adapters/xlsx_exact_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <zlib.h>

namespace {

// Copies the bytes because ZIP fields need not be aligned for a direct read. The value comes out
// in the host's byte order, which has to be little-endian to match the format. There is no range
// check, so callers make sure the bytes exist first.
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

// Record signatures of the ZIP format. Stored low byte first, each begins with the letters PK in
// the file.
constexpr std::uint32_t kLocal = 0x04034b50;
constexpr std::uint32_t kCentral = 0x02014b50;
constexpr std::uint32_t kEnd = 0x06054b50;

// Holds what is carried over from one central directory entry. Extra fields and comments are not
// kept, so the output writes their lengths as zero.
struct Entry {
  std::uint16_t madeBy, needed, flags, method, time, date;
  std::uint32_t crc, packed, size;
  std::uint16_t internalAttributes;
  std::uint32_t externalAttributes;
  QByteArray name;
  QByteArray data;  // as stored (compressed or not)
};

std::optional<QByteArray> inflateRaw(const QByteArray& packed, std::uint32_t size) {
  QByteArray out(static_cast<qsizetype>(size), '\0');
  z_stream s{};
  // Negative window bits select raw deflate data without a zlib header or checksum, which is how
  // ZIP stores it.
  if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
  s.avail_in = static_cast<uInt>(packed.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = size;
  const int rc = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  // The output has exactly the size the directory promised, so one call must reach the end of the
  // stream and fill it. Truncated, damaged or wrongly sized data fails here.
  if (rc != Z_STREAM_END || s.total_out != size) return std::nullopt;
  return out;
}

std::optional<QByteArray> deflateRaw(const QByteArray& text) {
  z_stream s{};
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // deflateBound gives the largest possible result, so a single call with Z_FINISH is enough and
  // the surplus is cut off afterwards.
  QByteArray out(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(text.size()))), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&s, Z_FINISH);
  const auto written = static_cast<qsizetype>(s.total_out);
  deflateEnd(&s);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.truncate(written);
  return out;
}

// Every <v>…</v> of the sheet, in order, gets the next number's shortest exact text.
std::optional<QByteArray> exactValues(const QByteArray& sheet, const std::vector<double>& numbers) {
  QByteArray out;
  out.reserve(sheet.size() + sheet.size() / 8);
  qsizetype from = 0;
  std::size_t k = 0;
  for (;;) {
    const qsizetype open = sheet.indexOf("<v>", from);
    if (open < 0) break;
    const qsizetype start = open + 3;
    const qsizetype close = sheet.indexOf("</v>", start);
    // More cells than numbers means the two lists are out of step, and writing on would put values
    // into the wrong cells.
    if (close < 0 || k >= numbers.size()) return std::nullopt;
    out.append(sheet.constData() + from, start - from);
    const double v = numbers[k++];
    if (std::isfinite(v)) {
      char text[32];
      // Without a precision, to_chars gives the shortest text that reads back as the same double.
      // The sum 0.1 + 0.2 was stored with 16 digits as 0.3 and becomes 0.30000000000000004. The
      // longest such text has 24 characters, so the buffer suffices.
      const auto done = std::to_chars(text, text + sizeof text, v);
      out.append(text, done.ptr - text);
    } else {
      out.append(sheet.constData() + start, close - start);
    }
    // Continues at the closing tag, which is then copied along with the text before the next cell
    // or with the tail.
    from = close;
  }
  // Numbers left over mean the sheet has fewer cells than were recorded.
  if (k != numbers.size()) return std::nullopt;
  out.append(sheet.constData() + from, sheet.size() - from);
  return out;
}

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

}  // namespace

std::optional<QByteArray> xlsx_exact_numbers::rewrite(const QByteArray& zip, const std::string& sheet,
                                                      const std::vector<double>& numbers) {
  qsizetype end = -1;
  // The end record is 22 bytes long and may be followed by a comment of unknown length, so it is
  // searched for backwards. An archive shorter than 22 bytes skips the loop and is rejected.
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
  bool found = false;
  for (int n = 0; n < count; ++n) {
    if (at + 46 > zip.size() || le32(zip, at) != kCentral) return std::nullopt;
    Entry e{le16(zip, at + 4),  le16(zip, at + 6),  le16(zip, at + 8),  le16(zip, at + 10), le16(zip, at + 12), le16(zip, at + 14),
            le32(zip, at + 16), le32(zip, at + 20), le32(zip, at + 24), le16(zip, at + 36), le32(zip, at + 38),
            {},                 {}};
    const std::uint16_t nameLen = le16(zip, at + 28), extraLen = le16(zip, at + 30), commentLen = le16(zip, at + 32);
    const std::uint32_t local = le32(zip, at + 42);
    if (e.packed == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || local == 0xFFFFFFFFu) return std::nullopt;  // zip64
    e.name = zip.mid(at + 46, nameLen);
    at += 46 + nameLen + extraLen + commentLen;
    if (static_cast<qsizetype>(local) + 30 > zip.size() || le32(zip, local) != kLocal) return std::nullopt;
    // The name and extra lengths are read from the local header, because its extra field can
    // differ in length from the one in the directory.
    const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    if (data + static_cast<qsizetype>(e.packed) > zip.size()) return std::nullopt;
    e.data = zip.mid(data, e.packed);
    e.flags &= static_cast<std::uint16_t>(~0x0008u);  // sizes go into the local header below
    if (e.name.toStdString() == sheet) {
      // Method 8 is deflate, the one form inflateRaw can read.
      if (e.method != 8) return std::nullopt;
      const auto text = inflateRaw(e.data, e.size);
      if (!text) return std::nullopt;
      const auto exact = exactValues(*text, numbers);
      if (!exact) return std::nullopt;
      const auto packed = deflateRaw(*exact);
      if (!packed) return std::nullopt;
      // Checksum and size describe the uncompressed text, packed the compressed bytes. They change
      // together with the data, after inflateRaw has used the old size.
      e.crc = static_cast<std::uint32_t>(
          crc32(0L, reinterpret_cast<const Bytef*>(exact->constData()), static_cast<uInt>(exact->size())));
      e.size = static_cast<std::uint32_t>(exact->size());
      e.packed = static_cast<std::uint32_t>(packed->size());
      e.data = *packed;
      found = true;
    }
    entries.push_back(std::move(e));
  }
  if (!found) return std::nullopt;

  QByteArray out;
  std::vector<std::uint32_t> offsets;
  for (const Entry& e : entries) {
    // Offsets are taken anew, because the sheet's new length and the dropped extra fields shift
    // the entries behind them.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    put32(out, kLocal);
    putShared(out, e);
    put16(out, 0);
    out.append(e.name);
    out.append(e.data);
  }
  const auto directory = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    put32(out, kCentral);
    put16(out, e.madeBy);
    putShared(out, e);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, e.internalAttributes);
    put32(out, e.externalAttributes);
    put32(out, offsets[i]);
    out.append(e.name);
  }
  const auto directorySize = static_cast<std::uint32_t>(out.size()) - directory;
  // The end record holds two disk numbers, the entry count for this disk and in total, the
  // directory's size and offset, and an empty comment.
  put32(out, kEnd);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put16(out, static_cast<std::uint16_t>(entries.size()));
  put32(out, directorySize);
  put32(out, directory);
  put16(out, 0);
  return out;
}
