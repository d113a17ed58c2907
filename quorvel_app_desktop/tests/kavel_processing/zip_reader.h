/*
 * Looks for the end record from the back of the file, follows it to the central directory and
 * walks the records until the name matches. Method, CRC and sizes are taken from the directory;
 * the local header serves to find where the data begins. Stored and inflated bytes pass the same
 * final check.
 */
#pragma once

// Reads one entry of a zip file (stored or deflated), enough to look inside an exported workbook;
// an entry whose bytes do not match its size and CRC is not read.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <zlib.h>
#include <QByteArray>

namespace zip_reader {

// Copied with memcpy because a field can lie at an odd address; the caller keeps the four bytes
// from `at` inside the array.
inline std::uint32_t le32(const QByteArray& b, qsizetype at) {
  std::uint32_t v;
  std::memcpy(&v, b.constData() + at, 4);
  return v;
}
inline std::uint16_t le16(const QByteArray& b, qsizetype at) {
  std::uint16_t v;
  std::memcpy(&v, b.constData() + at, 2);
  return v;
}

inline std::optional<QByteArray> entry(const QByteArray& zip, const std::string& name) {
  qsizetype eocd = -1;
  // The end record is 22 bytes without its comment, so the search starts there and steps back over
  // a comment if there is one.
  for (qsizetype i = zip.size() - 22; i >= 0; --i) {
    if (le32(zip, i) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) return std::nullopt;
  const std::uint16_t count = le16(zip, eocd + 10);
  qsizetype at = le32(zip, eocd + 16);
  for (int n = 0; n < count; ++n) {
    if (le32(zip, at) != 0x02014b50) return std::nullopt;
    const std::uint16_t method = le16(zip, at + 10);
    const std::uint32_t crc = le32(zip, at + 16);
    const std::uint32_t packed = le32(zip, at + 20);
    const std::uint32_t size = le32(zip, at + 24);
    const std::uint16_t nameLen = le16(zip, at + 28), extraLen = le16(zip, at + 30),
                        commentLen = le16(zip, at + 32);
    const std::uint32_t local = le32(zip, at + 42);
    const std::string entryName(zip.constData() + at + 46, nameLen);
    // Moved on before the names are compared, so `continue` meets the next record.
    at += 46 + nameLen + extraLen + commentLen;
    if (entryName != name) continue;
    // The local header has its own lengths for name and extra field, which can differ from the
    // directory's.
    const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    const auto checked = [&](QByteArray bytes) -> std::optional<QByteArray> {
      if (bytes.size() != static_cast<qsizetype>(size) ||
          crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size())) != crc)
        return std::nullopt;
      return bytes;
    };
    if (method == 0) return checked(zip.mid(data, packed));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    z_stream s{};
    // Negative window bits mean raw deflate, without the zlib header and checksum, as zip keeps
    // it.
    if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.constData() + data));
    s.avail_in = packed;
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = size;
    const int rc = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    if (rc != Z_STREAM_END || s.total_out != size) return std::nullopt;
    return checked(std::move(out));
  }
  return std::nullopt;
}

}  // namespace zip_reader
