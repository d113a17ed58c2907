/*
 * Makes widgets just for the rows near the visible part of a scroll area, so a long list needs few
 * of them. setRows() stores the callbacks, heightsChanged() turns row heights into offsets in
 * tops_, and place() creates, positions and drops rows. Scrolling, resizing and showing lead back
 * to place(). The minimum height is the sum of all row heights, which gives the scroll bar its
 * range.
 */
#include "library_screens/widgets/rows_in_sight.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// What counts as in sight before the list has been laid out (a view not shown yet): a full-HD
// window's rows.
constexpr int kLeastSight = 1080;

}  // namespace

RowsInSight::RowsInSight(QScrollArea* area) : QWidget(area), area_(area) {
  setObjectName(QStringLiteral("rowsInSight"));
  area_->setWidgetResizable(true);
  area_->setWidget(this);
  connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
}

void RowsInSight::setRows(std::size_t count, Height height, Make make) {
  for (auto& [row, widget] : made_) drop(widget);
  made_.clear();
  height_ = std::move(height);
  make_ = std::move(make);
  // One offset more than rows: heights 50, 50, 50 give 0, 50, 100, 150, so tops_[i + 1] is the
  // bottom of row i.
  tops_.assign(count + 1, 0);
  heightsChanged();
}

void RowsInSight::heightsChanged() {
  // Negative heights count as 0, so tops_ stays sorted for the binary search in place().
  for (std::size_t i = 0; i + 1 < tops_.size(); ++i) tops_[i + 1] = tops_[i] + std::max(0, height_(i));
  const int total = tops_.empty() ? 0 : tops_.back();
  if (minimumHeight() != total) {
    setMinimumHeight(total);
    updateGeometry();
  }
  place();
}

std::vector<QWidget*> RowsInSight::madeRows() const {
  std::vector<QWidget*> out;
  out.reserve(made_.size());
  for (const auto& [row, widget] : made_) out.push_back(widget);
  return out;
}

void RowsInSight::scrollToRow(std::size_t row) {
  if (row >= count()) return;
  area_->verticalScrollBar()->setValue(tops_[row]);
  place();
}

QSize RowsInSight::sizeHint() const { return {0, tops_.empty() ? 0 : tops_.back()}; }

QSize RowsInSight::minimumSizeHint() const { return sizeHint(); }

void RowsInSight::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void RowsInSight::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  place();
}

void RowsInSight::drop(QWidget* row) {
  // The row may be running the handler that scrolled or rebuilt the list.
  row->hide();
  row->deleteLater();
}

void RowsInSight::place() {
  // Making or showing a row can cause a resize or scroll that calls place() again while made_ is
  // being changed; the flag stops that.
  if (placing_ || count() == 0) return;
  placing_ = true;
  const int sight = std::max(area_->viewport()->height(), kLeastSight);
  const int top = std::max(0, area_->verticalScrollBar()->value());
  // Half a sight is added above and below. With 100 rows of 50 px, sight 1080 and top 2000, the
  // span is 1460 to 3620, which covers rows 29 to 72.
  const int from = std::max(0, top - sight / 2);
  const int to = top + sight + sight / 2;
  // The rows that reach into [from, to).
  const auto first = static_cast<std::size_t>(
      std::max<std::ptrdiff_t>(0, std::upper_bound(tops_.begin(), tops_.end(), from) - tops_.begin() - 1));
  std::size_t last = first;
  while (last < count() && tops_[last] < to) ++last;

  for (auto it = made_.begin(); it != made_.end();) {
    if (it->first < first || it->first >= last) {
      // A dropped row is made afresh when it comes back, so state kept in its widget is lost.
      drop(it->second);
      it = made_.erase(it);
    } else {
      ++it;
    }
  }
  const int width = this->width();
  for (std::size_t row = first; row < last; ++row) {
    QWidget*& widget = made_[row];
    if (!widget) {
      widget = make_(row, this);
      widget->setParent(this);
    }
    widget->setGeometry(0, tops_[row], width, tops_[row + 1] - tops_[row]);
    if (isVisible() && !widget->isVisible()) widget->show();
  }
  placing_ = false;
}
