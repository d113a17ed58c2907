/*
 * Builds the chart screen and keeps it in step with the shared chart holder. A tab click goes
 * through tapTab to showTab, which deletes the open page and creates the next one on the same
 * holder. States from the holder arrive in onState, which swaps the tab area for the failure
 * message, refreshes the header and can send the user back to the first tab. The report side is
 * reached only through static hooks, which may be unset. Teardown has a fixed order: stop
 * listening, delete the children, then let the holder save.
 */
#include "charts/views/kavel_charts_page.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "charts/views/kavel_chart_settings.h"
#include "charts/views/kavel_chart_view_support.h"
#include "charts/views/kavel_columns_chart.h"
#include "charts/views/kavel_dosimeter_chart.h"
#include "charts/views/kavel_info_chart.h"
#include "charts/views/kavel_instant_chart.h"
#include "charts/views/kavel_metrics_chart.h"
#include "i18n/translations.h"
#include "quorvel_async/scheduler.h"
#include "shared_ui/components/buttons/custom_button.h"

using namespace chart_view_support;

namespace {
const QColor kPageColor(0x28, 0x27, 0x27);

class PagePanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kPageColor);
  }
};
}  // namespace

// The function-local static gives one hook for the whole process, and returning it by reference
// lets the binder assign to it. It starts empty, and calling an empty std::function throws, so
// callers test it first. The two hooks below work the same way.
std::function<void()>& KavelChartsView::resetReport() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& KavelChartsView::openReportWizard() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& KavelChartsView::instantChartShown() {
  static std::function<void()> hook;
  return hook;
}

namespace {
// The room a tab's title keeps from each edge of its tab.
constexpr int kTabTitleMargin = 10;
}  // namespace

KavelChartsView::KavelChartsView(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
  setPalette(palette);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  area_ = new QWidget(this);
  areaStack_ = new QStackedLayout(area_);
  tabsArea_ = new QWidget(area_);
  auto* column = new QVBoxLayout(tabsArea_);
  column->setContentsMargins(40, 24, 40, 24);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  strip_ = new QWidget(tabsArea_);
  strip_->setFixedHeight(45);
  auto* stripRow = new QHBoxLayout(strip_);
  stripRow->setContentsMargins(0, 0, 0, 0);
  stripRow->setSpacing(0);
  const auto& texts = t().views.kavelCharts;
  const QString titles[] = {texts.instantNoise, texts.dosimetry, texts.histogram, texts.octaves, texts.info};
  for (int i = 0; i < 5; ++i) {
    auto* b = new QPushButton(titles[i], strip_);
    b->setCheckable(true);
    b->setFlat(true);
    // Each tab as wide as its title and a margin on both sides; the strip's spare width is shared out, so a
    // long title (Portuguese, Spanish) takes more of it than a short one instead of meeting its neighbours.
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #D2D2D2; font-size: 14px; border: none; "
                                    "background: transparent; padding: 0 %1px; }"
                                    "QPushButton:checked { background: #282727; border-top-left-radius: 4px; "
                                    "border-top-right-radius: 4px; }")
                         .arg(kTabTitleMargin));
    // The size hint includes the padding from the style sheet, so this must come after
    // setStyleSheet. tabStripWidth adds up these minimums.
    b->setMinimumWidth(b->sizeHint().width());
    connect(b, &QPushButton::clicked, this, [this, i] { tapTab(i); });
    stripRow->addWidget(b);
    tabButtons_.push_back(b);
  }
  header->addWidget(strip_);
  header->addStretch();
  // The same font is measured here and given to the button, so the width fits the text as drawn. A
  // title 100 px wide gives 100 + 24 + 24 = 148; one of 60 gives 108 and is raised to 130.
  QFont f;
  f.setPixelSize(16);
  // Wide enough for the title in every language (Portuguese is the longest).
  const int settingsWidth = std::max(130, QFontMetrics(f).horizontalAdvance(texts.settings) + 24 + 3 * 8);
  settingsButton_ = new CustomButton({.title = texts.settings,
                                      .icon = QStringLiteral("settings"),
                                      .width = settingsWidth,
                                      .height = 36,
                                      .backgroundColor = Qt::transparent,
                                      .onTap = [this] { KavelChartSettings::open(cubit_); },
                                      .font = f});
  header->addWidget(settingsButton_);
  column->addLayout(header);
  pageHolder_ = new PagePanel(tabsArea_);
  pageHolder_->setLayout(new QVBoxLayout);
  pageHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(pageHolder_, 1);
  failed_ = message(texts.emptyData, area_);
  areaStack_->addWidget(tabsArea_);
  areaStack_->addWidget(failed_);
  row->addWidget(area_, 1);
  metrics_ = new KavelMetricsChart(cubit_, this);
  row->addWidget(metrics_);

  // Listening starts before init() so that states emitted during it are received. The report reset
  // comes before showTab(0), because that call runs instantChartShown, whose mark must not be
  // followed by the reset. The last onState applies the holder's current state to the finished
  // widgets.
  cubit_->listen(this, [this](const KavelChartState& s) { onState(s); });
  cubit_->init();
  if (resetReport()) resetReport()();
  showTab(0);
  onState(cubit_->state());
}

KavelChartsView::~KavelChartsView() {
  // Nothing here follows the holder any more; then the page goes, whose leave hook still talks to it.
  QObject::disconnect(cubit_.get(), nullptr, this, nullptr);
  // Deleted by hand because Qt would otherwise delete the children in the QWidget destructor,
  // after cubit_ has been released and after the save below.
  delete metrics_;
  metrics_ = nullptr;
  delete page_;
  page_ = nullptr;
  // Runs after the page is gone, so whatever its leave hook told the holder comes before the save.
  cubit_->handleSaveExtraInfo();
}

// The window width picks a floor, and the titles can push the strip beyond it. In a 1300 px
// window, tabs needing 480 px give 520 and tabs needing 560 px give 560; from 1440 px on the floor
// is 530.
int KavelChartsView::tabStripWidth() const {
  int needed = 0;
  for (const QPushButton* b : tabButtons_) needed += b->minimumWidth();
  return std::max(window()->width() < 1440 ? 520 : 530, needed);
}

void KavelChartsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  strip_->setFixedWidth(tabStripWidth());
}

// stripStatus_ starts as loading and follows each state through buildHeader, so taps made before
// the first state also end on tab 0.
void KavelChartsView::tapTab(int index) {
  // While the test loads (or failed) only the first tab can be open.
  if (stripStatus_ == KavelChartStatus::loading || stripStatus_ == KavelChartStatus::failed) index = 0;
  showTab(index);
}

void KavelChartsView::showTab(int index) {
  // Runs even when the page stays the same: a click has already toggled the checkable button, so a
  // redirected tap or a second tap on the open tab would otherwise leave the wrong button checked.
  for (int i = 0; i < static_cast<int>(tabButtons_.size()); ++i)
    tabButtons_[static_cast<std::size_t>(i)]->setChecked(i == index);
  // The test on page_ lets the first call through, when currentTab_ is already 0 but no page
  // exists.
  if (page_ && index == currentTab_) return;
  currentTab_ = index;
  // Deleted directly, not later, so the old page has finished with the holder before the new
  // page's constructor uses it. Pointers taken earlier from currentPage() are invalid after this.
  delete page_;  // its leave hook runs now
  switch (index) {
    case 0: {
      auto* instant = new KavelInstantChart(cubit_);
      if (instantChartShown()) instantChartShown()();
      // The hook is looked up at the moment of the request, so it may be bound or replaced after
      // the page was built.
      instant->onGenerateReport = [] {
        if (openReportWizard()) openReportWizard()();
      };
      page_ = instant;
      break;
    }
    case 1:
      page_ = new KavelDosimeterChart(cubit_);
      break;
    case 2:
      page_ = new KavelHistogramChart(cubit_);
      break;
    case 3:
      page_ = new KavelOctavesChart(cubit_);
      break;
    default:
      page_ = new KavelInfoChart(cubit_);
      break;
  }
  // The layout makes pageHolder_ the parent of the page, which was created without one.
  pageHolder_->layout()->addWidget(page_);
}

void KavelChartsView::buildHeader(const KavelChartState& s) {
  stripStatus_ = s.status;
  settingsButton_->setVisible(s.status == KavelChartStatus::initial || s.status == KavelChartStatus::edit);
  strip_->setFixedWidth(tabStripWidth());
}

// A failed status hides the tabs and header together, while the metrics panel stays, as it lies
// outside area_.
void KavelChartsView::onState(const KavelChartState& s) {
  areaStack_->setCurrentWidget(s.status == KavelChartStatus::failed ? failed_ : tabsArea_);
  buildHeader(s);
  if (s.isGoToChartEnable) {
    // showTab deletes the current page, which may be the very one whose action produced this
    // state, so the switch is left to the scheduler. The QPointer becomes null if the view is
    // destroyed first.
    QPointer<KavelChartsView> self(this);
    quorvel::Scheduler::instance().singleShot(0, [self] {
      if (self) self->showTab(0);
    });
  }
}

KavelChartsPage::KavelChartsPage(QString testPath, std::shared_ptr<KavelChartCubit> cubit, QWidget* parent)
    : QWidget(parent) {
  // The path must be set before the view is created, because the view's constructor calls init()
  // on the holder.
  cubit->_testPath = std::move(testPath);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  view_ = new KavelChartsView(std::move(cubit), this);
  box->addWidget(view_);
}
