// The workbook's sheets deflated in pieces on the fan-out: the same bytes on any number of threads
// (one too), the pieces written in order on the calling thread, and a piece that fails or throws
// failing the workbook.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QByteArray>

#include <zlib.h>

#include "kavel_processing/adapters/xlsx_exact_numbers.h"
#include "zip_reader.h"

namespace {

// Appends the value's bytes in the order the host keeps them; the zip format wants the low byte
// first, so the frame is right on a little-endian machine.
void zipPut16(QByteArray& b, std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }
void zipPut32(QByteArray& b, std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }

// A plain zip of stored entries, as the spreadsheet library leaves its frame.
QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
  QByteArray zip, directory;
  for (const auto& [name, data] : entries) {
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<std::size_t>(data.size())));
    // Taken before the entry's header is appended, since the directory record must point at the
    // first byte of that header.
    const auto offset = static_cast<std::uint32_t>(zip.size());
    // The 24 bytes that the local header and the directory record have in common, from the version
    // needed to the name's length. In a stored entry the packed and the unpacked size are the same
    // number, so it is written twice.
    const auto shared = [&](QByteArray& out) {
      zipPut16(out, 20);  // needed
      zipPut16(out, 0);   // flags
      zipPut16(out, 0);   // stored
      zipPut16(out, 0);   // time
      zipPut16(out, 0);   // date
      zipPut32(out, crc);
      zipPut32(out, static_cast<std::uint32_t>(data.size()));
      zipPut32(out, static_cast<std::uint32_t>(data.size()));
      zipPut16(out, static_cast<std::uint16_t>(name.size()));
    };
    zipPut32(zip, 0x04034b50);
    shared(zip);
    zipPut16(zip, 0);
    zip.append(name).append(data);
    zipPut32(directory, 0x02014b50);
    zipPut16(directory, 20);  // made by
    shared(directory);
    // Extra length, comment length and disk number; the two kinds of attributes follow, and with
    // the offset the record's fixed part comes to 46 bytes.
    for (int k = 0; k < 3; ++k) zipPut16(directory, 0);
    zipPut16(directory, 0);
    zipPut32(directory, 0);
    zipPut32(directory, offset);
    directory.append(name);
  }
  // The end record needs the place where the directory starts, so it is noted before the directory
  // is appended.
  const auto at = static_cast<std::uint32_t>(zip.size());
  zip.append(directory);
  zipPut32(zip, 0x06054b50);
  zipPut32(zip, 0);
  zipPut16(zip, static_cast<std::uint16_t>(entries.size()));
  zipPut16(zip, static_cast<std::uint16_t>(entries.size()));
  zipPut32(zip, static_cast<std::uint32_t>(directory.size()));
  zipPut32(zip, at);
  zipPut16(zip, 0);
  return zip;
}

// Text that names its own sheet and piece, so a swapped, doubled or lost piece changes the whole.
// Piece 7 of sheet 0 gives 50 marks of 8 characters, 400 bytes, and piece 10 gives 450, so the
// lengths differ too.
std::string pieceText(std::size_t sheet, std::size_t piece) {
  std::string text;
  for (int k = 0; k < 50; ++k) text += "<s" + std::to_string(sheet) + " p" + std::to_string(piece) + "/>";
  return text;
}

struct Written {
  bool ok = false;
  QByteArray bytes;
  std::vector<std::pair<std::size_t, std::size_t>> order;  // the pieces as `written` was told of them
  bool offThread = false;                                  // `written` called on another thread
};

// Two sheets of 24 pieces (more than the window of a few threads holds) around a file of the frame's
// own; `fault` picks a piece that fails (1) or throws (2).
Written writeBook(int threads, const std::function<int(std::size_t, std::size_t)>& fault = {}) {
  const QByteArray frame = storedZip({{"xl/worksheets/sheet1.xml", {}},
                                      {"docProps/app.xml", "<Properties/>"},
                                      {"xl/worksheets/sheet2.xml", {}}});
  const std::vector<std::string> sheets{"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};
  const std::vector<std::size_t> pieces{24, 24};
  // May run on several threads at once, so it changes nothing outside its own locals and the sink
  // it was given.
  const auto produce = [&](std::size_t sheet, std::size_t piece, xlsx_exact_numbers::SheetSink& sink) {
    // An empty std::function throws when called, so the default argument has to be tested first.
    const int kind = fault ? fault(sheet, piece) : 0;
    if (kind == 2) throw std::runtime_error("piece " + std::to_string(piece));
    const std::string text = pieceText(sheet, piece);
    sink.append(text.data(), text.size());
    // Kind 1 reports failure after its text is already in the sink, so the workbook must go by the
    // returned false.
    return kind != 1;
  };
  Written w;
  const std::thread::id caller = std::this_thread::get_id();
  const auto written = [&](std::size_t sheet, std::size_t piece) {
    // No lock guards this list: it counts on the calls coming on the caller's thread, which the
    // next line checks.
    w.order.emplace_back(sheet, piece);
    if (std::this_thread::get_id() != caller) w.offThread = true;
  };
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  w.ok = xlsx_exact_numbers::writeWithSheets(frame, sheets, pieces, out, {.level = 2, .threads = threads},
                                             produce, written);
  w.bytes = out.data();
  return w;
}

TEST(XlsxPieces, TheSameBytesInOrderOnAnyNumberOfThreads) {
  const Written one = writeBook(1);
  ASSERT_TRUE(one.ok);
  for (std::size_t sheet = 0; sheet < 2; ++sheet) {
    std::string whole;
    for (std::size_t p = 0; p < 24; ++p) whole += pieceText(sheet, p);
    const auto read =
        zip_reader::entry(one.bytes, "xl/worksheets/sheet" + std::to_string(sheet + 1) + ".xml");
    ASSERT_TRUE(read) << sheet;
    EXPECT_EQ(read->toStdString(), whole);
  }
  EXPECT_EQ(zip_reader::entry(one.bytes, "docProps/app.xml"), QByteArray("<Properties/>"));
  std::vector<std::pair<std::size_t, std::size_t>> inOrder;
  for (std::size_t sheet = 0; sheet < 2; ++sheet)
    for (std::size_t p = 0; p < 24; ++p) inOrder.emplace_back(sheet, p);
  for (const int threads : {1, 2, 3, 8}) {
    const Written w = threads == 1 ? one : writeBook(threads);
    ASSERT_TRUE(w.ok) << threads;
    EXPECT_EQ(w.bytes, one.bytes) << threads;
    EXPECT_EQ(w.order, inOrder) << threads;
    EXPECT_FALSE(w.offThread) << threads;
  }
}

TEST(XlsxPieces, APieceThatFailsOrThrowsFailsTheWorkbook) {
  for (const int threads : {1, 4}) {
    // Piece 7 of the first sheet fails, so pieces 0 to 6 of that sheet may have been reported, but
    // nothing after them and nothing of the second sheet. How many of the seven came is left open.
    const auto failing = [](std::size_t sheet, std::size_t piece) {
      return sheet == 0 && piece == 7 ? 1 : 0;
    };
    const Written failed = writeBook(threads, failing);
    EXPECT_FALSE(failed.ok) << threads;
    for (const auto& [sheet, piece] : failed.order)
      EXPECT_TRUE(sheet == 0 && piece < 7) << "written past the failed piece: " << sheet << "/" << piece;

    const auto throwing = [](std::size_t sheet, std::size_t piece) {
      return sheet == 1 && piece == 5 ? 2 : 0;
    };
    try {
      writeBook(threads, throwing);
      // Recorded without leaving the test, so the other number of threads is still tried.
      ADD_FAILURE() << "no exception, " << threads;
    } catch (const std::runtime_error& e) {
      // The exception has to reach the caller with its own type and text, not as a plain false.
      EXPECT_STREQ(e.what(), "piece 5") << threads;
    }
  }
}

}  // namespace
