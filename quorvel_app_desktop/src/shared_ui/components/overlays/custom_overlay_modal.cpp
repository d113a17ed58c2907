/*
 * A left click on the button has the content callback build a panel, puts that panel inside a
 * click-catching layer and hands the layer to an overlay entry that covers the window. The button
 * holds the open state: a press outside the panel, Escape and the hiding of the button all end in
 * removeOverlay, which resets flag, entry and arrow together. The filter panel can serve as such
 * content. It reports searches and ticks through callbacks and then rebuilds its rows from the
 * caller's list, which it holds by reference.
 */
#include "shared_ui/components/overlays/custom_overlay_modal.h"

#include "framework/overlay_layer.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_check_box_tile.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/styles/app_colors.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kPanelOffset = 40;

// The line sits in a holder with 4 px above and below it, so a divider takes 4 + 1 + 4 = 9 px of
// the column.
QWidget* divider(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 4, 0, 4);
  auto* line = new QWidget(holder);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 38);"));
  l->addWidget(line);
  return holder;
}

}  // namespace

// Covers the whole overlay layer: takes the clicks outside the panel and holds the panel.
class CustomOverlayModal::Layer : public QWidget {
 public:
  // target comes in window coordinates and is used unchanged in the layer's own, which holds
  // because the layer is placed at (0, 0) of the overlay. Reparenting the panel gives the layer
  // its ownership, so the panel goes when the layer goes.
  Layer(CustomOverlayModal* owner, QWidget* panel, QPoint target)
      : owner_(owner), panel_(panel), target_(target) {
    setObjectName(QStringLiteral("overlayClickLayer"));
    panel_->setParent(this);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    setFont(f);
    // Takes the keys while the panel is open, so that Escape closes it like a click outside.
    setFocusPolicy(Qt::StrongFocus);
  }
  QWidget* panel() const { return panel_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The maximum is applied last and wins. A panel fixed at 260 x 360 with a hint of 300 x 200
    // first grows to 300 x 360 and is then cut to 260 x 360.
    const QSize size = panel_->sizeHint().expandedTo(panel_->minimumSize()).boundedTo(panel_->maximumSize());
    panel_->setGeometry(QRect(tooltipPosition(this->size(), size, target_, kPanelOffset, true), size));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A press that no child of the panel accepts is passed up to this layer, so the panel's own
    // area has to be left out or a click between its rows would close it.
    if (panel_->geometry().contains(e->position().toPoint())) return;
    owner_->removeOverlay();
  }
  // Escape pressed anywhere in the panel arrives here unless a field of the panel takes it.
  void keyPressEvent(QKeyEvent* e) override {
    // The base class ignores the event, so other keys travel on to the layer's parent, while
    // Escape ends here.
    if (e->key() != Qt::Key_Escape) return QWidget::keyPressEvent(e);
    e->accept();
    owner_->removeOverlay();
  }

 private:
  CustomOverlayModal* owner_;
  QWidget* panel_;
  QPoint target_;
};

CustomOverlayModal::CustomOverlayModal(const QString& title, std::function<QWidget*()> content,
                                       QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
  setObjectName(QStringLiteral("customOverlayModal"));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(20);
  auto* label = new QLabel(title, this);
  // Plain text keeps a title that contains markup characters from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setPixelSize(16);
  label->setFont(f);
  label->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(AppColors::lightGrey.name()));
  row->addWidget(label);
  arrow_ = new QLabel(this);
  arrow_->setFixedSize(20, 20);
  row->addWidget(arrow_);
  refreshArrow();
}

CustomOverlayModal::~CustomOverlayModal() {
  // Deleted at once, not later: the layer keeps a bare pointer to this button and must not outlive
  // it. The QPointer is already null if the entry was destroyed before, for example along with the
  // window.
  if (entry_) delete entry_.data();
}

QString CustomOverlayModal::arrowIcon() const {
  return isOpened_ ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown");
}

// Reads isOpened_, so the flag has to be set before the call. The label's object name changes
// along with the picture.
void CustomOverlayModal::refreshArrow() {
  arrow_->setObjectName(arrowIcon());
  arrow_->setPixmap(IconHelper::build(arrowIcon(), 64, 20));
  update();
}

QWidget* CustomOverlayModal::clickLayer() const { return entry_ ? entry_->content() : nullptr; }

// The static cast relies on showOverlay being the one place that creates an entry, with a Layer as
// its content. Returns null while nothing is open.
QWidget* CustomOverlayModal::panel() const {
  auto* layer = static_cast<Layer*>(clickLayer());
  return layer ? layer->panel() : nullptr;
}

// Leaves isOpened_ and the arrow alone: mouseReleaseEvent sets the flag before this call and
// refreshes the arrow after it.
void CustomOverlayModal::showOverlay() {
  QWidget* win = window();
  if (!win || !content_) return;
  QWidget* content = content_();
  if (!content) return;
  // The target point is fixed for the life of this panel.
  const QPoint target = mapTo(win, rect().center());
  auto* layer = new Layer(this, content, target);
  // The placement ignores the size of the content and returns the full overlay, so that presses
  // anywhere in the window land on the layer.
  entry_ = new framework::OverlayEntry(
      this, layer, [](const QSize& overlay, const QSize&) { return QRect(QPoint(0, 0), overlay); });
  entry_->reposition();
  entry_->show();
  entry_->raise();
  // A click into a field of the panel moves the focus there, and the keys that field ignores come
  // back up to the layer through the parent chain.
  layer->setFocus(Qt::PopupFocusReason);
}

void CustomOverlayModal::removeOverlay() {
  isOpened_ = false;
  if (entry_) {
    // Hidden now but deleted later, because this is often called from the layer's own mouse or key
    // handler, and a direct delete would destroy the widget whose code is still running.
    entry_->hide();
    entry_->deleteLater();
  }
  // The QPointer would stay set until the deferred delete runs. Clearing it here makes panel() and
  // clickLayer() return null at once and leaves the entry free for the next opening.
  entry_ = nullptr;
  refreshArrow();
}

void CustomOverlayModal::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The inset is half the 0.6 px pen: the stroke is centred on the path, so its outer edge falls
  // on the widget's border and is not clipped.
  path.addRoundedRect(QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3), 4, 4);
  p.fillPath(path, isHover_ ? QColor(255, 255, 255, 26) : AppColors::panel);
  p.setPen(QPen(AppColors::grey, 0.6));
  p.drawPath(path);
}

void CustomOverlayModal::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the rectangle does nothing, so dragging off the button before letting go
  // cancels the click.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  isOpened_ = !isOpened_;
  if (isOpened_) {
    showOverlay();
    // Only the opening branch needs this, as removeOverlay refreshes the arrow itself.
    refreshArrow();
  } else {
    removeOverlay();
  }
}

void CustomOverlayModal::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  isHover_ = true;
  update();
}

void CustomOverlayModal::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  isHover_ = false;
  update();
}

void CustomOverlayModal::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The panel lives in the window's overlay and not under the button, so it would stay on screen
  // when the page with the button is hidden.
  if (isOpened_) removeOverlay();
}

CustomFilterOverlayModal::CustomFilterOverlayModal(std::vector<CheckBoxModel>& checkboxes,
                                                   std::function<void(const CheckBoxModel&)> onChanged,
                                                   std::function<void(const QString&)> onSearch,
                                                   std::function<void()> onClear, QWidget* parent)
    : QWidget(parent),
      visibleCheckboxes_(checkboxes),
      onChanged_(std::move(onChanged)),
      onSearch_(std::move(onSearch)),
      onClear_(std::move(onClear)) {
  setObjectName(QStringLiteral("customFilterOverlayModal"));
  // The fixed parts use 38 for the search field, 9 for each divider and 260 for the list, 316 in
  // all, which leaves 44 px for the clear button's row.
  setFixedSize(260, 360);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 2);
  shadow->setColor(QColor(0, 0, 0, 90));
  setGraphicsEffect(shadow);
  const auto& f = t().components.customFilterOverlayModal;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  search_ = new CustomSearchFormField({.hint = f.search,
                                       .fillColor = AppColors::barBackground,
                                       .onChanged =
                                           [this](const QString& text) {
                                             // The callback runs before the redraw, so that the
                                             // caller can refilter its list and the rows show the
                                             // result.
                                             if (onSearch_) onSearch_(text);
                                             redraw();
                                           },
                                       .iconSize = 32},
                                      this);
  search_->setFixedHeight(38);
  column->addWidget(search_);
  column->addWidget(divider(this));
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("filterList"));
  scroll->setFixedHeight(260);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the holder fill the viewport; the stretches around the empty message need that height to
  // centre it.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* holder = new QWidget;
  listColumn_ = new QVBoxLayout(holder);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(holder);
  column->addWidget(scroll);
  column->addWidget(divider(this));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  QFont clearFont;
  clearFont.setPixelSize(16);
  auto* clear = new CustomSimpleTextButton({.text = f.filter,
                                            .onTap =
                                                [this] {
                                                  // No redraw follows here: a caller that changes the
                                                  // list and keeps the panel open calls redraw()
                                                  // itself.
                                                  if (onClear_) onClear_();
                                                },
                                            .font = clearFont,
                                            .textColor = AppColors::grey},
                                           this);
  clear->setObjectName(QStringLiteral("filterClear"));
  bottom->addWidget(clear);
  column->addLayout(bottom);
  redraw();
}

// Replaces the rows as a whole, while the search field and the scroll area stay, so typed text and
// focus survive.
void CustomFilterOverlayModal::redraw() {
  if (list_) {
    listColumn_->removeWidget(list_);
    // Out of the panel at once (a tile of it may be reporting this very change); deleted later.
    list_->hide();
    list_->setParent(nullptr);
    list_->deleteLater();
  }
  list_ = new QWidget(listColumn_->parentWidget());
  list_->setObjectName(QStringLiteral("filterRows"));
  auto* l = new QVBoxLayout(list_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  if (visibleCheckboxes_.empty()) {
    auto* empty = new QLabel(t().components.customFilterOverlayModal.emptyData, list_);
    empty->setObjectName(QStringLiteral("filterEmpty"));
    empty->setTextFormat(Qt::PlainText);
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppColors::grey.name()));
    l->addStretch(1);
    l->addWidget(empty);
    l->addStretch(1);
  } else {
    QFont tileFont;
    tileFont.setPixelSize(14);
    for (std::size_t i = 0; i < visibleCheckboxes_.size(); ++i) {
      auto* tile = new CustomCheckBoxTile({.value = visibleCheckboxes_[i].isSelected,
                                           .title = visibleCheckboxes_[i].title,
                                           .titleFont = tileFont,
                                           .onChanged =
                                               [this, i](bool value) {
                                                 // The tile captures an index and not a reference, as
                                                 // the caller may refill the vector and move its
                                                 // elements. The check covers a list that has become
                                                 // shorter since the tile was built.
                                                 if (i >= visibleCheckboxes_.size()) return;
                                                 visibleCheckboxes_[i].isSelected = value;
                                                 // The entry already carries its new value when the
                                                 // callback sees it. The callback may change the list
                                                 // too, hence the redraw after it.
                                                 if (onChanged_) onChanged_(visibleCheckboxes_[i]);
                                                 redraw();
                                               },
                                           .hoverColor = QColor(255, 255, 255, 13)},
                                          list_);
      // Numbered by place in the list as currently shown, so the same name can stand for another
      // entry after a search.
      tile->setObjectName(QStringLiteral("filterOption:%1").arg(i));
      tile->setFixedWidth(300);
      l->addWidget(tile);
    }
    // Takes up the spare height, so that a few rows stay at the top and do not spread out.
    l->addStretch(1);
  }
  listColumn_->addWidget(list_);
}

void CustomFilterOverlayModal::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The scroll area is transparent, so without this fill the page would show through between the
  // rows.
  p.fillRect(rect(), AppColors::barBackground);
}
