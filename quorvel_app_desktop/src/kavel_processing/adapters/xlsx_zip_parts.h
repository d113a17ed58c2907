#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>

// The parts of a plain zip (no zip64) that the workbook rewrite reads and writes again: its entries as
// the central directory lists them, their local headers and the directory that ends the file.
namespace xlsx_zip_parts {

struct Entry {
  std::uint16_t madeBy, needed, flags, method, time, date;
  std::uint32_t crc, packed, size;
  std::uint16_t internalAttributes;
  std::uint32_t externalAttributes;
  QByteArray name;
  QByteArray data;  // as stored (compressed or not)
};

// The entries of a workbook as its central directory lists them, with their sizes to go into the local
// headers; nullopt when it is not a plain zip.
std::optional<std::vector<Entry>> readEntries(const QByteArray& zip);

// The local header of `e`, with the crc and sizes it holds now.
QByteArray localHeader(const Entry& e);
// Where a local header holds the crc and sizes, and those of `e` to go there.
constexpr qint64 kSizesAt = 14;
QByteArray sizes(const Entry& e);

// The central directory of `entries`, whose local headers are at `offsets`, followed by the end record;
// the directory itself starts at `directoryAt`.
QByteArray directory(const std::vector<Entry>& entries, const std::vector<std::uint32_t>& offsets,
                     std::uint32_t directoryAt);

}  // namespace xlsx_zip_parts
