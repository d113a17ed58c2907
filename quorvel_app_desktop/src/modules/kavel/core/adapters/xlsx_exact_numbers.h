#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

// The spreadsheet writer stores a number with 16 significant digits, but a double needs up to 17 to
// read back as itself. This puts the shortest exact text of each number into a written workbook.
namespace xlsx_exact_numbers {

// The workbook `zip` with the k-th number cell (<v>) of the worksheet entry `sheet` holding
// `numbers[k]` (non-finite ones keep the writer's text); nullopt when the workbook cannot be read
// as expected or holds another count of number cells.
std::optional<QByteArray> rewrite(const QByteArray& zip, const std::string& sheet, const std::vector<double>& numbers);

}  // namespace xlsx_exact_numbers
