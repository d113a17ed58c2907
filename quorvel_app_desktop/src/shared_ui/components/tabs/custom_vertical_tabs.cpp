/*
 * Shows a list of tabs beside a tall strip of page slots, each as high as the viewport, so the
 * scroll value divided by that height gives the current page. A pressed tab selects itself and
 * animates the scroll bar; scrolling by other means selects the tab of the page reached.
 * changePageByTapView_ marks a move begun by a tab, so that the pages passed on the way do not
 * change the selection. ensurePage() builds a page's content when it is needed, and layoutPages()
 * sizes the strip on show and resize.
 */
#include "shared_ui/components/tabs/custom_vertical_tabs.h"

#include "quorvel_async/scheduler.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

// Defined here so that the header does not need the scheduler's.
struct CustomVerticalTabs::Timers {
  quorvel::ScopedTimer firstFrame;
};

// One tab: the bar beneath its ground, the caller's component on top.
class CustomVerticalTabs::TabEntry : public QWidget {
 public:
  TabEntry(CustomVerticalTabs* owner, int index, QWidget* tab)
      : QWidget(owner), owner_(owner), index_(index) {
    setObjectName(QStringLiteral("verticalTab:%1").arg(index));
    auto* l = new QHBoxLayout(this);
    // The left margin leaves room for the bar: a bar 3 wide puts the component at x 15.
    l->setContentsMargins(owner->o_.indicatorWidth + 12, 12, 12, 12);
    l->addWidget(tab, 0, Qt::AlignLeft | Qt::AlignVCenter);
    l->addStretch(1);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Options& o = owner_->o_;
    const double progress = owner_->indicatorProgress(index_);
    // The elastic curve goes past 1 before it settles, so the bar briefly outgrows its full size;
    // what leaves the entry is clipped.
    const double scale = QEasingCurve(QEasingCurve::OutElastic).valueForProgress(progress);
    if (scale > 0) {
      const QRectF full(0, 2, o.indicatorWidth, height() - 4);
      const QPointF c = full.center();
      // The bar grows from its centre: in an entry 48 high the full bar is 3 by 44, and at scale
      // 0.5 it is 1.5 by 22 around the same point.
      const QRectF bar(c.x() - full.width() * scale / 2, c.y() - full.height() * scale / 2,
                       full.width() * scale, full.height() * scale);
      p.fillRect(bar, o.indicatorColor);
    }
    // Drawn over the bar, so an opaque tab colour in the options would hide it.
    p.fillRect(rect(), owner_->selectedIndex_ == index_ ? o.selectedTabColor : o.tabColor);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A press that is dragged off the tab and released outside it selects nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) owner_->pressTab(index_);
  }

 private:
  CustomVerticalTabs* owner_;
  int index_;
};

CustomVerticalTabs::CustomVerticalTabs(Options options, QWidget* parent)
    : QWidget(parent),
      o_(std::move(options)),
      selectedIndex_(o_.initialTab),
      timers_(std::make_unique<Timers>()) {
  setObjectName(QStringLiteral("customVerticalTabs"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* list = new QScrollArea(this);
  list->setObjectName(QStringLiteral("verticalTabList"));
  list->setFixedWidth(o_.tabListWidth);
  list->setFrameShape(QFrame::NoFrame);
  list->setWidgetResizable(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* listHolder = new QWidget;
  tabList_ = new QVBoxLayout(listHolder);
  tabList_->setContentsMargins(0, 0, 0, 0);
  tabList_->setSpacing(0);
  // Entries are inserted before this stretch, which keeps them at the top of the list.
  tabList_->addStretch(1);
  list->setWidget(listHolder);
  row->addWidget(list);

  auto* divider = new QWidget(this);
  divider->setFixedWidth(1);
  divider->setStyleSheet(QStringLiteral("background: rgba(210, 210, 210, 36);"));
  row->addWidget(divider);

  pageArea_ = new QScrollArea(this);
  pageArea_->setObjectName(QStringLiteral("verticalTabPages"));
  pageArea_->setFrameShape(QFrame::NoFrame);
  pageArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Though hidden, this bar holds the position: pages are moved by setting its value.
  pageArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The holder's size is set by layoutPages(), not by the scroll area.
  pageArea_->setWidgetResizable(false);
  pageArea_->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  pagesHolder_ = new QWidget;
  // Each page gets an empty slot now, so positions are fixed before any content exists.
  for (std::size_t i = 0; i < o_.pages.size(); ++i) {
    auto* slot = new QWidget(pagesHolder_);
    auto* sl = new QVBoxLayout(slot);
    sl->setContentsMargins(0, 0, 0, 0);
    pageSlots_.push_back(slot);
  }
  pageArea_->setWidget(pagesHolder_);
  row->addWidget(pageArea_, 1);
  // Scrolling by wheel and by the animation both arrive here. The page is rounded, so in a
  // viewport 600 high the value 299 is still page 0 and 300 is page 1; reportedPage_ lets one
  // crossing through once.
  connect(pageArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    const int page = currentPage();
    ensurePage(page);
    if (page != reportedPage_) {
      reportedPage_ = page;
      pageChanged(page);
    }
  });

  pageAnimation_ = new QVariantAnimation(this);
  connect(pageAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { pageArea_->verticalScrollBar()->setValue(v.toInt()); });

  for (std::size_t i = 0; i < o_.tabs.size(); ++i) {
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(400);
    TabEntry* entry = new TabEntry(this, static_cast<int>(i), o_.tabs[i]);
    // The entry is the connection's context, so the connection ends when setTabs() has the entry
    // deleted.
    connect(anim, &QVariantAnimation::valueChanged, entry, [entry] { entry->update(); });
    indicators_.push_back(anim);
    entries_.push_back(entry);
    tabList_->insertWidget(static_cast<int>(i), entry);
  }
  // The strip stands at page 0 until the jump in showEvent(), so that page is built whatever the
  // initial tab is.
  ensurePage(0);
  // Nobody outside can be connected yet, so this first tabSelected goes unheard; read
  // selectedIndex() instead.
  selectTab(o_.initialTab);
}

CustomVerticalTabs::~CustomVerticalTabs() = default;

int CustomVerticalTabs::currentPage() const {
  const int h = pageArea_->viewport()->height();
  // Without a height there is nothing to divide by, and without slots the clamp below would have
  // an upper bound of -1.
  if (h <= 0 || pageSlots_.empty()) return 0;
  const int page =
      static_cast<int>(std::lround(static_cast<double>(pageArea_->verticalScrollBar()->value()) / h));
  return std::clamp(page, 0, static_cast<int>(pageSlots_.size()) - 1);
}

double CustomVerticalTabs::indicatorProgress(int tab) const {
  if (tab < 0 || tab >= static_cast<int>(indicators_.size())) return 0;
  const QVariantAnimation* a = indicators_[static_cast<std::size_t>(tab)];
  // A stopped bar has either run to its end, 400 of 400 ms, and counts as 1, or was put back to 0
  // by selectTab().
  if (a->state() == QAbstractAnimation::Stopped) return a->currentTime() >= a->duration() ? 1.0 : 0.0;
  return a->currentValue().toDouble();
}

bool CustomVerticalTabs::indicatorRunning(int tab) const {
  return tab >= 0 && tab < static_cast<int>(indicators_.size()) &&
         indicators_[static_cast<std::size_t>(tab)]->state() == QAbstractAnimation::Running;
}

// Gives the scroll area that ensurePage() put around the content, or null for a bad index or a
// page not built yet.
QWidget* CustomVerticalTabs::page(int index) const {
  if (index < 0 || index >= static_cast<int>(pageSlots_.size())) return nullptr;
  QLayout* l = pageSlots_[static_cast<std::size_t>(index)]->layout();
  return l->count() > 0 ? l->itemAt(0)->widget() : nullptr;
}

void CustomVerticalTabs::selectTab(int index) {
  selectedIndex_ = index;
  for (QVariantAnimation* a : indicators_) {
    a->stop();
    // stop() leaves the time where it was, and a finished bar left there would go on being drawn
    // in full.
    a->setCurrentTime(0);
  }
  // An index without a bar is still stored and announced; just no animation starts.
  if (index >= 0 && index < static_cast<int>(indicators_.size()))
    indicators_[static_cast<std::size_t>(index)]->start();
  for (TabEntry* e : entries_) e->update();
  emit tabSelected(index);
}

void CustomVerticalTabs::pressTab(int index) {
  if (index < 0 || index >= tabCount()) return;
  // Set before the scroll bar moves: on the way from tab 0 to tab 3, pages 1 and 2 may be reported
  // and must not be selected.
  changePageByTapView_ = true;
  selectTab(index);
  const int target = index * pageArea_->viewport()->height();
  // Stopped first, so that a second press starts from wherever the strip is now.
  pageAnimation_->stop();
  pageAnimation_->setStartValue(pageArea_->verticalScrollBar()->value());
  pageAnimation_->setEndValue(target);
  // At least 1 ms, as Qt refuses a negative duration.
  pageAnimation_->setDuration(std::max(1, o_.pageChangeDuration));
  pageAnimation_->setEasingCurve(o_.pageChangeCurve);
  // Built before the move starts, so the page does not arrive empty.
  ensurePage(index);
  pageAnimation_->start();
}

void CustomVerticalTabs::pageChanged(int index) {
  // An unset flag counts as a move not begun by a tab, so the page reached selects its tab. After
  // a press the selection already stands, and the flag is cleared once the pressed tab's page is
  // reported.
  if (changePageByTapView_ != true) selectTab(index);
  if (selectedIndex_ == index) changePageByTapView_.reset();
}

void CustomVerticalTabs::setTabs(std::vector<QWidget*> tabs) {
  // Each tab needs the bar animation made at start, so a longer list is cut to that count.
  if (tabs.size() > indicators_.size()) tabs.resize(indicators_.size());
  for (TabEntry* e : entries_) {
    tabList_->removeWidget(e);
    // The old entry lives on until the event loop deletes it; without its name, a search for
    // "verticalTab:0" finds the new one.
    e->setObjectName(QString());
    e->hide();
    // Deleted later because this call can come from a tabSelected handler, while the old entry is
    // still in its mouse event.
    e->deleteLater();
  }
  entries_.clear();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    auto* entry = new TabEntry(this, static_cast<int>(i), tabs[i]);
    // The bars are kept and linked to the new entries; the selection and the pages stay as they
    // are.
    connect(indicators_[i], &QVariantAnimation::valueChanged, entry, [entry] { entry->update(); });
    entries_.push_back(entry);
    tabList_->insertWidget(static_cast<int>(i), entry);
  }
  o_.tabs = std::move(tabs);
}

void CustomVerticalTabs::ensurePage(int index) {
  if (index < 0 || index >= static_cast<int>(pageSlots_.size())) return;
  QWidget* slot = pageSlots_[static_cast<std::size_t>(index)];
  // A filled slot is left alone, so content is built once; an empty builder leaves its slot blank.
  if (slot->layout()->count() > 0 || !o_.pages[static_cast<std::size_t>(index)]) return;
  QWidget* content = o_.pages[static_cast<std::size_t>(index)]();
  // Nothing is stored for a null result, so the builder is asked again the next time the page is
  // needed.
  if (!content) return;
  // Each page scrolls within itself when it is taller than the area.
  auto* inner = new QScrollArea(slot);
  inner->setFrameShape(QFrame::NoFrame);
  inner->setWidgetResizable(true);
  inner->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  inner->setWidget(content);
  slot->layout()->addWidget(inner);
}

void CustomVerticalTabs::layoutPages() {
  const QSize view = pageArea_->viewport()->size();
  // Read before the holder is resized, since that changes the scroll bar's range and can change
  // its value.
  const int page = currentPage();
  // One viewport height for each page: four pages at 600 make 2400, with page 2 starting at 1200.
  pagesHolder_->resize(view.width(), view.height() * static_cast<int>(pageSlots_.size()));
  for (std::size_t i = 0; i < pageSlots_.size(); ++i) {
    pageSlots_[i]->setGeometry(0, static_cast<int>(i) * view.height(), view.width(), view.height());
  }
  const QSignalBlocker block(pageArea_->verticalScrollBar());
  pageArea_->verticalScrollBar()->setValue(page * view.height());
}

void CustomVerticalTabs::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), o_.backgroundColor);
}

void CustomVerticalTabs::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutPages();
}

void CustomVerticalTabs::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  layoutPages();
  // A later show only lays the pages out, so a user who moved on is not sent back to the initial
  // tab.
  if (started_) return;
  started_ = true;
  // After the first frame the page area jumps to the initial tab's page.
  timers_->firstFrame = quorvel::Scheduler::instance().singleShot(0, [this] {
    ensurePage(o_.initialTab);
    pageArea_->verticalScrollBar()->setValue(o_.initialTab * pageArea_->viewport()->height());
  });
}
