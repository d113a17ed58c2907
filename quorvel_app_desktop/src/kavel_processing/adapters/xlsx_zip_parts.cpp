/*
 * Takes a zip archive in memory apart into entries and produces the headers and directory for
 * writing them out again. Reading starts from the end record, walks the central directory and
 * follows each entry to its local header for the data, which stays compressed. Extra fields and
 * comments are dropped, so the written headers give their lengths as zero. Numbers are copied in
 * the machine's own byte order, which has to be little-endian to match the format.
 */
#include "kavel_processing/adapters/xlsx_zip_parts.h"

#include <cstring>

namespace {

// Copied with memcpy because zip fields need not be aligned. The bounds are not checked here, so
// the caller must have made sure that the bytes exist.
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

// The fields a local header and its central directory entry both carry, in the order both use.
void putShared(QByteArray& out, const xlsx_zip_parts::Entry& e) {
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

namespace xlsx_zip_parts {

std::optional<std::vector<Entry>> readEntries(const QByteArray& zip) {
  qsizetype end = -1;
  // The end record has 22 fixed bytes and may be followed by a comment, so it is searched for
  // backwards. An archive under 22 bytes skips the loop and is refused.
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
    // All ones mean that the real value is in a zip64 extra field, which is not read here.
    if (e.packed == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || local == 0xFFFFFFFFu)
      return std::nullopt;  // zip64
    e.name = zip.mid(at + 46, nameLen);
    // The variable parts are stepped over in full to land on the next record.
    at += 46 + nameLen + extraLen + commentLen;
    if (static_cast<qsizetype>(local) + 30 > zip.size() || le32(zip, local) != kLocal) return std::nullopt;
    // The local header's own name and extra lengths are used, as its extra field may differ from
    // the directory's.
    const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
    if (data + static_cast<qsizetype>(e.packed) > zip.size()) return std::nullopt;
    e.data = zip.mid(data, e.packed);
    // Bit 3 announces a descriptor after the data. None is copied, so leaving it set would make
    // readers look for one.
    e.flags &= static_cast<std::uint16_t>(~0x0008u);  // sizes go into the local header below
    entries.push_back(std::move(e));
  }
  return entries;
}

QByteArray localHeader(const Entry& e) {
  QByteArray header;
  put32(header, kLocal);
  putShared(header, e);
  put16(header, 0);
  header.append(e.name);
  return header;
}

// The same 12 bytes in the same order as in putShared, so they can be laid over a header already
// written, from its byte 14 (4 for the signature, 10 for five short fields).
QByteArray sizes(const Entry& e) {
  QByteArray header;
  put32(header, e.crc);
  put32(header, e.packed);
  put32(header, e.size);
  return header;
}

QByteArray directory(const std::vector<Entry>& entries, const std::vector<std::uint32_t>& offsets,
                     std::uint32_t directoryAt) {
  QByteArray tail;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    put32(tail, kCentral);
    put16(tail, e.madeBy);
    putShared(tail, e);
    // No extra field, no comment, first disk.
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, e.internalAttributes);
    put32(tail, e.externalAttributes);
    // Pairs by index, so `offsets` must hold one position for each entry, in the same order.
    put32(tail, offsets[i]);
    tail.append(e.name);
  }
  // Measured before the end record is appended, because the size covers the directory's entries
  // alone.
  const auto directorySize = static_cast<std::uint32_t>(tail.size());
  put32(tail, kEnd);
  put16(tail, 0);
  put16(tail, 0);
  // Stored twice, for this disk and for the whole archive, which are the same here. Entries from
  // readEntries fit, as their count was read from a 16-bit field.
  put16(tail, static_cast<std::uint16_t>(entries.size()));
  put16(tail, static_cast<std::uint16_t>(entries.size()));
  put32(tail, directorySize);
  put32(tail, directoryAt);
  put16(tail, 0);
  return tail;
}

}  // namespace xlsx_zip_parts
