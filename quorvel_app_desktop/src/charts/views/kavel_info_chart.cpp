/*
 * Draws the information tab as one scrolling column, made anew from the cubit's state. The
 * constructor listens to the cubit and hands its states to build(), which shows a loading veil, a
 * message for missing data, or the sections. Set-up and calibration values become key/value rows
 * through tableItem(), event logs go through table(), and channelTabs() puts mic and mire pages
 * behind tabs. Data flows from the state's test into the widgets; presses go back through the
 * cubit, as a chart position to show or as an update once a note dialog has closed, after which
 * the tab is built again.
 */
#include "charts/views/kavel_info_chart.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QTextLayout>

#include "charts/views/kavel_chart_view_support.h"
#include "charts/views/tooltips/custom_kavel_edit_log_dose_tooltip.h"
#include "date_time_helper.h"
#include "framework/overlay_layer.h"
#include "i18n/translations.h"
#include "quorvel_async/scheduler.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/dialogs/custom_note_modal.h"
#include "shared_ui/components/display/text_block.h"
#include "shared_ui/components/sound_player/custom_sound_player.h"
#include "shared_ui/helpers/text_width.h"

using namespace chart_view_support;

namespace {

using D = KavelChartDosimetersEnum;
const QColor kLightGrey(0xD2, 0xD2, 0xD2);
const QColor kGrey(0x82, 0x82, 0x82);

// Durations in this tab are microseconds, and the helper gets the bare count, so a duration in
// another unit has to be converted before it comes here.
QString hours(std::chrono::microseconds d) { return DateTimeHelper::getStringHourFromDuration(d.count()); }
// Takes milliseconds, unlike hours() above, which takes microseconds; mixing the two shifts a
// shown time by a factor of 1000.
QString dateTime(std::int64_t ms, const QString& format) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(ms, format, true);
}

// The hairline box behind the info rows, the table rows and their titles. A header differs by a
// faint white fill, 5 of 255 in alpha, painted first so that the line lies on top of it.
class Framed : public QWidget {
 public:
  explicit Framed(bool header) : header_(header) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (header_) p.fillRect(rect(), QColor(255, 255, 255, 5));
    p.setPen(QPen(QColor(0x82, 0x82, 0x82, 102), 0.4));
    // Half the pen's width of 0.4 is taken off at each side, since a stroke is centred on its
    // path; without the 0.2 the outer half of the line would fall outside the widget and be
    // clipped.
    p.drawRect(QRectF(rect()).adjusted(0.2, 0.2, -0.2, -0.2));
  }

 private:
  bool header_;
};

// Stands in for a log without entries. Its least height of 50 equals the page height that build()
// works out for zero audio records (0 * 60 + 50), so the text has its full room there.
QWidget* noContent(const QString& text) {
  auto* l = label(text, 16, kGrey, QFont::Light);
  l->setAlignment(Qt::AlignCenter);
  l->setMinimumHeight(50);
  return l;
}

}  // namespace

// content_ stays for the life of the tab, while build() empties its layout and fills it again. The
// direct build() at the end draws the state the cubit already has, so the tab does not wait for
// the next change.
KavelInfoChart::KavelInfoChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  content_ = new QWidget(this);
  content_->setLayout(new QVBoxLayout);
  content_->layout()->setContentsMargins(0, 0, 0, 0);
  box->addWidget(content_);
  cubit_->listen(this, [this](const KavelChartState& s) { build(s); });
  build(cubit_->state());
}

// The title is measured before it is placed: the probe holds the same text and font size without a
// line limit, and the search between 1 and the title's own hint width finds the least width at
// which the probe's height stays within two line spacings. The probe must keep the same style as
// the title, or the width found would belong to another text.
QWidget* KavelInfoChart::sectionHeader(const QString& title) const {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 30, 0, 30);
  // At most two lines, fading out when longer.
  auto* l = new TextBlock(
      {.text = title, .style = {.pixelSize = 16}, .maxLines = 2, .overflow = TextBlock::Overflow::fade});
  // A long title (Spanish) takes from the rule the width its two lines need rather than fading out.
  const int twoLines = 2 * QFontMetrics(l->font()).lineSpacing();
  const TextBlock probe({.text = title, .style = {.pixelSize = 16}});  // the same text without a line limit
  l->setMinimumWidth(leastWidthWithin(probe, 1, l->sizeHint().width(), twoLines));
  // The rule has 10 parts of the row. The title gets 5 of 15 parts, a third, in a small window,
  // and 3 of 13, about 23 %, in a wide one; the minimum width set above can raise that share.
  row->addWidget(l, isSmallWindow_ ? 5 : 3);
  auto* rule = new QFrame;
  rule->setFixedHeight(1);
  rule->setStyleSheet(QStringLiteral("background: rgba(235,110,42,153)"));
  row->addWidget(rule, 10);
  return w;
}

namespace {

// A key/value row: the label at the left, the value at the right, each on up to two lines, broken
// between words. The value is what is read here: it keeps its one line where the label still fits
// beside it, else it wraps too. Where that does not fit beside 30 px of space at either end (three
// dosimeter columns beside the side bar at 1280 px), the space narrows before a text is cut; a cut
// row shows its whole texts as its tooltip.
class InfoItem : public Framed {
 public:
  // The two blocks are children without a layout: resizeEvent() places them by hand, because the
  // split depends on how both texts wrap. The fixed height of 50 is what the page heights in
  // build() count on.
  InfoItem(const QString& name, const QString& value) : Framed(false) {
    setFixedHeight(50);
    label_ = new TextBlock({.text = name,
                            .style = {.pixelSize = 14, .color = kLightGrey},
                            .maxLines = 2,
                            .alignment = Qt::AlignLeft | Qt::AlignVCenter},
                           this);
    value_ = new TextBlock({.text = value,
                            .style = {.pixelSize = 14},
                            .maxLines = 2,
                            .alignment = Qt::AlignRight | Qt::AlignVCenter},
                           this);
  }
  // Asks for both texts on one line with the full space, but accepts any width down to 0. A long
  // value therefore can't force its column wider than its neighbours; resizeEvent() shares out
  // whatever width arrives.
  QSize sizeHint() const override { return {2 * kSpace + natural(label_) + kGap + natural(value_), 50}; }
  QSize minimumSizeHint() const override { return {0, 50}; }

 protected:
  // Tries up to four splits and takes the first that leaves the label its two-line width. With a
  // row of 300, a value of 100 on one line and a label needing 140: the full space gives 300 - 60
  // - 12 - 100 = 128, too little; the narrow one gives 300 - 16 - 8 - 100 = 176, so the value
  // stays on one line with 8 px margins.
  void resizeEvent(QResizeEvent* event) override {
    Framed::resizeEvent(event);
    // In this order: the value on one line, with the full space and then the narrow one; then the
    // value on two lines likewise.
    int labelWidth = 0, valueWidth = 0, space = kSpace;
    // The label's need is the same in all four tries, so it is measured once; each measurement may
    // lay the text out many times.
    const int labelTwo = twoLineWidth(label_);
    bool fits = false;
    // The value's wrapping is the outer loop and the margin the inner one, so both margins are
    // tried before the value gives up its single line. Swapping the loops would wrap values in
    // rows where narrower margins would do.
    for (const bool twoLines : {false, true}) {
      for (const int margin : {kSpace, kNarrowSpace}) {
        space = margin;
        const int gap = margin == kSpace ? kGap : kNarrowGap;
        const int inner = std::max(0, width() - 2 * margin);
        valueWidth = std::min(twoLines ? twoLineWidth(value_) : natural(value_), inner);
        labelWidth = std::max(0, inner - gap - valueWidth);
        fits = labelWidth >= labelTwo;
        if (fits) break;
      }
      if (fits) break;
    }
    // Here space still holds the narrow margin of the last try and valueWidth the value's two-line
    // width, capped at the inner width. With a row of 200, the inner width is 184; a value of 100
    // leaves the label 184 - 8 - 100 = 76, but if its widest word takes 90 it gets 90, and the
    // value is left with 184 - 8 - 90 = 86.
    if (!fits) {
      // Each keeps its widest word where the row holds both; the label ends in an ellipsis.
      const int inner = std::max(0, width() - 2 * space);
      labelWidth =
          std::max(widestWord(label_), inner - kNarrowGap - std::max(widestWord(value_), valueWidth));
      // A single word can be wider than the whole row. The clamp keeps the label inside it, and
      // the value's width then stops at 0 instead of turning negative.
      labelWidth = std::clamp(labelWidth, 0, inner);
      valueWidth = std::max(0, inner - kNarrowGap - labelWidth);
    }
    label_->setGeometry(space, 0, labelWidth, height());
    value_->setGeometry(width() - space - valueWidth, 0, valueWidth, height());
    // Asked after both blocks have their new geometry, as whether a text is cut depends on the
    // width just given. The empty string takes away the tooltip of an earlier, narrower size.
    setToolTip(label_->isCut() || value_->isCut() ? label_->text() + QStringLiteral(": ") + value_->text()
                                                  : QString());
  }

 private:
  static constexpr int kSpace = 30;
  static constexpr int kNarrowSpace = 8;
  static constexpr int kGap = 12;
  static constexpr int kNarrowGap = 8;
  // The text's one line, measured as its lines are laid out (in fractions of a pixel), rounded up.
  static int natural(const TextBlock* t) {
    return static_cast<int>(std::ceil(QFontMetricsF(t->font()).horizontalAdvance(t->text()))) + 1;
  }
  // The width below which a word would have to be broken, with 2 px of slack. Words are split at
  // spaces alone, so a date or a hyphenated word counts as one. An empty text gives 2.
  static int widestWord(const TextBlock* t) {
    const QFontMetricsF fm(t->font());
    double widest = 0;
    for (const QString& word : t->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
      widest = std::max(widest, fm.horizontalAdvance(word));
    return static_cast<int>(std::ceil(widest)) + 2;
  }
  // The least width at which the text takes at most two lines broken between words.
  static int twoLineWidth(const TextBlock* t) {
    // Starts at the widest word, so that no word is broken, and walks up 2 px at a time, which can
    // end one pixel above the true least. For a single word the start is already past the one-line
    // width (slack of 2 against 1), so the loop is skipped and the one-line width is returned.
    const int full = natural(t);
    for (int w = widestWord(t); w < full; w += 2)
      if (lineCount(t, w) <= 2) return w;
    return full;
  }
  // The lines the text takes at a width, however many.
  static int lineCount(const TextBlock* t, int width) {
    // Lays the text out as Qt would and counts the lines. The wrap mode may break inside a word
    // when it does not fit, so the count is meaningful as a between-words result just for widths
    // from widestWord() up, which is how twoLineWidth() calls it.
    QTextLayout layout(t->text(), t->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width decides how much text this line takes, so it must be set before the next
      // createLine(), which goes on where this line ends and returns an invalid line once the text
      // is used up.
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
    return lines;
  }
  TextBlock* label_;
  TextBlock* value_;
};

}  // namespace

QWidget* KavelInfoChart::tableItem(const QString& name, const QString& value, int /*size*/) const {
  return new InfoItem(name, value);
}

// Two columns of three rows. The left one always has start, finish and delay; the right one has
// two durations, and its third place is either the "disabled" row or a stretch. With recording
// enabled, the settings follow in a block of their own below, so they appear in one of the two
// places and not in both.
QWidget* KavelInfoChart::testSection(const KavelTestModel& test) const {
  const auto& texts = t().views.kavelInfoChart;
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 0, 0, 10);
  const QString pattern = QStringLiteral("HH:mm:ss dd/MM/yyyy");
  auto* block = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(tableItem(texts.testStarted, dateTime(test.createdAt, pattern)));
  // createdAt counts milliseconds and duration microseconds, hence the division: a test of 90 s
  // holds 90,000,000 µs and adds 90,000 ms to the start.
  left->addWidget(
      tableItem(texts.testFinished, dateTime(test.createdAt + test.duration.count() / 1000, pattern)));
  left->addWidget(tableItem(texts.testDelay, hours(test.delay)));
  auto* right = new QVBoxLayout;
  right->addWidget(tableItem(texts.configuredDuration, hours(test.expectedDuration)));
  right->addWidget(tableItem(texts.realDuration, hours(test.duration)));
  if (!test.recordSettings.isRecordEnabled) {
    right->addWidget(tableItem(texts.audioRecordingSettings, texts.disabled));
  } else {
    right->addStretch();
  }
  block->addLayout(left, 1);
  block->addLayout(right, 1);
  column->addLayout(block);
  column->addSpacing(20);
  if (test.recordSettings.isRecordEnabled) {
    auto* rec = new QHBoxLayout;
    auto* l2 = new QVBoxLayout;
    l2->addWidget(tableItem(texts.audioRecordingSettings, texts.enabled));
    l2->addWidget(
        tableItem(texts.recordThreshold,
                  texts.recordThresholdValue({.value = static_cast<int>(test.recordSettings.threshold)})));
    auto* r2 = new QVBoxLayout;
    r2->addWidget(tableItem(texts.timeWeighting, test.recordSettings.timeWeight.title()));
    r2->addWidget(tableItem(texts.frequencyWeighting, test.recordSettings.frequencyWeight.title()));
    rec->addLayout(l2, 1);
    rec->addLayout(r2, 1);
    column->addLayout(rec);
  }
  return w;
}

// Builds a tab bar over a stack of pages. The page callback runs right here and is not kept, so
// callers may capture their locals by reference. A tab and its page must be added together and in
// the same order, because the bar's index is used directly as the stack's index; with the mic
// switched off, mire has index 0 in both.
QWidget* KavelInfoChart::channelTabs(const KavelChartSettingsModel& settings, int height,
                                     const std::function<QWidget*(ActiveChannelEnum)>& page,
                                     bool micOnly) const {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QTabBar;
  bar->setDrawBase(false);
  bar->setExpanding(false);
  bar->setStyleSheet(QStringLiteral(
      "QTabBar::tab { color: white; font-size: 14px; width: 74px; height: 36px; background: transparent; }"
      "QTabBar::tab:selected { font-size: 16px; border-bottom: 2px solid #EB6E2A; }"));
  auto* pages = new QStackedWidget;
  if (settings.isMicActivated) {
    bar->addTab(t().views.kavelInfoChart.mic);
    pages->addWidget(page(ActiveChannelEnum::mic));
  }
  // micOnly is for the audio log, whose table does not depend on the channel; a mire tab would
  // repeat the same records.
  if (settings.isMireActivated && !micOnly) {
    bar->addTab(t().views.kavelInfoChart.mire);
    pages->addWidget(page(ActiveChannelEnum::mire));
  }
  // Connected after the tabs are in, so the signal from adding the first tab is missed; that does
  // no harm, as the stack shows its first page by itself. With the stack as receiver, the
  // connection ends when it is deleted.
  QObject::connect(bar, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);
  column->addWidget(bar, 0, Qt::AlignLeft);
  // Callers estimate the height from the number of entries, and the cap keeps a long log from
  // stretching the tab: 3 audio records ask for 230 and get it, 8 ask for 530 and get 500, and the
  // table scrolls inside.
  pages->setFixedHeight(std::min(height, 500));
  column->addWidget(pages);
  return w;
}

// Three columns side by side, one for each dosimeter of the channel. A column is a title of 50 and
// six rows of 50, which makes exactly the 350 that build() gives this section; a further row needs
// a larger height there.
QWidget* KavelInfoChart::dosimeterPage(const KavelTestModel& test, ActiveChannelEnum channel) const {
  const auto& texts = t().views.kavelInfoChart;
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  for (int n = 0; n < 3; ++n) {
    // Relies on the order of the enum: mic dosimeters have the values 0 to 2 and mire ones 3 to 5,
    // so the second mire dosimeter (n = 1) is 4. The title still counts from 1 to 3 within the
    // channel. peakPage() uses the same arithmetic.
    const D d = static_cast<D::Value>((channel == ActiveChannelEnum::mic ? 0 : 3) + n);
    const KavelStandardModel& s = test.generalInfo.dosimeter(d).standard;
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    auto* title = new Framed(true);
    title->setFixedHeight(50);
    auto* tl = new QHBoxLayout(title);
    auto* text = elidedLabel(texts.dosimeterTableTitle({.value = n + 1, .standard = s.name}), 14, Qt::white,
                             QFont::Medium);
    text->setAlignment(Qt::AlignCenter);
    tl->addWidget(text);
    col->addWidget(title);
    col->addWidget(tableItem(texts.frequencyWeighting, s.frequencyWeight.title()));
    col->addWidget(tableItem(texts.timeWeighting, s.timeWeight.title()));
    col->addWidget(tableItem(texts.thresholdLevel, texts.thresholdLevelValue({.value = s.threshold})));
    col->addWidget(tableItem(texts.criterionLevel, texts.criterionLevelValue({.value = s.criterion})));
    col->addWidget(tableItem(texts.exchangeRate, texts.exchangeRateValue({.value = s.doublingRate})));
    col->addWidget(tableItem(texts.peakThreshold, texts.exchangeRateValue({.value = s.peakThreshold})));
    col->addStretch();
    row->addLayout(col, 1);
  }
  return w;
}

// Two columns of two rows, 100 px high, which fits the 110 set in build().
QWidget* KavelInfoChart::calibrationPage(const KavelTestModel& test, ActiveChannelEnum channel) const {
  const auto& texts = t().views.kavelInfoChart;
  const KavelTestCalibrationModel& c =
      channel == ActiveChannelEnum::mic ? test.generalInfo.micCalibration : test.generalInfo.mireCalibration;
  const QString pattern = QStringLiteral("HH:mm dd/MM/yyyy");
  // The flag decides, not the timestamp: without a calibration the time is not looked at and the
  // text says so. Both calibrations show the same reference, since the model holds one for the
  // pair.
  const auto when = [&](bool done, std::int64_t at) {
    return done ? texts.calibrationReference(
                      {.reference = c.reference.title(), .preCalibratedAt = dateTime(at, pattern)})
                : texts.notPerformed;
  };
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  left->addWidget(tableItem(texts.preCalibration, when(c.isPreCalibrated, c.preCalibratedAt), 8));
  left->addWidget(tableItem(texts.posCalibration, when(c.isPosCalibrated, c.posCalibratedAt), 8));
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addWidget(
      tableItem(texts.offset, texts.offsetValue({.value = QString::number(c.offset, 'f', 2)}), 8));
  right->addWidget(tableItem(texts.reference, c.reference.title(), 8));
  row->addLayout(left, 2);
  row->addLayout(right, 2);
  // On a wide window a fifth of the width (1 of 2 + 2 + 1 parts) stays empty at the right; a small
  // window gives it to the values.
  if (!isSmallWindow_) row->addStretch(1);
  return w;
}

namespace {

// A table cell takes exactly its weight's share of the row, whatever its content asks for, so the
// cells of every row stand under their titles. The gap between cells is inside each cell.
QWidget* tableCell(QWidget* content) {
  // Widgets that can't grow are wrapped, because a fixed width would leave the cell narrower than
  // its share and shift the columns after it.
  QWidget* cell = content;
  if (content->maximumWidth() < QWIDGETSIZE_MAX ||
      content->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
    // A button of fixed size keeps its size at the left of its share.
    cell = new QWidget;
    auto* box = new QHBoxLayout(cell);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(content);
    box->addStretch();
  }
  QSizePolicy policy = cell->sizePolicy();
  // With Ignored the layout disregards the size hint and goes by the stretch factor. A minimum
  // width set on the cell still counts, and table() uses this to protect the titles.
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  cell->setSizePolicy(policy);
  return cell;
}

constexpr int kTableTextGap = 8;

// A cell's text wraps onto a second line before it is cut.
QWidget* tableText(const QString& text, QColor color) {
  auto* l = new TextBlock({.text = text,
                           .style = {.pixelSize = 14, .color = color, .weight = QFont::Light},
                           .maxLines = 2,
                           .alignment = Qt::AlignLeft | Qt::AlignVCenter});
  l->setContentsMargins(0, 0, kTableTextGap, 0);
  return tableCell(l);
}

// The width a title needs so that it wraps only between its words, never inside one.
int titleWordWidth(const QString& title) {
  // The font must match the one in tableText(), 14 px and light, or the measured word is not the
  // one drawn. The sum takes in the gap inside the cell and one pixel of slack.
  QFont f;
  f.setPixelSize(14);
  f.setWeight(QFont::Light);
  return widestWordWidth(QFontMetrics(f), title) + 1 + kTableTextGap;
}

}  // namespace

// Titles and rows are separate layouts, so the columns line up just because both use the same left
// margin, no spacing, the same minimum widths and matching stretch factors. The action widgets
// pass to the rows; a null one is replaced by an empty widget so that the row keeps its last cell.
// A row has fewer values than there are titles, the rest being covered by the action cell.
QWidget* KavelInfoChart::table(const QStringList& headers,
                               const std::vector<std::pair<QStringList, QWidget*>>& rows, int actionWeight,
                               bool scrolls) const {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* head = new Framed(true);
  auto* hr = new QHBoxLayout(head);
  hr->setContentsMargins(30, 10, 0, 10);
  hr->setSpacing(0);
  // A narrow column keeps room for its title's longest word; the cells under it keep the same width, so
  // that every row still stands under the titles.
  std::vector<int> least;
  for (int i = 0; i < headers.size(); ++i) {
    least.push_back(titleWordWidth(headers[i]));
    QWidget* cell = tableText(headers[i], Qt::white);
    cell->setMinimumWidth(least.back());
    // The last title weighs 3 and the others 5, so actionWeight has to equal the sum of the titles
    // above the action cell: 3 with one title left, as in the audio log, or 5 + 3 = 8 with two, as
    // in the cut log. Any other number moves the cells off their titles.
    hr->addWidget(cell, i == headers.size() - 1 ? 3 : 5);
  }
  column->addWidget(head);
  for (const auto& [values, action] : rows) {
    auto* r = new Framed(false);
    r->setFixedHeight(54);
    auto* rr = new QHBoxLayout(r);
    rr->setContentsMargins(30, 0, 0, 0);
    rr->setSpacing(0);
    for (int i = 0; i < values.size(); ++i) {
      QWidget* cell = tableText(values[i], kLightGrey);
      // The check lets a row hold more values than there are titles; such a cell simply has no
      // minimum.
      if (i < static_cast<int>(least.size())) cell->setMinimumWidth(least[static_cast<std::size_t>(i)]);
      rr->addWidget(cell, 5);
    }
    QWidget* actions = tableCell(action ? action : new QWidget);
    // The action cell stands under every title left after the values (the cut log's two).
    int actionLeast = 0;
    // Adds up the least widths of the titles the action cell covers. With the cut log's three
    // values and five titles, these are numbers 3 and 4. Without the sum, a narrow table would
    // shrink the action cell more than its titles and the rows would drift.
    for (std::size_t i = static_cast<std::size_t>(values.size()); i < least.size(); ++i)
      actionLeast += least[i];
    actions->setMinimumWidth(std::max(actionLeast, actions->minimumWidth()));
    rr->addWidget(actions, actionWeight);
    column->addWidget(r);
  }
  column->addStretch();
  if (!scrolls) return w;
  // The rows scroll inside the section's box of fixed height; squeezed into it they would lose their
  // title row and their actions.
  auto* scroll = new QScrollArea;
  // The table follows the width of the scroll area, so the columns still share the whole width,
  // and scrolling starts once the rows are higher than the box.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(w);
  return scroll;
}

// The time is copied into the handler, so a press does not read the event it came from. The
// guarded pointer lets the handler do nothing if the tab is gone.
QWidget* KavelInfoChart::seeButton(std::chrono::microseconds time) {
  QPointer<KavelInfoChart> self(this);
  return new CustomHoverIconButton({.icon = QStringLiteral("see"),
                                    .tooltip = t().views.kavelInfoChart.tooltipChart,
                                    .onTap =
                                        [self, time] {
                                          if (self) self->cubit_->handleGoToChartPosition(time);
                                        },
                                    .size = 64,
                                    .forceSize = 26,
                                    .iconPadding = {4, 4, 4, 4},
                                    .borderRadius = 4});
}

// The rows are made from the records in their stored order. The handlers copy title and path, as
// the test they are read from belongs to a state that may have been replaced by the time of the
// press.
QWidget* KavelInfoChart::audioTable(const KavelTestModel& test) {
  const auto& texts = t().views.kavelInfoChart;
  const auto& records = test.generalInfo.records;
  if (records.empty()) return noContent(texts.warningAudio);
  std::vector<std::pair<QStringList, QWidget*>> rows;
  for (const auto& r : records) {
    auto* actions = new QWidget;
    auto* ar = new QHBoxLayout(actions);
    ar->setContentsMargins(0, 0, 0, 0);
    const QString title = texts.audioId({.id = static_cast<qint64>(r.id)});
    // A record without a path still gets its listen button; the player is then handed an empty
    // path.
    const QString path = r.path.value_or(QString());
    QPointer<KavelInfoChart> self(this);
    ar->addWidget(new CustomHoverIconButton(
        {.icon = QStringLiteral("listen"),
         .tooltip = texts.listenRecording,
         .onTap =
             [self, title, path] {
               if (!self) return;
               // One more floating player per press; each closes on its own.
               auto* holder = new QPointer<framework::OverlayEntry>;
               auto* player = new CustomSoundPlayer(
                   [holder] {
                     // The entry is deleted later rather than at once, because this callback comes
                     // from the player the entry is showing. The QPointer is null if the entry has
                     // already gone.
                     if (*holder) (*holder)->deleteLater();
                     delete holder;
                   },
                   path, title);
               *holder =
                   new framework::OverlayEntry(self, player, [](const QSize& window, const QSize& hint) {
                     // Bottom right, 60 px from the side and 50 from the bottom: in a window of
                     // 1280 x 720 a player of 400 x 80 has its corner at (820, 590). Players
                     // opened one after another lie at the same place.
                     return QRect(
                         QPoint(window.width() - hint.width() - 60, window.height() - hint.height() - 50),
                         hint);
                   });
             },
         .size = 64,
         .forceSize = 26,
         .iconPadding = {4, 4, 4, 4},
         .borderRadius = 4}));
    ar->addWidget(seeButton(r.time));
    ar->addStretch();
    rows.push_back({{title, texts.peakAudio({.value = QString::number(r.peak, 'f', 2)}), hours(r.time),
                     hours(r.duration)},
                    actions});
  }
  return table({texts.name, texts.value, texts.time, texts.duration, texts.actions}, rows);
}

// A second row of tabs inside the channel's page, one for each dosimeter that the settings show. A
// test without any peak gives every tab the general warning; a test with peaks of other dosimeters
// alone gives this tab the shorter text.
QWidget* KavelInfoChart::peakPage(const KavelTestModel& test, const KavelChartSettingsModel& settings,
                                  ActiveChannelEnum channel) {
  const auto& texts = t().views.kavelInfoChart;
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QTabBar;
  bar->setDrawBase(false);
  bar->setStyleSheet(QStringLiteral(
      "QTabBar::tab { color: white; font-size: 14px; width: 120px; height: 36px; background: transparent; }"
      "QTabBar::tab:selected { font-size: 16px; border-bottom: 2px solid #EB6E2A; }"));
  auto* pages = new QStackedWidget;
  for (int n = 0; n < 3; ++n) {
    const D d = static_cast<D::Value>((channel == ActiveChannelEnum::mic ? 0 : 3) + n);
    // Skips the tab together with its page, so that the indices of bar and stack stay in step. The
    // label keeps the dosimeter's own number: with the first one hidden, the tabs read 2 and 3.
    if (!settings.show(d)) continue;
    bar->addTab(texts.dosimeter({.number = n + 1}));
    QWidget* page = nullptr;
    if (test.generalInfo.peaks.empty()) {
      page = noContent(texts.warningPeak);
    } else {
      std::vector<std::pair<QStringList, QWidget*>> rows;
      int number = 0;
      for (const auto& e : test.generalInfo.peaks) {
        // The number goes up for matching events alone, so each dosimeter's peaks are counted from
        // 1 without gaps, whatever lies between them in the shared list.
        if (e.dosimeter != d) continue;
        rows.push_back(
            {{texts.peakId({.id = ++number}), QString::number(e.peak, 'f', 2) + QStringLiteral(" dB"),
              hours(e.time), hours(e.duration), QStringLiteral("0")},
             seeButton(e.time)});
      }
      page = rows.empty() ? noContent(QStringLiteral("No peak found."))
                          : table({texts.name, texts.value, texts.time, texts.duration, texts.peakRegisters,
                                   texts.actions},
                                  rows);
    }
    pages->addWidget(page);
  }
  QObject::connect(bar, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);
  column->addWidget(bar, 0, Qt::AlignLeft);
  column->addWidget(pages, 1);
  return w;
}

// Lists the overloads stored under the channel's first dosimeter, numbered from 1 within the
// channel; events of the other dosimeters are passed over.
QWidget* KavelInfoChart::overloadPage(const KavelTestModel& test, ActiveChannelEnum channel) {
  const auto& texts = t().views.kavelInfoChart;
  const auto& events = test.generalInfo.overloads;
  if (events.empty()) return noContent(texts.warningOverload);
  const D which = channel == ActiveChannelEnum::mic ? D::micOne : D::mireOne;
  std::vector<std::pair<QStringList, QWidget*>> rows;
  int number = 0;
  for (const auto& e : events) {
    if (e.dosimeter != which) continue;
    rows.push_back(
        {{texts.overloadId({.id = ++number}), hours(e.time), hours(e.duration)}, seeButton(e.time)});
  }
  return table({texts.name, texts.time, texts.duration, texts.actions}, rows);
}

// The index is looked up in the cubit's modified test data, while the buttons were numbered from
// the state's test, so the range check guards against a list that has become shorter. The modified
// data itself must exist, as it is dereferenced before that check.
void KavelInfoChart::openNote(int index) {
  auto& cuts = cubit_->modifiedTestData()->generalInfo.cuts;
  if (index < 0 || index >= static_cast<int>(cuts.size())) return;
  auto* box = CustomAlertBox::open(new CustomNoteModal(cuts[static_cast<std::size_t>(index)].note),
                                   QColor(0x28, 0x27, 0x27));
  QPointer<KavelInfoChart> self(this);
  const std::shared_ptr<KavelChartCubit> cubit = cubit_;
  // finished comes however the dialog was closed, so a dismissed note also leads to an update and
  // a rebuild. The handler holds its own share of the cubit, and the tab is the receiver, which
  // ends the connection if the tab is destroyed first.
  QObject::connect(box, &QDialog::finished, this, [self, cubit] {
    cubit->setExtraInfoUpdate();
    // The rebuild replaces the widgets of this tab, so it waits until the dialog's signal has been
    // handled. The tab may be gone by then, hence the second check of the pointer.
    quorvel::Scheduler::instance().singleShot(0, [self] {
      if (self) self->rebuild();
    });
  });
}

// Three values and five titles: the action cell holds both the dose reduction and the note button,
// and so spans the last two titles.
QWidget* KavelInfoChart::cutTable(const KavelTestModel& test) {
  const auto& texts = t().views.kavelInfoChart;
  const auto& cuts = test.generalInfo.cuts;
  if (cuts.empty()) return noContent(texts.editWarning);
  std::vector<std::pair<QStringList, QWidget*>> rows;
  for (int i = 0; i < static_cast<int>(cuts.size()); ++i) {
    const auto& c = cuts[static_cast<std::size_t>(i)];
    auto* actions = new QWidget;
    auto* ar = new QHBoxLayout(actions);
    ar->setContentsMargins(8, 8, 8, 8);
    ar->addWidget(new CustomKavelEditLogDoseTooltip(c));
    ar->addStretch(2);
    const bool hasNote = !c.note.description.isEmpty();
    // The button remembers the position of the cut, not the cut itself, so openNote() reads the
    // note as it is at the press. Whether the description is empty picks the icon and tooltip,
    // which is why the table is built again after a note is closed.
    auto* note =
        new CustomHoverIconButton({.icon = hasNote ? QStringLiteral("note") : QStringLiteral("addNote"),
                                   .tooltip = hasNote ? texts.note : texts.addNote,
                                   .onTap = [this, i] { openNote(i); },
                                   .size = 64,
                                   .forceSize = 26,
                                   .iconPadding = {4, 4, 4, 4},
                                   .borderRadius = 4});
    note->setObjectName(QStringLiteral("note%1").arg(i));
    ar->addWidget(note);
    ar->addStretch(1);
    rows.push_back(
        {{texts.cutSection({.id = static_cast<qint64>(c.id)}), hours(c.start), hours(c.end)}, actions});
  }
  // Weight 8 is the sum of the last two titles, 5 + 3. No inner scrolling is needed, as this table
  // stands directly in the tab's scrolling column and not in a box of fixed height.
  return table({texts.name, texts.start, texts.end, texts.doseReduction, texts.actions}, rows, 8, false);
}

// Throws away the old widgets and makes new ones, so the selected tabs and the scroll position
// start afresh. The window's width is read here, before the sections that depend on it; a resize
// alone changes nothing until the next build.
void KavelInfoChart::build(const KavelChartState& s) {
  isSmallWindow_ = window()->width() < 1440;
  clearLayout(content_);
  auto* box = static_cast<QVBoxLayout*>(content_->layout());
  if (showsLoading(s)) {
    box->addWidget(loadingVeil());
    return;
  }
  // Everything below dereferences the test and the chart settings, so this return must stay ahead
  // of the sections. Loading is handled before it, so that a state still without a test shows the
  // veil and not the empty message.
  if (s.status == KavelChartStatus::noData || s.status == KavelChartStatus::failed || !s.test ||
      !s.chartSettings) {
    auto* m = label(t().views.kavelInfoChart.emptyData, 18, kGrey);
    m->setAlignment(Qt::AlignCenter);
    box->addWidget(m);
    return;
  }
  const KavelTestModel& test = *s.test;
  const KavelChartSettingsModel& settings = *s.chartSettings;
  const auto& texts = t().views.kavelInfoChart;
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(40, 30, 40, 30);
  column->setSpacing(0);
  column->addWidget(sectionHeader(texts.testInformation));
  column->addWidget(testSection(test));
  column->addWidget(sectionHeader(texts.dosimeterInformation));
  column->addWidget(channelTabs(settings, 350, [&](ActiveChannelEnum c) { return dosimeterPage(test, c); }));
  column->addWidget(sectionHeader(texts.calibrationInformation));
  column->addWidget(
      channelTabs(settings, 110, [&](ActiveChannelEnum c) { return calibrationPage(test, c); }));
  column->addWidget(sectionHeader(texts.audioRecordsLogs));
  column->addWidget(channelTabs(
      settings, static_cast<int>(test.generalInfo.records.size()) * 60 + 50,
      [&](ActiveChannelEnum) { return audioTable(test); }, true));
  column->addWidget(sectionHeader(texts.peaksLog));
  // Assumes the peaks are spread evenly over three dosimeters: 6 peaks ask for 6 / 3 * 60 + 90 =
  // 210. A dosimeter with more than its third scrolls inside its table. The extra over the audio
  // log leaves room for the inner tab bar.
  column->addWidget(channelTabs(settings, static_cast<int>(test.generalInfo.peaks.size() / 3.0 * 60 + 90),
                                [&](ActiveChannelEnum c) { return peakPage(test, settings, c); }));
  column->addWidget(sectionHeader(texts.overloadsLog));
  column->addWidget(channelTabs(settings,
                                static_cast<int>(test.generalInfo.overloads.size() / 3.0 * 60 + 120),
                                [&](ActiveChannelEnum c) { return overloadPage(test, c); }));
  column->addWidget(sectionHeader(texts.editLog));
  column->addWidget(cutTable(test));
  column->addStretch();
  scroll->setWidget(inner);
  box->addWidget(scroll);
}
