/*
 * Builds the chart settings dialog with two vertical tabs, one for channels, dosimeters and
 * pointer, the other for the time per page and the sampling period. A control passes its choice to
 * the cubit and does not update the pages itself; when the cubit emits a state whose operation is
 * settings, the listener refills both pages from that state. The done button asks the cubit to
 * save, and the destructor cancels whatever is still pending.
 */
#include "charts/views/kavel_chart_settings.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "charts/views/kavel_chart_view_support.h"
#include "charts/views/tooltips/custom_kavel_dosimeter_tooltip.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_check_box_tile.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_toggle_component.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/tabs/custom_vertical_tabs.h"

using namespace chart_view_support;

namespace {

using D = KavelChartDosimetersEnum;
const QColor kGrey(0x82, 0x82, 0x82);
const QColor kLight(0xD2, 0xD2, 0xD2);

QWidget* heading(const QString& text, bool underlined) {
  auto* w = new QWidget;
  auto* box = new QVBoxLayout(w);
  box->setContentsMargins(0, 16, 0, 8);
  box->addWidget(label(text, 18, Qt::white, QFont::Medium));
  if (underlined) {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #828282"));
    box->addSpacing(4);
    box->addWidget(line);
  }
  return w;
}

// A 105 x 35 choice card; the current one has the orange border.
QWidget* card(const QString& text, bool current, std::function<void()> onTap) {
  QFont f;
  f.setPixelSize(16);
  auto* b = new CustomButton(
      {.title = text,
       .icon = current ? std::optional<QString>(QStringLiteral("checkOrange")) : std::nullopt,
       .iconAtEnd = true,
       .width = 105,
       .height = 35,
       .backgroundColor = QColor(0x2F, 0x2F, 0x2F),
       .borderColor = current ? QColor(0xF6, 0x8B, 0x51) : QColor(Qt::transparent),
       .onTap = std::move(onTap),
       .font = f,
       .iconSize = 16});
  b->setObjectName(current ? QStringLiteral("currentCard") : QStringLiteral("card"));
  return b;
}

// Frames the name of a dosimeter's standard. The recorded flag decides whether a details tooltip
// shares the row or the name stands alone and centred, while active only chooses the lighter or
// the darker colour.
class StandardBox : public QWidget {
 public:
  StandardBox(const KavelStandardModel& s, bool active, bool recorded) {
    // 212 wide where the row has room, narrower with the name elided where it has not.
    setFixedHeight(38);
    setMaximumWidth(212);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    active_ = active;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    auto* name = elidedLabel(s.name, 16, active ? kLight : kGrey);
    if (recorded) {
      row->addWidget(name, 1);
      row->addWidget(new CustomKavelDosimeterTooltip(s));
    } else {
      name->setAlignment(Qt::AlignCenter);
      row->addWidget(name, 1);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(active_ ? kLight : kGrey, 1));
    // The half-pixel inset centres the 1-pixel pen on the pixels, which keeps the border sharp and
    // inside the widget: a 212 x 38 box is drawn from 0.5 to 211.5 across and from 0.5 to 37.5
    // down.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }

 private:
  bool active_ = false;
};

}  // namespace

KavelChartSettings::KavelChartSettings(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  // Read before the tabs are made because generalPage takes its stretch factors from it. It is
  // measured once, so resizing the window while the dialog is open does not change the layout.
  isSmallWindow_ = CustomAlertBox::windowArea().width() < 1440;

  const auto& texts = t().views.kavelChartSettings;
  auto* column = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  head->addWidget(label(texts.settings, 18, Qt::white, QFont::Bold));
  head->addStretch();
  head->addWidget(new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                             .tooltip = texts.toolTip,
                                             .onTap =
                                                 [this] {
                                                   // The cubit is called before the pop, so the handler
                                                   // does not touch the dialog after asking for it to
                                                   // close. The destructor cancels again, so
                                                   // cancelChartSettings has to tolerate a second call.
                                                   cubit_->cancelChartSettings();
                                                   NavigationController::pop();
                                                 },
                                             .size = 64,
                                             .forceSize = 20}));
  column->addLayout(head);

  QFont tabFont;
  tabFont.setPixelSize(18);
  auto tabTitle = [&](const QString& text) {
    // The tab column is 220 wide in every language: a longer title takes a second line.
    auto* l = label(text, 18);
    l->setWordWrap(true);
    // An explicit minimum overrides the label's own size hint, so the layout may narrow it to the
    // tab column and the text wraps instead of widening the column.
    l->setMinimumWidth(1);
    l->setContentsMargins(16, 12, 16, 12);
    return static_cast<QWidget*>(l);
  };
  // The tabs receive builders, not finished pages. Each builder stores its page in general_ or
  // chart_ when it runs, and until then the pointer is null, which rebuildPages checks for.
  tabs_ = new CustomVerticalTabs(
      {.tabs = {tabTitle(texts.generalSettings), tabTitle(texts.chartSettings)},
       .pages = {[this] { return general_ = generalPage(); }, [this] { return chart_ = chartPage(); }},
       .initialTab = 0,
       .tabListWidth = 220,
       .pageChangeDuration = 1});
  column->addWidget(tabs_, 1);

  auto* foot = new QHBoxLayout;
  foot->addStretch();
  // Unlike the close button, this handler does not pop the dialog itself.
  auto* done = new CustomButton({.title = texts.done, .width = 105, .height = 35, .onTap = [this] {
                                   cubit_->handleSaveChartSettings();
                                 }});
  done->setObjectName(QStringLiteral("done"));
  foot->addWidget(done);
  column->addLayout(foot);

  cubit_->listen(this, [this](const KavelChartState& s) {
    // Other operations are ignored because a rebuild replaces the scroll areas as well, which
    // would send the user back to the top of the page.
    if (s.operation == KavelChartOperationEnum::settings) rebuildPages();
  });
}

// The listener is cut off first, so a state emitted by the cancel cannot start a rebuild in a
// dialog that is being destroyed. The cancel runs on every way out, so the cubit also receives it
// after a save.
KavelChartSettings::~KavelChartSettings() {
  QObject::disconnect(cubit_.get(), nullptr, this, nullptr);
  cubit_->cancelChartSettings();
}

void KavelChartSettings::open(std::shared_ptr<KavelChartCubit> cubit) {
  CustomAlertBox::open(new KavelChartSettings(std::move(cubit)), QColor(0x28, 0x27, 0x27),
                       CustomAlertBox::windowShare(0.7, 40, 0.8, 40));
}

// The pages follow the holder's settings; each is rebuilt in place.
void KavelChartSettings::rebuildPages() {
  // The outer page widget stays in place because the tabs hold it; only its content is cleared,
  // and the fresh page is nested inside it. A page without a layout cannot take the new content
  // and is left alone.
  const auto swap = [](QWidget* page, QWidget* fresh) {
    if (!page || !page->layout()) return;
    clearLayout(page);
    page->layout()->addWidget(fresh);
  };
  // The page functions are called directly here, not through the tab builders, so general_ and
  // chart_ go on pointing at the widgets inside the tabs.
  swap(general_, generalPage());
  swap(chart_, chartPage());
}

QWidget* KavelChartSettings::generalPage() {
  const auto& texts = t().views.kavelChartSettings;
  const KavelChartState& s = cubit_->state();
  auto* page = new QWidget;
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget;
  auto* box = new QVBoxLayout(inner);
  box->setContentsMargins(24, 0, 24, 0);
  box->addWidget(heading(texts.generalSettings, true));
  box->addWidget(heading(texts.dosimeterSelection, false));
  // Before the cubit has settings, a default model takes their place: all switches are off and the
  // pointer is trackBall, so the code below needs no null checks.
  const auto settings = s.chartSettings ? s.chartSettings : std::make_shared<KavelChartSettingsModel>();
  const ActiveChannelEnum recorded =
      s.test ? s.test->enabledChannels : ActiveChannelEnum(ActiveChannelEnum::none);
  for (ActiveChannelEnum channel :
       {ActiveChannelEnum(ActiveChannelEnum::mic), ActiveChannelEnum(ActiveChannelEnum::mire)}) {
    const bool mic = channel == ActiveChannelEnum::mic;
    // Two conditions work together: has means that the test recorded the channel and enables its
    // toggle, while active means that the channel is switched on and enables its three check
    // boxes.
    const bool has = mic ? recorded.hasMic() : recorded.hasMire();
    const bool active = mic ? settings->isMicActivated : settings->isMireActivated;
    auto* row = new QHBoxLayout;
    auto* title = new QHBoxLayout;
    title->addWidget(label(channel.title(), 16, has ? Qt::white : kGrey));
    if (!has) {
      auto* hint = label(QStringLiteral("?"), 12, QColor(0x16, 0x16, 0x16), QFont::Bold);
      hint->setFixedSize(14, 14);
      hint->setAlignment(Qt::AlignCenter);
      // A radius of 7 on the 14 x 14 label turns the square into a full circle.
      hint->setStyleSheet(QStringLiteral("background: #828282; border-radius: 7px;"));
      hint->setToolTip(texts.toolTipChannel);
      title->addWidget(hint);
    }
    title->addStretch();
    // The title and the trailing space share the width left by the toggle: 4 to 3 parts in a small
    // window, 3 to 5 otherwise.
    row->addLayout(title, isSmallWindow_ ? 4 : 3);
    auto* toggle = new CustomToggleComponent(
        {.value = active,
         .isEnable = has,
         .onChanged = [this, channel](bool v) { cubit_->handleChannelSettingsSelect(channel, v); },
         .width = 46,
         .height = 22});
    toggle->setObjectName(mic ? QStringLiteral("micToggle") : QStringLiteral("mireToggle"));
    row->addWidget(toggle);
    row->addStretch(isSmallWindow_ ? 3 : 5);
    box->addLayout(row);

    auto* dosimeters = new QHBoxLayout;
    for (int n = 0; n < 3; ++n) {
      // The enum numbers the mic dosimeters 0 to 2 and the mire ones 3 to 5, so the second mire
      // box (n = 1) gives 3 + 1 = 4, which is mireTwo.
      const D d = static_cast<D::Value>((mic ? 0 : 3) + n);
      auto* col = new QVBoxLayout;
      QFont f;
      f.setPixelSize(16);
      auto* check =
          new CustomCheckBoxTile({.value = settings->show(d),
                                  .title = texts.dosimeter({.number = n + 1}),
                                  .titleFont = f,
                                  .titleColor = active ? kLight : kGrey,
                                  .onChanged = [this, d](bool v) { cubit_->handleDosimeterSettings(d, v); },
                                  .isEnable = active});
      check->setObjectName(d.name());
      col->addWidget(check);
      col->addWidget(new StandardBox(settings->standard(d), active, has));
      // In a wide window the three columns and the spacer added after the loop have equal stretch,
      // so each aims at a quarter of the row. A small window has no spacer, and the columns share
      // the whole row.
      dosimeters->addLayout(col, isSmallWindow_ ? 5 : 3);
    }
    if (!isSmallWindow_) dosimeters->addStretch(3);
    box->addLayout(dosimeters);
    box->addSpacing(16);
  }
  box->addWidget(heading(texts.pointerSelection, false));
  auto* pointers = new QHBoxLayout;
  for (ChartPointerSettingsEnum p : ChartPointerSettingsEnum::values()) {
    pointers->addWidget(
        card(p.title(), settings->pointer == p, [this, p] { cubit_->handleChartInteractionSettings(p); }));
  }
  pointers->addStretch();
  box->addLayout(pointers);
  box->addStretch();
  scroll->setWidget(inner);
  outer->addWidget(scroll);
  return page;
}

// Has the same outer shape as generalPage, a page whose layout holds just a scroll area, because
// rebuildPages swaps both pages in the same way.
QWidget* KavelChartSettings::chartPage() {
  const auto& texts = t().views.kavelChartSettings;
  const KavelChartState& s = cubit_->state();
  const auto settings = s.chartSettings ? s.chartSettings : std::make_shared<KavelChartSettingsModel>();
  auto* page = new QWidget;
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget;
  auto* box = new QVBoxLayout(inner);
  box->setContentsMargins(24, 0, 24, 0);
  box->addWidget(heading(texts.instantNoiseSettings, true));
  box->addWidget(heading(texts.timePerPage, false));
  auto* pages = new QHBoxLayout;
  // The border marks the card that equals the stored value. A tap does not move the border
  // directly; that happens when the page is rebuilt from the cubit's next settings state.
  for (IntervalsEnum i : IntervalsEnum::fifteenMultiples())
    pages->addWidget(card(i.title(), settings->paginationTime == i,
                          [this, i] { cubit_->handleChartPaginationTimeSettings(i); }));
  pages->addStretch();
  box->addLayout(pages);
  box->addWidget(heading(texts.dosimetrySettings, true));
  box->addWidget(heading(texts.samplingPeriod, false));
  auto* periods = new QHBoxLayout;
  // The sampling period has its own list and its own field, so choosing it leaves the time per
  // page as it was.
  for (IntervalsEnum i : IntervalsEnum::multiplesPeriod())
    periods->addWidget(card(i.title(), settings->dosimeterInterval == i,
                            [this, i] { cubit_->handleDosimeterIntervalSettings(i); }));
  periods->addStretch();
  box->addLayout(periods);
  box->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(inner);
  outer->addWidget(scroll);
  return page;
}
