/*
 * Supplies the shared parts of the list tables: styled labels, eliding text cells, icon-button
 * cells, deferred removal of widgets and a row laid out like the header. A row takes ready-made
 * widgets over as children and divides its width by stretch factors. These come from cellShares()
 * and depend on the width of the enclosing window, so TableRow computes them again when it is
 * resized or shown.
 */
#include "library_screens/widgets/library_table_parts.h"

#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace library_table {

namespace {

// Draws its text on one line, elided to the width it is given.
class ElidedCell : public QWidget {
 public:
  ElidedCell(QString value, QColor color, QWidget* parent)
      : QWidget(parent), text_(std::move(value)), color_(color) {
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    // A small minimum lets the cell shrink below its text; the tooltip still gives the full value.
    setMinimumWidth(10);
    setToolTip(text_);
    setAccessibleName(text_);
  }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text_, Qt::ElideRight, width() - 4));
  }

 private:
  QString text_;
  QColor color_;
};

}  // namespace

QLabel* text(const QString& value, int pixelSize, QColor color, QWidget* parent, QFont::Weight weight) {
  auto* l = new QLabel(value, parent);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  f.setWeight(weight);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  return l;
}

QWidget* cell(const QString& value, QWidget* parent, QColor color) {
  return new ElidedCell(value, color, parent);
}

void discard(QLayout* layout, QWidget* part) {
  // Deletion is deferred because the part may hold the widget whose signal is being handled; until
  // then it must neither take space nor be seen.
  layout->removeWidget(part);
  part->hide();
  part->deleteLater();
}

QWidget* actionCell(const std::vector<RowAction>& actions, QWidget* parent,
                    std::vector<CustomHoverIconButton*>& made) {
  auto* cellWidget = new QWidget(parent);
  auto* l = new QHBoxLayout(cellWidget);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  for (const auto& a : actions) {
    auto* button = new CustomHoverIconButton({.icon = a.icon,
                                              .hoverIcon = a.hoverIcon,
                                              .tooltip = a.tooltip,
                                              .onTap = a.onTap,
                                              .size = 64,
                                              .forceSize = 24,
                                              .padding = QMargins(4, 4, 4, 4)},
                                             cellWidget);
    l->addWidget(button);
    made.push_back(button);
  }
  l->addStretch(1);
  return cellWidget;
}

std::vector<int> cellShares(int columnCount, bool smallWindow) {
  std::vector<int> shares;
  // Starts at 1 because the name column has no share here. Five columns give 5, 5, 5, 2, or 5, 5,
  // 5, 3 on a small window; four give 5, 5, 2 on either.
  for (int i = 1; i < columnCount; ++i) {
    shares.push_back(i < columnCount - 1 ? 5 : (columnCount > 4 && smallWindow ? 3 : 2));
  }
  return shares;
}

TableRow::TableRow(QWidget* leading, QWidget* name, std::vector<QWidget*> cells, int columnCount,
                   QWidget* parent)
    : QWidget(parent), columnCount_(columnCount), cellCount_(static_cast<int>(cells.size())) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  // An empty widget fills in for a missing leading one, so the name stays at layout index 1, which
  // apply() counts on.
  if (!leading) leading = new QWidget(this);
  leading->setParent(this);
  leading->setFixedWidth(kGap);
  row_->addWidget(leading);
  // The stretches alone share the width, as in the header, whatever the content asks for.
  name->setParent(this);
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row_->addWidget(name);
  for (QWidget* c : cells) {
    c->setParent(this);
    c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row_->addWidget(c);
  }
  row_->addSpacing(kGap);
  apply();
}

bool TableRow::isSmall() const {
  const QWidget* w = window();
  return w && w->width() < kSmallWindow;
}

std::vector<int> TableRow::stretches() const {
  const auto shares = cellShares(columnCount_, isSmall());
  int rest = 0;
  for (int s : shares) rest += s;
  // The name gets 2 parts against 5 for all cells together. Shares 5, 5, 5, 2 add up to 17, so the
  // name gets 34 and the cells 25, 25, 25, 10, which is 34 to 85.
  std::vector<int> out{2 * std::max(1, rest)};
  for (int i = 0; i < cellCount_ && i < static_cast<int>(shares.size()); ++i)
    out.push_back(5 * shares[static_cast<std::size_t>(i)]);
  return out;
}

void TableRow::apply() {
  const auto s = stretches();
  for (std::size_t i = 0; i < s.size(); ++i) row_->setStretch(static_cast<int>(i) + 1, s[i]);
}

void TableRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply();
}

void TableRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The constructor may run before the row is in its final window, when window() can give another
  // width, so the stretches are set again here.
  apply();
}

void confirmDelete(const QString& item, std::function<void()> onConfirm) {
  CustomAlertBox::open(new CustomDeleteConfirmationModal(item, std::nullopt, std::move(onConfirm)));
}

}  // namespace library_table
