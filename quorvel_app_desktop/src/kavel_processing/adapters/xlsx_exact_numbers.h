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
// read back as itself. So the worksheet is written here, with the shortest exact text of each
// number, in the writer's own markup, and deflated once into the writer's workbook in place of its
// (empty) worksheet entry.
namespace xlsx_exact_numbers {

// Deflates the worksheet text as it is produced, straight into the output.
class SheetSink {
 public:
  virtual ~SheetSink() = default;
  virtual void append(const char* data, std::size_t size) = 0;
};

// Builds the worksheet text of one sheet, row by row, as the writer's constant-memory mode writes
// it: inline strings, numbers as <v> cells, no empty rows.
class SheetWriter {
 public:
  // `lastRow` and `lastColumn` (0-based) give the sheet's dimension; `lastRow` < 0: nothing.
  // `selected`: the sheet whose tab the workbook opens on (the first).
  SheetWriter(SheetSink& sink, std::int64_t lastRow, int lastColumn, bool selected = true);
  ~SheetWriter();
  SheetWriter(const SheetWriter&) = delete;
  SheetWriter& operator=(const SheetWriter&) = delete;

  void beginRow(std::int64_t row);
  void text(int column, std::string_view value);
  // A value that is not finite is written as a text cell ("NaN", "Infinity", "-Infinity").
  void number(int column, double value);
  // Closes the open row and the sheet; the text is complete afterwards.
  void finish();

 private:
  void cellRef(int column);
  void flushIfFull();

  SheetSink& sink_;
  std::string buffer_;
  char rowText_[24]{};
  std::size_t rowLength_ = 0;
  bool rowOpen_ = false;
  bool finished_ = false;
};

// Writes the workbook `zip` to `out` with its entry `sheet` replaced by the deflated text that
// `produce` writes through its sink. False when the workbook cannot be read as expected, the
// device fails or `produce` returns false. Exceptions of `produce` pass through.
bool writeWithSheet(const QByteArray& zip, const std::string& sheet, QIODevice& out,
                    const std::function<bool(SheetSink&)>& produce);
// The same with several entries replaced: `produce` gets the position in `sheets` of each entry it
// writes, in the order the workbook holds them.
bool writeWithSheets(const QByteArray& zip, const std::vector<std::string>& sheets, QIODevice& out,
                     const std::function<bool(std::size_t sheet, SheetSink&)>& produce);

}  // namespace xlsx_exact_numbers
