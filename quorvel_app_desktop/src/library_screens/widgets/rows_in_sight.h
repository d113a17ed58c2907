#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

class QScrollArea;

// The content of a list's scroll area that makes a widget only for the rows in sight (and half a
// screen around them): a year's library costs the few rows a window shows, however long the list.
// A row scrolled out of reach is dropped and made anew when it comes back, so what a row must keep
// (an expanded version list) is kept by the list's owner and given back through `make`.
class RowsInSight : public QWidget {
  Q_OBJECT
 public:
  using Height = std::function<int(std::size_t row)>;
  using Make = std::function<QWidget*(std::size_t row, QWidget* parent)>;

  // Becomes the widget of `area`, which must let it take the viewport's width.
  explicit RowsInSight(QScrollArea* area);

  // The list anew: `count` rows of the heights `height` gives, made by `make` when in sight.
  void setRows(std::size_t count, Height height, Make make);
  // A row's height changed (a row expanded or collapsed): the rows below move.
  void heightsChanged();

  std::size_t count() const { return tops_.empty() ? 0 : tops_.size() - 1; }
  // The rows made now, in list order.
  std::vector<QWidget*> madeRows() const;
  // The row's top within the whole list.
  int rowTop(std::size_t row) const { return tops_.at(row); }
  // Scrolls so that the row is in sight and makes it.
  void scrollToRow(std::size_t row);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void place();
  void drop(QWidget* row);

  QScrollArea* area_;
  Height height_;
  Make make_;
  std::vector<int> tops_;  // tops_[i] is row i's top; the last entry is the whole height
  std::map<std::size_t, QWidget*> made_;
  bool placing_ = false;
};
