#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QIODevice>

// The spreadsheet writer stores a number with 16 significant digits, but a double needs up to 17 to
// read back as itself, and it deflates at one level on one thread. So the worksheets are written
// here, with the shortest exact text of each number, in the writer's own markup, and deflated in
// pieces on every processor into the writer's workbook in place of its (empty) worksheet entries.
namespace xlsx_exact_numbers {

// Deflates the worksheet text as it is produced, straight into the output.
class SheetSink {
 public:
  virtual ~SheetSink() = default;
  virtual void append(const char* data, std::size_t size) = 0;
};

// Builds the worksheet text of one sheet, row by row, as the writer's constant-memory mode writes
// it: inline strings, numbers as <v> cells, no empty rows. A sheet may be written in pieces, each
// by a writer of its own: the first piece has the sheet's start, the last its end, and their texts
// one after another are the text of one writer of the whole sheet.
class SheetWriter {
 public:
  // `lastRow` and `lastColumn` (0-based) give the sheet's dimension; `lastRow` < 0: nothing.
  // `selected`: the sheet whose tab the workbook opens on (the first).
  SheetWriter(SheetSink& sink, std::int64_t lastRow, int lastColumn, bool selected = true);
  // A later piece of a sheet's rows: no sheet start before them.
  explicit SheetWriter(SheetSink& sink);
  ~SheetWriter();
  SheetWriter(const SheetWriter&) = delete;
  SheetWriter& operator=(const SheetWriter&) = delete;

  void beginRow(std::int64_t row);
  void text(int column, std::string_view value);
  // A value that is not finite is written as a text cell ("NaN", "Infinity", "-Infinity").
  void number(int column, double value);
  // Closes the open row and the sheet; the text is complete afterwards.
  void finish();
  // Closes the open row of a piece that is not the sheet's last.
  void finishPiece();

 private:
  void cellRef(int column);
  void flushIfFull();
  void flush();

  // The texts of the numbers written so far, by their bits; each slot keeps the last one.
  struct NumberText {
    std::uint64_t bits = 0;
    std::uint8_t size = 0;  // 0: empty
    char text[32] = {};     // room past the longest shortest text of a double (24 characters)
  };
  static constexpr int kNumberBits = 12;

  SheetSink& sink_;
  std::string buffer_;
  std::vector<NumberText> numbers_;
  char rowText_[24]{};
  std::size_t rowLength_ = 0;
  bool rowOpen_ = false;
  bool finished_ = false;
};

// How the sheets are deflated: each sheet in `pieces` independent pieces of one deflate stream
// (each piece ends on a byte with a sync flush, the last with the stream's end), made by up to
// `threads` threads at once (0: one a processor this process may run on).
struct DeflateOptions {
  int level = 2;
  int threads = 0;
};

// Writes the workbook `zip` to `out` (seekable: each sheet's sizes go back into its header), with each entry
// `sheets[k]` replaced by the deflated text that `produce(k, piece, sink)` writes for piece 0 .. `pieces[k]`
// - 1 of that sheet. `produce` runs on the fan-out's threads (the caller's among them), several at once, so
// it may only read what they share; its pieces are joined in order. `written(k, piece)` is called on the
// caller's thread as each piece reaches `out`, in order. False when the workbook cannot be read as expected,
// the device fails, a sheet passes what a zip entry holds (4 GiB) or `produce` returns false. The first
// exception of `produce` stops the others and passes through once every worker has stopped.
bool writeWithSheets(const QByteArray& zip, const std::vector<std::string>& sheets,
                     const std::vector<std::size_t>& pieces, QIODevice& out, const DeflateOptions& options,
                     const std::function<bool(std::size_t sheet, std::size_t piece, SheetSink&)>& produce,
                     const std::function<void(std::size_t sheet, std::size_t piece)>& written = {});

}  // namespace xlsx_exact_numbers
