/*
 * Builds the home page from widgets that follow HomeCubit's states. HomePage gives its cubit to
 * HomeView, whose onState() compares each state with the last one shown and swaps the content of a
 * box through fill(). Banners go into a HomeBannerCarousel: its timer starts a slide, the
 * animation moves phase_, and place() turns current_ and phase_ into page positions. The boxes
 * need their layouts before the first onState(), because fill() works on them.
 */
#include "device_screens/home_module/home_page.h"

#include "device_screens/device/device_text.h"
#include "i18n/translations.h"
#include "platform/helpers/app_helper.h"
#include "quorvel_async/scheduler.h"
#include "shared_ui/components/cards/custom_news_card.h"
#include "shared_ui/components/cards/custom_user_activities_card.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_banner_component.h"
#include "shared_ui/components/display/custom_message_divider.h"

#include <QLabel>
#include "shared_ui/styles/styles_box.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A box painted with the news decoration.
class NewsBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    StylesBox::defaultNewsBox().paint(p, QRectF(rect()));
  }
};

}  // namespace

// Defined here so that the header needs no scheduler include; the destructor is defaulted below
// because unique_ptr must see the complete type to delete it.
struct HomeBannerCarousel::Timer {
  quorvel::ScopedTimer timer;
};

HomeBannerCarousel::HomeBannerCarousel(const std::vector<BannerNewsModel>& banners, QWidget* parent)
    : QWidget(parent), slide_(new QVariantAnimation(this)), timer_(std::make_unique<Timer>()) {
  for (const auto& b : banners) pages_.push_back(new CustomBannerComponent(b.imageUrl, nullptr, this));
  slide_->setDuration(kTransitionMs);
  // The fast-out-slow-in curve.
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
  slide_->setEasingCurve(curve);
  slide_->setStartValue(0.0);
  slide_->setEndValue(1.0);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toDouble();
    place();
  });
  connect(slide_, &QVariantAnimation::finished, this, [this] {
    // At phase 1 the next page already stands in the centre, so raising current_ and resetting
    // phase_ together leaves it in place. max() keeps the modulo defined for zero pages.
    current_ = (current_ + 1) % std::max(1, pageCount());
    phase_ = 0.0;
    place();
  });
  if (pageCount() > 1) {
    timer_->timer = quorvel::Scheduler::instance().periodic(kAdvanceMs, [this] { advance(); });
  }
}

HomeBannerCarousel::~HomeBannerCarousel() = default;

void HomeBannerCarousel::advance() {
  if (pageCount() < 2 || slide_->state() == QAbstractAnimation::Running) return;
  slide_->start();
}

void HomeBannerCarousel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void HomeBannerCarousel::place() {
  // Each page is 93 % of the strip wide at 16:9, the current one centred; the loop wraps.
  const int w = static_cast<int>(width() * 0.93);
  // A strip 1000 wide and 600 high gives w = 930, h = min(600, 523) = 523, y = 38 and x0 = 35 at
  // rest; halfway through a slide x0 is 35 - 465 = -430.
  const int h = std::min(height(), w * 9 / 16);
  const int step = w;
  const int x0 = (width() - w) / 2 - static_cast<int>(phase_ * step);
  const int y = (height() - h) / 2;
  const int n = pageCount();
  for (int i = 0; i < n; ++i) {
    // Steps ahead of the current page, wrapped: with 4 pages and current_ 3, pages 0 to 3 get 1,
    // 2, 3 and 0.
    int rel = (i - current_ + n) % n;
    // The last page in the ring is the one before the current and waits on the left, so 3 becomes
    // -1. With 2 pages it is also the next one and must stay on the right to slide in.
    if (rel == n - 1 && n > 2) rel = -1;
    pages_[static_cast<std::size_t>(i)]->setGeometry(x0 + rel * step, y, w, h);
  }
}

HomeView::HomeView(std::shared_ptr<HomeCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setObjectName(QStringLiteral("homeView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  columns_ = new QVBoxLayout(body);
  columns_->setContentsMargins(0, 0, 0, 20);
  columns_->setSpacing(36);
  banner_ = new QWidget(body);
  banner_->setObjectName(QStringLiteral("bannerStrip"));
  new QVBoxLayout(banner_);
  banner_->layout()->setContentsMargins(0, 0, 0, 0);
  columns_->addWidget(banner_);

  const auto& texts = t().views.home;
  auto* row = new QHBoxLayout();
  row->setSpacing(40);
  const auto column = [&](const QString& title, QWidget*& box, int share) {
    auto* c = new QVBoxLayout();
    c->setSpacing(10);
    c->addWidget(deviceLabel(title, 20, Qt::white, body, QFont::Medium));
    box = new NewsBox(body);
    box->setFixedHeight(500);
    new QVBoxLayout(box);
    box->layout()->setContentsMargins(12, 12, 12, 12);
    c->addWidget(box);
    c->addStretch(1);
    auto* holder = new QWidget(body);
    holder->setFixedHeight(570);
    holder->setLayout(c);
    row->addWidget(holder, share);
  };
  column(texts.news, news_, 6);
  column(texts.recentActivity, activities_, 4);
  columns_->addLayout(row);
  columns_->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll);

  // States emitted while the cubit was being constructed came before this listener, so the current
  // one is applied directly below.
  cubit_->listen(this, [this](const HomeState& s) { onState(s); });
  onState(cubit_->state());
}

// HomePage's cubit_ member goes before its child widgets do, but the view's own shared pointer
// keeps the cubit alive for this call.
HomeView::~HomeView() { cubit_->dispose(); }

void HomeView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QWidget* w = window();
  // The window's size decides, not the view's: a window 900 high gives 360 > 350 and a strip of
  // 350, one 800 high gives 320 and a strip of 250.
  const int wh = w && w != this ? w->height() : height();
  const int ww = w && w != this ? w->width() : width();
  banner_->setFixedHeight(bannerHeight(wh));
  const int side = static_cast<int>(ww * 0.06);
  // Item 1 is the row of news and activities, after the banner strip at 0; a widget inserted above
  // it would shift the index.
  if (auto* row = columns_->itemAt(1) ? columns_->itemAt(1)->layout() : nullptr)
    row->setContentsMargins(side, 0, side, 0);
}

void HomeView::fill(QWidget* holder, QWidget* content) {
  // takeAt() hands over the item but does not delete its widget, so both are released;
  // deleteLater() lets a running event handler of the old content finish first.
  while (QLayoutItem* item = holder->layout()->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  holder->layout()->addWidget(content);
}

void HomeView::onState(const HomeState& state) {
  const auto& texts = t().views.home;
  // An event that changes only the user leaves this false, so a running carousel is not rebuilt
  // and keeps its page.
  const bool bannersChanged =
      !shown_ || shown_->bannerStatus != state.bannerStatus || shown_->banners.size() != state.banners.size();
  if (bannersChanged) {
    if (state.bannerStatus == DataStatusEnum::loading) {
      fill(banner_, new CustomAppLoading({}, banner_));
    } else if (state.banners.empty()) {
      fill(banner_, new CustomMessageInfo({.message = texts.warningBanner}, banner_));
    } else {
      fill(banner_, new HomeBannerCarousel(state.banners, banner_));
    }
  }
  if (!shown_ || shown_->newsStatus != state.newsStatus || shown_->news.size() != state.news.size()) {
    if (state.newsStatus == DataStatusEnum::loading) {
      fill(news_, new CustomAppLoading({}, news_));
    } else if (state.news.empty()) {
      fill(news_, new CustomMessageInfo({.message = texts.warningNews}, news_));
    } else {
      auto* scroll = new QScrollArea(news_);
      scroll->setWidgetResizable(true);
      scroll->setFrameShape(QFrame::NoFrame);
      auto* list = new QWidget(scroll);
      auto* l = new QVBoxLayout(list);
      for (const auto& item : state.news) {
        // The click may come after this state is gone, so the callback keeps its own copy.
        const QString url = item.url;
        l->addWidget(new CustomNewsCard(
            item, [url] { AppHelper::openUri(url); }, nullptr, list));
      }
      l->addStretch(1);
      scroll->setWidget(list);
      fill(news_, scroll);
    }
  }
  // Every user event replaces the activities shown.
  fill(activities_,
       new CustomUserActivitiesCard(state.user ? state.user->activities : std::vector<RecentActivityModel>{},
                                    activities_));
  shown_ = state;
}

HomePage::HomePage(std::shared_ptr<HomeSources> sources, QWidget* parent)
    : QWidget(parent), cubit_(std::make_shared<HomeCubit>(std::move(sources))) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  view_ = new HomeView(cubit_, this);
  column->addWidget(view_);
}
