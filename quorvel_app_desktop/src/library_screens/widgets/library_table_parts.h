#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class CustomHoverIconButton;
class QHBoxLayout;
class QLayout;
class QLabel;

// The pieces the test and report tables share.
namespace library_table {

inline constexpr int kRowHeight = 50;
inline constexpr int kGap = 40;
inline constexpr int kSmallWindow = 1500;

QLabel* text(const QString& value, int pixelSize, QColor color, QWidget* parent,
             QFont::Weight weight = QFont::Normal);
// A one-line cell that cuts its text with an ellipsis to the width it gets.
QWidget* cell(const QString& value, QWidget* parent, QColor color = Qt::white);

// Shares of the cells after the name slot, as the table header gives them: 5 each, the actions cell
// 2, or 3 in a table of more than four columns on a window narrower than 1500 px.
std::vector<int> cellShares(int columnCount, bool smallWindow);

// Lays a row out as the header: a 40-px leading slot, the name slot (2 parts), the cells (5 parts), a
// 40-px gap. Re-applies the shares when the window width crosses 1500 px.
class TableRow : public QWidget {
 public:
  TableRow(QWidget* leading, QWidget* name, std::vector<QWidget*> cells, int columnCount,
           QWidget* parent = nullptr);
  // The stretch of each slot: name first, then the cells.
  std::vector<int> stretches() const;
  bool isSmall() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void apply();
  QHBoxLayout* row_;
  int columnCount_;
  int cellCount_;
};

// Takes a rebuilt part out of its layout at once and deletes it once its events are done.
void discard(QLayout* layout, QWidget* part);

// One icon button of a row's action cell.
struct RowAction {
  QString icon;
  QString hoverIcon;
  QString tooltip;
  std::function<void()> onTap;
};
// The action cell of a row: its buttons 4 px apart from the left; the buttons made are appended to made.
QWidget* actionCell(const std::vector<RowAction>& actions, QWidget* parent,
                    std::vector<CustomHoverIconButton*>& made);

// Opens the shared delete confirmation for the item; onConfirm runs on "Delete".
void confirmDelete(const QString& item, std::function<void()> onConfirm);

}  // namespace library_table
