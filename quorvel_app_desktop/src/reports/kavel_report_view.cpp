/*
 * Turns each state published by the cubit into a read-only summary page of a report, with buttons
 * for editing, exporting and starting the PDF run. The page has two levels: rebuildOuter swaps
 * loading, failure and content views, and rebuildContent refills the scrolled content, throwing
 * the old widgets away rather than updating them. Whatever must outlive a refill, such as the
 * export strip, the exporting flag and the chart panel, is therefore held by the page itself.
 * Sections are rows of fixed-height tiles that share their width between label and value. When a
 * PDF run reaches the processed status, the page also sets off the chart captures.
 */
#include "reports/kavel_report_view.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "quorvel_async/scheduler.h"
#include "reports/helpers/busy_cursor.h"
#include "reports/kavel_report_edit_alert.h"
#include "reports/kavel_reports_cubit.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/elided_label.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/helpers/text_width.h"

namespace {

// One factory for the whole program, created on first use and empty until setChartPanelFactory
// fills it. rebuildContent tests it for emptiness before calling it.
KavelReportView::ChartPanelFactory& panelFactory() {
  static KavelReportView::ChartPanelFactory factory;
  return factory;
}

// A label and its value on one dark tile. The label is never cut: it keeps its width while the value
// has a fair share of the rest, and wraps onto a second line where it does not. The value takes what is
// left and ends in an ellipsis there, with the whole value in its tooltip.
class ReportSummaryTile : public QWidget {
 public:
  // All in pixels: kPad is kept free at the left and right edges, and kGap lies between label and
  // value.
  static constexpr int kHeight = 48;
  static constexpr int kPad = 9;
  static constexpr int kGap = 12;

  ReportSummaryTile(const QString& label, const QString& value, bool isTitle) {
    setFixedHeight(kHeight);
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the tile's colour and border would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(isTitle ? QStringLiteral("background: #161616; border: 1px solid #3E3E3E;")
                          : QStringLiteral("background: #282727; border: 1px solid #3E3E3E;"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("tileLabel"));
    // Keeps text that looks like markup from being rendered as rich text, and lets the width
    // measuring below work on the characters that are shown.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setText(label);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The tile's own style sheet has no selector, so it reaches its children too; the border and
    // background are switched off here or the label would get a frame of its own.
    label_->setStyleSheet(QStringLiteral("border: none; background: transparent; color: #D2D2D2;"));
    label_->setVisible(!label.isEmpty());
    value_ = new ElidedLabel(value, this);
    value_->setObjectName(QStringLiteral("tileValue"));
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_->setStyleSheet(QStringLiteral("border: none; background: transparent; color: #828282;"));
    value_->setVisible(!value.isEmpty());
  }

  QSize sizeHint() const override {
    // The width at which both texts stand uncut on one line. With a label of 100 and a value of 50
    // that is 18 + 100 + 12 + 50 = 180; without a value the gap goes too and 118 is left.
    return {2 * kPad + natural(label_) + (value_->fullText().isEmpty() ? 0 : kGap + natural(value_)),
            kHeight};
  }
  QSize minimumSizeHint() const override { return {2 * kPad + twoLineWidth() + kGap, kHeight}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // What label and value can share. A 330 wide tile has 330 - 18 - 12 = 300; the gap is taken
    // off even when there is no value, and a very narrow tile gives 0 rather than a negative
    // width.
    const int room = std::max(0, width() - 2 * kPad - kGap);
    const int wanted = natural(label_);
    const int valueWants = value_->fullText().isEmpty() ? 0 : natural(value_);
    // With a room of 300, a label wanting 250 and a value wanting 200, the 50 left over is less
    // than the value's share of 120, so the label drops to 180, or to its two-line width if that
    // is larger. Had the value wanted only 40, the label would have kept its 250.
    int labelWidth = wanted;
    // The value keeps at least two fifths of the room (or less when it needs less).
    if (room - wanted < std::min(valueWants, room * 2 / 5))
      labelWidth = std::max(room * 3 / 5, twoLineWidth());
    // The two-line width can exceed the room in a narrow tile, so the label is capped again, both
    // by the room and by the width it needs on one line.
    labelWidth = std::min({labelWidth, wanted, room});
    label_->setGeometry(kPad, 0, labelWidth, height());
    const int valueLeft = kPad + labelWidth + kGap;
    // The value gets the remainder: in the 330 wide tile with a label of 180 it starts at 201 and
    // is 120 wide.
    value_->setGeometry(valueLeft, 0, std::max(0, width() - kPad - valueLeft), height());
  }

 private:
  // The width without wrapping: the widest of the lines set by line breaks in the text. The extra
  // pixel is slack, so that a text given exactly this width still fits.
  static int natural(const QLabel* l) {
    int widest = 0;
    for (const QString& line : l->text().split(QLatin1Char('\n')))
      widest = std::max(widest, l->fontMetrics().horizontalAdvance(line));
    return widest + 1;
  }
  // Measures the full text, not what is currently displayed, so a value that is already shortened
  // still asks for its whole width.
  static int natural(const ElidedLabel* l) { return l->fontMetrics().horizontalAdvance(l->fullText()) + 1; }
  // The least width at which the label still fits the tile's height in at most two lines.
  int twoLineWidth() const {
    const int full = natural(label_);
    // Two lines plus 2 pixels of slack, but never more than the tile: a line spacing of 16 gives
    // 34, while a spacing of 25 would give 52 and is held to 48.
    const int limit = std::min(kHeight, 2 * label_->fontMetrics().lineSpacing() + 2);
    // A word is never broken: the label is at least as wide as its widest word.
    const int widestWord = widestWordWidth(label_->fontMetrics(), label_->text()) + 1;
    // The minimum keeps the lower end of the search range from passing its upper end.
    return leastWidthWithin(*label_, std::min(widestWord, full), full, limit);
  }

  QLabel* label_;
  ElidedLabel* value_;
};

QWidget* tile(const QString& label, const QString& value, bool isTitle = false) {
  return new ReportSummaryTile(label, value, isTitle);
}

// Both halves have the same stretch, so the columns line up from row to row. Without a right tile
// an empty widget holds that half, or the left tile would spread over the whole row.
QHBoxLayout* tileRow(QWidget* left, QWidget* right = nullptr) {
  auto* h = new QHBoxLayout;
  h->setSpacing(0);
  h->addWidget(left, 1);
  h->addWidget(right ? right : new QWidget, 1);
  return h;
}

QLabel* sectionHeader(const QString& text) {
  auto* l = new QLabel(text);
  l->setStyleSheet(QStringLiteral("color: #D2D2D2; font-size: 16px; font-weight: 500; margin-top: 24px;"));
  return l;
}

QString utc(std::int64_t ms, const QString& format) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(ms, format, true);
}

}  // namespace

// The factory is read only when a panel is about to be made, so a change does not touch a panel
// that already exists. An empty function brings back the run without a panel.
void KavelReportView::setChartPanelFactory(ChartPanelFactory factory) { panelFactory() = std::move(factory); }

KavelReportView::KavelReportView(KavelReportsCubit& cubit, QWidget* parent)
    : QWidget(parent), cubit_(cubit), holderAlive_(&cubit) {
  // The page's content is rebuilt with the holder's states; the export strip under it is not.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* body = new QWidget(this);
  outer_ = new QVBoxLayout(body);
  root->addWidget(body, 1);
  buildExportStrip(root);
  // These flags are set and init() is called before the page listens; what init() leaves behind is
  // drawn by the explicit rebuildOuter at the end of the constructor.
  cubit_._isNewReport = false;
  cubit_._isInstantChart = false;
  cubit_.init();
  cubit_.listen(this, [this](const KavelReportsState& s) {
    // Only the step out of loading rebuilds the whole body. In other cases just the content is
    // refilled, if there is any, so a page already showing its report stays up when the status
    // goes back to loading.
    const bool wasLoading = previousStatus_ == static_cast<int>(KavelReportCubitStatusEnum::loading);
    if (wasLoading && s.status != KavelReportCubitStatusEnum::loading) {
      rebuildOuter(s);
    } else if (content_) {
      rebuildContent(s);
    }
    previousStatus_ = static_cast<int>(s.status);
  });
  rebuildOuter(cubit_.state());
  previousStatus_ = static_cast<int>(cubit_.state().status);
}

void KavelReportView::buildExportStrip(QVBoxLayout* root) {
  exportStrip_ = new QWidget(this);
  exportStrip_->setObjectName(QStringLiteral("exportStrip"));
  auto* row = new QHBoxLayout(exportStrip_);
  row->setContentsMargins(12, 6, 12, 6);
  exportText_ = new QLabel(exportStrip_);
  exportText_->setStyleSheet(QStringLiteral("color: #D2D2D2;"));
  exportText_->setTextFormat(Qt::PlainText);
  exportBar_ = new QProgressBar(exportStrip_);
  exportBar_->setObjectName(QStringLiteral("exportProgress"));
  exportBar_->setRange(0, 100);
  exportBar_->setTextVisible(true);
  row->addWidget(exportText_, 1);
  row->addWidget(exportBar_, 1);
  root->addWidget(exportStrip_);
  exportStrip_->hide();
  RawDataIsolateService* exporter = RawDataIsolateService::instance();
  // Without an exporter there is nothing to follow, and the strip simply stays hidden.
  if (!exporter) return;
  exportProgress_ =
      exporter->progress().listen([this](const ExportProgressModel& e) { showExportProgress(e); });
}

// While the worker writes, the strip shows the file and how far it has come; the Export button waits.
// The end is told by the exporter's own message (the file's place or the failure).
void KavelReportView::showExportProgress(const ExportProgressModel& e) {
  // Kept in a member as well as on the button: a state arriving during an export builds a new
  // header, and its Export button takes the enabled state from here.
  exporting_ = !e.finished;
  if (exportButton_) exportButton_->setEnabled(!exporting_);
  if (e.finished) {
    exportStrip_->hide();
    return;
  }
  const QString file = QFileInfo(e.path).fileName();
  // Rounds to the nearest whole percent for the bar's range of 0 to 100: 0.374 becomes 37.9 and is
  // cut to 37, 0.376 becomes 38.1 and gives 38.
  const int percent = static_cast<int>(e.fraction * 100 + 0.5);
  exportText_->setText(t().views.kavelReport.warningPdf + QLatin1Char(' ') + file);
  exportText_->setToolTip(QDir::toNativeSeparators(e.path));
  exportBar_->setValue(percent);
  exportStrip_->show();
}

// cubit_ is a plain reference and cannot tell that its object has gone, so the QPointer beside it
// has to be asked before the cubit is used here.
KavelReportView::~KavelReportView() {
  // Leaving the page throws away any unsaved change of the report (unless the module went first).
  // The state that emits must not rebuild this page while it (and maybe its window) is being torn down.
  if (!holderAlive_) return;
  QObject::disconnect(&cubit_, nullptr, this, nullptr);
  cubit_.clearData();
}

void KavelReportView::rebuildOuter(const KavelReportsState& state) {
  while (QLayoutItem* item = outer_->takeAt(0)) {
    if (item->widget()) {
      item->widget()->hide();  // gone at once even though its deletion waits for the loop
      item->widget()->deleteLater();
    }
    delete item;
  }
  // These point into widgets now waiting for deletion. They must be null before the early returns
  // below, because the listener and applyRightMargin take a null as "no content on the page".
  // exportButton_ needs no reset, as a QPointer clears itself.
  content_ = nullptr;
  contentLayout_ = nullptr;
  pdfButton_ = nullptr;
  if (state.status == KavelReportCubitStatusEnum::loading) {
    outer_->addWidget(new CustomAppLoading);
    return;
  }
  // content_ stays null here, so later states draw nothing until the status has passed through
  // loading again.
  if (state.status == KavelReportCubitStatusEnum::failed) {
    auto* message = new QLabel(t().views.kavelReport.emptyData);
    message->setAlignment(Qt::AlignCenter);
    outer_->addWidget(message);
    return;
  }
  auto* scroll = new QScrollArea;
  // The content follows the width of the scroll area, which is what lets the right margin decide
  // how wide the sections are.
  scroll->setWidgetResizable(true);
  content_ = new QWidget;
  contentLayout_ = new QVBoxLayout(content_);
  scroll->setWidget(content_);
  outer_->addWidget(scroll);
  rebuildContent(state);
}

// From a 1440 px wide window on, the sections keep to the left of the page; the margin follows the page's
// width, not the one it had when the content was built.
void KavelReportView::applyRightMargin() {
  if (!contentLayout_) return;
  const bool small = window() && window()->width() < 1440;
  // In a large window 6/16 of the page stays empty: a page 1600 wide gets a margin of 600. In a
  // small one the sections use the full width.
  contentLayout_->setContentsMargins(0, 0, small ? 0 : width() * 6 / 16, 0);
}

void KavelReportView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyRightMargin();
}

void KavelReportView::rebuildContent(const KavelReportsState& state) {
  while (QLayoutItem* item = contentLayout_->takeAt(0)) {
    if (item->widget()) {
      item->widget()->hide();  // gone at once even though its deletion waits for the loop
      item->widget()->deleteLater();
    }
    // The header and the tile rows are nested layouts, whose widgets belong to content_ and not to
    // the layout. Deleting the layout alone would leave them on the page. One level is enough:
    // deeper layouts sit inside tab pages and go with the tab widget.
    if (item->layout()) {
      while (QLayoutItem* inner = item->layout()->takeAt(0)) {
        if (inner->widget()) {
          inner->widget()->hide();
          inner->widget()->deleteLater();
        }
        delete inner;
      }
    }
    delete item;
  }
  // A header built outside the idle chart status has no PDF button, so pdfButton() must not go on
  // returning the old one.
  pdfButton_ = nullptr;
  if (!state.report) return;
  const auto& tx = t().views.kavelReport;
  const KavelReportModel& r = *state.report;
  applyRightMargin();

  auto* header = new QHBoxLayout;
  auto* name = new ElidedLabel(tx.name + QLatin1Char(' ') + r.name);
  name->setObjectName(QStringLiteral("reportName"));
  name->setStyleSheet(QStringLiteral("color: white;"));
  header->addWidget(name, 1);
  header->addWidget(new CustomButton({.title = tx.edit,
                                      .icon = QStringLiteral("edit"),
                                      .width = 80,
                                      .height = 30,
                                      .backgroundColor = QColor(0x28, 0x27, 0x27),
                                      .onTap = [this] { KavelReportEditAlert::open(cubit_); }}));
  auto* exportButton =
      new CustomButton({.title = QStringLiteral("Exportar"),
                        .icon = QStringLiteral("generateReport"),
                        .width = 150,
                        .height = 30,
                        .onTap = [this] {
                          // The format question with its title and text; a choice closes it.
                          CustomAlertBox::open(new CustomReportFileModal(
                              [this] { cubit_.generateFileExtension(ReportFileTypeEnum::csv); },
                              [this] { cubit_.generateFileExtension(ReportFileTypeEnum::excel); }));
                        }});
  exportButton->setObjectName(QStringLiteral("exportButton"));
  // A header built in the middle of an export starts with its button disabled; showExportProgress
  // enables it again at the end.
  exportButton->setEnabled(!exporting_);
  exportButton_ = exportButton;
  header->addWidget(exportButton);
  if (state.chartStatus == KavelProcessChartStatusEnum::idle) {
    auto* pdf = new CustomButton({.title = tx.pdf,
                                  .icon = QStringLiteral("generateReport"),
                                  .width = 150,
                                  .height = 30,
                                  .onTap = [this] {
                                    // The series are computed before the page can show the run.
                                    const BusyCursor busy;
                                    // A state published during this call replaces the header that
                                    // holds this very button. Its deletion is deferred, so the
                                    // button and this lambda are not destroyed while the call is
                                    // still running.
                                    cubit_.handleGenerateReport();
                                  }});
    pdfButton_ = pdf;
    header->addWidget(pdf);
  } else {
    // Takes the button's place for as long as the chart status is not idle, so a second run cannot
    // be started from here.
    auto* busy = new QLabel(tx.warningPdf);
    busy->setFixedSize(152, 32);
    busy->setAlignment(Qt::AlignCenter);
    busy->setStyleSheet(QStringLiteral("background: #8A4A26; color: #D2D2D2; border-radius: 4px;"));
    header->addWidget(busy);
  }
  contentLayout_->addLayout(header);
  auto* note = new QLabel(tx.description);
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color: #828282;"));
  contentLayout_->addWidget(note);

  // Stands in when the state has no test, so the rows below can read their fields without
  // checking. It must live as long as the reference bound to it on the next line.
  const KavelTestModel empty;
  const KavelTestModel& test = state.test ? *state.test : empty;
  const QString full = QStringLiteral("HH:mm:ss dd/MM/yyyy");
  contentLayout_->addWidget(sectionHeader(tx.reportInformation));
  contentLayout_->addLayout(
      tileRow(tile(tx.evaluatedCompany, r.evaluatedCompany),
              tile(tx.date, DateTimeHelper::getDateStringFromTimestamp(r.createdAt, true))));
  contentLayout_->addLayout(
      tileRow(tile(tx.department, r.department), tile(tx.evaluatorCompany, r.evaluatorCompany)));
  contentLayout_->addLayout(tileRow(tile(tx.evaluatedEmployee, r.evaluatedEmployee),
                                    tile(tx.workHours, r.information.workHours + QStringLiteral(" h"))));
  // Start and end are in milliseconds, so the duration's count is divided by 1000 to match: a
  // count of 90,000,000 adds 90,000 ms, and the end lies 90 seconds after the start.
  contentLayout_->addLayout(tileRow(tile(tx.started, utc(test.createdAt, full)),
                                    tile(tx.end, utc(test.createdAt + test.duration.count() / 1000, full))));
  if (r.information.showEvaluator)
    contentLayout_->addLayout(
        tileRow(tile(tx.performedBy, r.evaluatorName), tile(tx.registerNumber, r.evaluatorRegister)));

  if (r.hearingProtection.showHearingProtection) {
    const auto& e = r.hearingProtection.equipment;
    contentLayout_->addWidget(sectionHeader(tx.hearingProtectionInformation));
    contentLayout_->addLayout(tileRow(tile(tx.manufacturer, e.manufacturer), tile(tx.model, e.name)));
    contentLayout_->addLayout(tileRow(tile(tx.ca, e.ca), tile(tx.standard, e.standard)));
  }

  const auto& cal = r.calibration;
  if (cal.showMicInChart || cal.showMireInChart || cal.showLabCalibration) {
    contentLayout_->addWidget(sectionHeader(tx.calibrationInformation));
    if (cal.showLabCalibration)
      contentLayout_->addWidget(
          tile(tx.calibrationDate, utc(test.deviceCalibratedAt, DateTimeHelper::_dateTimeFormat)));
    auto* tabs = new QTabWidget;
    tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // as tall as its tallest page
    // Builds the page of either channel. The microphone passes an empty serial number and gets a
    // blank tile in that place, which keeps the two-column grid intact.
    auto channel = [&](const KavelTestCalibrationModel& c, const QString& serial) {
      auto* page = new QWidget;
      auto* v = new QVBoxLayout(page);
      const QString f = DateTimeHelper::_dateTimeFormat;
      v->addWidget(tile(tx.fieldVerification, QString(), true));
      v->addLayout(
          tileRow(tile(tx.calibrationDateDevice, utc(c.preCalibratedAt, f)),
                  serial.isEmpty() ? tile(QString(), QString()) : tile(tx.mireSerialNumber, serial)));
      // The flags decide, not the timestamps: a time is printed only for a calibration marked as
      // done.
      v->addLayout(
          tileRow(tile(tx.preCalibration, c.isPreCalibrated ? utc(c.preCalibratedAt, f) : tx.notPerformed),
                  tile(tx.posCalibration, c.isPosCalibrated ? utc(c.posCalibratedAt, f) : tx.notPerformed)));
      // The offset is shown with two decimals, 0.456 as "0.46 dB". The reference appears once at
      // least one of the two calibrations was done.
      v->addLayout(tileRow(tile(tx.offset, QString::number(c.offset, 'f', 2) + QStringLiteral(" dB")),
                           c.isPreCalibrated || c.isPosCalibrated ? tile(tx.reference, c.reference.title())
                                                                  : tile(QString(), QString())));
      return page;
    };
    if (cal.showMicInChart) tabs->addTab(channel(test.generalInfo.micCalibration, QString()), tx.mic);
    if (cal.showMireInChart)
      tabs->addTab(channel(test.generalInfo.mireCalibration, r.others.mireSerialNumber), tx.mire);
    contentLayout_->addWidget(tabs);
  }

  const auto& d = r.dosimeter;
  if (d.isMicEnable || d.isMireEnable) {
    contentLayout_->addWidget(sectionHeader(tx.dosimeterInformation));
    auto* tabs = new QTabWidget;
    tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // as tall as its tallest page
    // Builds one channel's page, with a column for each active dosimeter. active must have three
    // entries, as the loop reads exactly that many.
    auto channel = [&](int from, const bool active[3]) {
      auto* page = new QWidget;
      auto* h = new QHBoxLayout(page);
      for (int n = 0; n < 3; ++n) {
        // A skipped dosimeter leaves no hole, and the others keep their numbers: with the first
        // and third active there are two equally wide columns, numbered 1 and 3.
        if (!active[n]) continue;
        // The cast relies on the enum's order, the three mic dosimeters at 0 to 2 and the three
        // mire ones at 3 to 5. The second mire dosimeter is 3 + 1 = 4, yet its title says 2, since
        // n + 1 starts anew in each channel.
        const auto& s =
            test.generalInfo.dosimeter(static_cast<KavelChartDosimetersEnum::Value>(from + n)).standard;
        auto* col = new QVBoxLayout;
        col->addWidget(tile(tx.dosimeterTableTitle({.number = n + 1, .standard = s.name}), QString(), true));
        col->addWidget(tile(tx.standard, s.name));
        col->addWidget(tile(tx.frequencyWeight, s.frequencyWeight.title()));
        col->addWidget(tile(tx.timeWeight, s.timeWeight.title()));
        col->addWidget(tile(tx.threshold, QString::number(s.threshold) + QStringLiteral(" dB")));
        col->addWidget(tile(tx.criterion, QString::number(s.criterion) + QStringLiteral(" dB")));
        col->addWidget(tile(tx.doublingRate, QString::number(s.doublingRate) + QStringLiteral(" dB")));
        col->addWidget(tile(tx.peakThreshold, QString::number(s.peakThreshold) + QStringLiteral(" dB")));
        h->addLayout(col, 1);
      }
      return page;
    };
    const bool mic[3] = {d.isMicOneActive, d.isMicTwoActive, d.isMicThreeActive};
    const bool mire[3] = {d.isMireOneActive, d.isMireTwoActive, d.isMireThreeActive};
    if (d.isMicEnable) tabs->addTab(channel(0, mic), tx.mic);
    if (d.isMireEnable) tabs->addTab(channel(3, mire), tx.mire);
    contentLayout_->addWidget(tabs);
  }
  // Takes up the spare height at the bottom, so the sections stay together at the top.
  contentLayout_->addStretch();

  // The PDF run: with the charts laid out, the panel (or, without one, this page) starts the captures.
  if (state.chartStatus == KavelProcessChartStatusEnum::processed && !chartPanel_) {
    if (panelFactory()) {
      // The panel is a child of the page and not of content_, so refilling the content does not
      // destroy it, and the check for an existing panel prevents a second one during the same run.
      chartPanel_ = panelFactory()(cubit_, this);
      chartPanel_->lower();
    } else {
      QPointer<KavelReportView> self(this);
      // The captures start from the event loop, after the current state has been handled, instead
      // of from within the listener. The page may be closed before then, hence the guarded
      // pointer.
      quorvel::Scheduler::instance().singleShot(0, [self] {
        if (self) self->cubit_.handleChartImagesFromComponents();
      });
    }
  } else if (state.chartStatus != KavelProcessChartStatusEnum::processed && chartPanel_) {
    // The run has left the processed status. Clearing the pointer lets the next run make a fresh
    // panel.
    chartPanel_->deleteLater();
    chartPanel_ = nullptr;
  }
}

KavelReportPage::KavelReportPage(KavelReportsCubit& cubit, const ReportModel& report, QWidget* parent)
    : QWidget(parent) {
  // Must come before the view is made: the view's constructor calls init() on the cubit and draws
  // its state straight away.
  cubit.setReport(report);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(60, 32, 60, 32);
  v->addWidget(new KavelReportView(cubit));
}
