/*
 * Builds worksheet XML in a memory buffer and hands it to the sink in large chunks. A row must be
 * begun before its cells, because every cell reference reuses the row number's text kept by
 * beginRow. The buffer is passed on between rows and once more at the end, so a piece is complete
 * only after finish or finishPiece. Number texts are cached by bit pattern, since formatting a
 * double costs more than copying its text.
 */
#include "kavel_processing/adapters/xlsx_exact_numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "domain/helpers/math_helper.h"

namespace {

// Writes the letters of `column` (0 is "A") at `at`, at most 3 of them; returns the end.
char* putColumn(char* at, int column) {
  char letters[4];
  int n = 0;
  // Letters have no zero digit, hence the c - 1 in each step. Column 27 starts as c = 28: 27 % 26
  // gives 'B', then c = 1 gives 'A'. They come out last letter first, so the loop below reverses
  // them to "AB".
  for (int c = column + 1; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n) *at++ = letters[--n];
  return at;
}

void appendColumn(std::string& out, int column) {
  char letters[4];
  // putColumn fills `letters` while the arguments are evaluated, before append reads them.
  out.append(letters, static_cast<std::size_t>(putColumn(letters, column) - letters));
}

constexpr std::size_t kChunk = 1 << 18;

}  // namespace

namespace xlsx_exact_numbers {

SheetWriter::SheetWriter(SheetSink& sink, std::int64_t lastRow, int lastColumn, bool selected) : sink_(sink) {
  // The extra 4096 bytes let a row run somewhat past the flush mark without a new allocation.
  buffer_.reserve(kChunk + 4096);
  buffer_ +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"A1";
  // A sheet of one cell, or of none, keeps the plain "A1"; lastRow 9 and lastColumn 2 give
  // "A1:C10".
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
  // Flushing happens here and not within a row, so the buffer can exceed kChunk by the length of a
  // row.
  flushIfFull();
  // Rows come in 0-based and are numbered from 1 in the sheet. to_chars adds no terminator, so the
  // length is kept beside the text.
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
  // XML readers may trim outer blanks unless told to preserve them. The casts matter because
  // isspace is undefined for negative values, which UTF-8 bytes can be where char is signed.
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
  // Allocated with the first finite number, so a writer of text alone goes without the table.
  if (numbers_.empty()) numbers_.resize(std::size_t{1} << kNumberBits);
  // The multiplication mixes the bits and its top 12 choose one of 4096 slots; a colliding number
  // simply replaces the earlier one.
  NumberText& known = numbers_[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - kNumberBits)];
  // An empty slot has bits 0, which is also the pattern of 0.0, so the size test keeps a first
  // zero from being written as no text. Comparing bits also keeps -0.0 apart from 0.0.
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
  // The sink must be done with the bytes when append returns, as the buffer is then reused.
  sink_.append(buffer_.data(), buffer_.size());
  buffer_.clear();
}

// Leaves <sheetData> open for the rows of the next piece. `finished_` is shared with finish, so
// whichever is called first wins.
void SheetWriter::finishPiece() {
  if (finished_) return;
  finished_ = true;
  if (rowOpen_) buffer_ += "</row>";
  flush();
}

void SheetWriter::finish() {
  if (finished_) return;
  finished_ = true;
  // An open row closes together with the sheet data. A sheet begun without rows closes just the
  // latter, and one built with a negative `lastRow` already holds the self-closed <sheetData/>.
  if (rowOpen_)
    buffer_ += "</row></sheetData>";
  else if (buffer_.ends_with("<sheetData>"))
    buffer_ += "</sheetData>";
  buffer_ +=
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
      "footer=\"0.3\"/></worksheet>";
  flush();
}

}  // namespace xlsx_exact_numbers
