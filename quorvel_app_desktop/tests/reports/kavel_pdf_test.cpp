/*
 * Builds noise reports from synthetic measurements, writes them as PDF files and reads those files
 * back with pdftotext and pdftoppm, which must be on the path for these checks. The main path runs
 * from makeTest() and a report model through KavelPdfService::buildDocument(), which gives a
 * pdf::Document, to PdfService::write(), which puts it on disk. Other cases drive
 * PdfService::generate() through its folder picker, or question the page layout and the
 * calculations without a file. The file service, PDF service, notification sink, language and
 * write fault are shared by the whole process, so a test that changes one sets it back or clears
 * it at its end.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "../kavel_processing/small_file_system.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/files/file_writer.h"
#include "platform/services/file_service.h"
#include "quorvel_async/virtual_scheduler.h"
#include "reports/constants/kavel_hearing_protection_constants.h"
#include "reports/helpers/kavel_report_test_helper.h"
#include "reports/kavel_reports_cubit.h"
#include "reports/services/kavel_pdf_service.h"
#include "reports/services/pdf_service.h"
#include "shared_ui/app_wrap_cubit.h"
#include "shared_ui/components/overlays/custom_app_alert_modal.h"
#include "zorp_exception/core/zorp_exception_helper.h"

namespace {

using D = KavelChartDosimetersEnum;

// pdftotext of the file, pages kept apart by form feeds.
QString pdfText(const QString& path, const QString& mode = QStringLiteral("-layout")) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {mode, path, QStringLiteral("-")});
  // A tool that cannot start or takes longer than 30 seconds gives a null string. A check that
  // some text is absent would pass on that, so it has to stand beside a check that some other text
  // is present.
  if (!p.waitForFinished(30000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// pdftotext's words with their boxes (points from the page's top left), in the order drawn.
struct PdfWord {
  QString text;
  QRectF box;
  // Counted from 1, in step with the page markers in pdftotext's output.
  int page;
};
std::vector<PdfWord> pdfWords(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {};
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  // Two alternatives in one pattern keep page starts and words in their order in the output, so a
  // running counter is enough to give each word its page. The space after "<page" requires an
  // opening tag with attributes.
  static const QRegularExpression word(
      QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                     "yMax=\"([0-9.]+)\">([^<]*)</word>"));
  std::vector<PdfWord> out;
  int page = 0;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    // A page marker has no captured numbers or text, so it must be left before the captures are
    // read as a word.
    if (m.captured(0).startsWith(QLatin1String("<page"))) {
      ++page;
      continue;
    }
    // The tool writes HTML entities, so a word such as "A&amp;B" has to become "A&B" before it can
    // be compared with the report's text.
    QTextDocument unescape;
    unescape.setHtml(m.captured(5));
    out.push_back({unescape.toPlainText(),
                   QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                   page});
  }
  return out;
}

QString withoutSpaces(QString s) {
  // The class \s covers line breaks and form feeds as well as spaces, so text that was wrapped
  // over lines or pages compares equal to the unwrapped value.
  s.remove(QRegularExpression(QStringLiteral("\\s")));
  return s;
}

// Stands in for a captured chart: a sawtooth whose height follows x % 70, so it runs between y =
// 150 and y = 210. The black frame on the outermost pixels shows by eye where the picture ends on
// the page.
void paintChart(const QString& path, QColor color) {
  QImage img(1000, 300, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setPen(QPen(color, 3));
  for (int x = 0; x < 990; x += 10) p.drawLine(x, 150 + (x % 70), x + 10, 150 + ((x + 10) % 70));
  p.setPen(Qt::black);
  p.drawRect(0, 0, 999, 299);
  // The painter must let go of the image before it is saved, as an active painter may still hold
  // drawing that has not reached the pixels.
  p.end();
  img.save(path);
}

// Times are whole seconds from the start of the test: event(D::micTwo, 3725, 2, 120.456) is a peak
// at 01:02:05 that lasts 2 seconds.
KavelAudioPeakLogModel event(D d, int startSeconds, int seconds, double peak) {
  KavelAudioPeakLogModel e;
  e.dosimeter = d;
  e.time = std::chrono::seconds(startSeconds);
  e.duration = std::chrono::seconds(seconds);
  e.peak = peak;
  return e;
}

// Gives each test its own file service rooted in a temporary folder, so reports, logos and chart
// images stay out of the user's folders and out of other tests.
class PdfReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto files = std::make_unique<FileService>(dir_.path());
    files->initFolders();
    // The raw pointer has to be taken before the next line moves ownership away. It stays usable
    // until TearDown() swaps the service out.
    files_ = files.get();
    previous_ = FileService::replaceInstance(std::move(files));
    PdfService::init();
  }
  // The temporary service comes back as the unused return value and is destroyed here, while dir_
  // still exists. After this files_ points at nothing usable.
  void TearDown() override { FileService::replaceInstance(std::move(previous_)); }

  // A two-channel test of 3 h 5 min 7 s with cuts, peaks and overloads.
  KavelTestModel makeTest() {
    KavelTestModel t;
    t.name = QStringLiteral("Line 3");
    t.id = QStringLiteral("12:7:1");
    t.path = files_->_testsFolder() + QStringLiteral("/KAVEL_12/7_1");
    QDir().mkpath(t.path + QStringLiteral("/ChartImages"));
    t.enabledChannels = ActiveChannelEnum::micAndMire;
    t.micOctaveMode = OctaveTypesEnum::entire;
    t.mireOctaveMode = OctaveTypesEnum::oneThird;
    t.createdAt = 1665014400000;  // 00:00 06/10/2022 UTC
    // 11107 seconds. With a start at midnight UTC the report's end time equals the duration,
    // 03:05:07.
    const int seconds = 3 * 3600 + 5 * 60 + 7;
    t.duration = std::chrono::seconds(seconds);
    t.length = seconds;
    t.deviceCalibratedAt = 1665014400000;
    // Both channels get the same records, one for each second, so index, elapsed time and position
    // in the data agree.
    for (auto* data : {&t.micData, &t.mireData}) {
      data->resize(static_cast<std::size_t>(seconds));
      for (int i = 0; i < seconds; ++i) {
        auto& r = data->edit()[static_cast<std::size_t>(i)];
        r.index = i;
        r.duration = std::chrono::seconds(i);
        r.aFast = 80 + (i % 20);
        // The integer division makes the level constant within a minute: 85.25 for seconds 0 to
        // 59, 85.26 for seconds 60 to 119. A minute row's expected value is therefore known
        // without averaging.
        r.lAeq = 85.25 + (i / 60) * 0.01;
        r.doseOne = i * 0.01;
        // Level octaves make the hearing protection figures predictable; the full report test
        // looks for totals such as 86.99.
        r.octaves.fill(80.0);
      }
    }
    auto& g = t.generalInfo;
    g.dosimeterMicOne.standard.name = QStringLiteral("NR 15");
    g.dosimeterMicTwo.standard.name = QStringLiteral("NHO 01");
    g.dosimeterMicThree.standard.name = QStringLiteral("NIOSH");
    g.dosimeterMireOne.standard.name = QStringLiteral("OSHA");
    g.dosimeterMicOne.dose = 100;
    g.dosimeterMicOne.leq = 85.2;
    g.dosimeterMicOne.peaks = 3;
    // Chosen for their printed forms: 0.0004 appears as 4.00e-4 Pa, 1.5 as 1.50 Pa, -3.2 as -3.20
    // dB and 88.123 as 88.12 dB. They cover the exponent form, padding, a negative sign and
    // rounding.
    g.micMetric = {.exposure = 0.0004, .exposureProjected = 1.5, .sel = -3.2, .laeq = 88.123};
    g.micCalibration.isPosCalibrated = true;
    g.micCalibration.offset = -0.5;
    g.micCalibration.reference = CalibrationReferenceEnum::oneHundredFourteen;
    KavelChartCutLogModel cut;
    cut.id = 2;
    cut.start = std::chrono::minutes(10);
    // 750 seconds is 00:12:30, so the cut runs from 00:10:00 to 00:12:30.
    cut.end = std::chrono::seconds(750);
    g.cuts = {cut};
    // The two micTwo peaks are out of time order and have a mireOne peak between them. The full
    // report test expects the 120.456 peak, at 3725 seconds, as Peak 1 although the one at 20
    // seconds came earlier: numbering follows the list within each dosimeter.
    g.peaks = {event(D::micTwo, 3725, 2, 120.456), event(D::mireOne, 10, 1, 118),
               event(D::micTwo, 20, 1, 119)};
    // Starts at 7200 seconds and lasts 3725, so the record shows 02:00:00, 03:02:05 and 01:02:05.
    // The end is derived from the other two.
    g.overloads = {event(D::mireTwo, 7200, 3725, 133)};
    return t;
  }

  // Switches on the optional sections. Tests that need less start from this model and turn parts
  // off, or use a default KavelReportModel.
  KavelReportModel fullReport() {
    KavelReportModel r;
    r.name = QStringLiteral("Weekly check");
    r.evaluatedCompany = QStringLiteral("ACME Metal");
    r.department = QStringLiteral("Press shop");
    r.evaluatedEmployee = QStringLiteral("J. Silva");
    r.evaluatorName = QStringLiteral("Ana Souza");
    r.evaluatorRegister = QStringLiteral("CREA-77");
    r.evaluatorCompany = QStringLiteral("Evaluators Ltd");
    r.deviceSerialNumber = QStringLiteral("SN-0042");
    r.information = {.showEvaluator = true, .workHours = QStringLiteral("8")};
    r.calibration = {true, true, true};
    r.hearingProtection.showHearingProtection = true;
    // A clone, because the full report test writes noise levels and totals into this equipment,
    // and those must not reach the list of constants.
    r.hearingProtection.equipment = KavelConstants::kHearingProtection()[2].clone();
    r.others = {.showHistogram = true,
                .showPeaksLog = true,
                .showOverloadsLog = true,
                .showNotes = true,
                .notes = QStringLiteral("Measured during the night shift."),
                .mireSerialNumber = QStringLiteral("MIRE00001234")};
    // Each chart section gets its first dosimeter on both channels. The extra micThree chart set
    // below gives the noise section a second chart, which the full report test looks for by its
    // title.
    for (auto* s : {&r.instantNoise, &r.dosimeter, &r.octave}) {
      s->isMicEnable = s->isMireEnable = true;
      s->isMicOneActive = s->isMireOneActive = true;
    }
    r.instantNoise.isMicThreeActive = true;
    // Only site.png is painted by the full report test. The name gone.png has no file behind it,
    // so the report must also build with an image that cannot be found.
    r.images = {QStringLiteral("site.png"), QStringLiteral("gone.png")};
    return r;
  }

  QTemporaryDir dir_;
  // Borrowed: the file service singleton owns the object while a test runs.
  FileService* files_ = nullptr;
  // Holds the service that was in place before the test, so that TearDown() can hand it back.
  std::unique_ptr<FileService> previous_;
};

}  // namespace

TEST_F(PdfReportTest, FullReportHasEveryGroupInOrder) {
  KavelTestModel test = makeTest();
  KavelReportModel report = fullReport();
  // The report's own selection names the images, so exactly the charts it will ask for exist under
  // ChartImages. Blue marks the MIRE charts for a reader who keeps the file.
  for (const QString& name : KavelReportsCubit::chartImagesToCapture(report))
    paintChart(test.path + "/ChartImages/" + name + ".png", name.contains("Mire") ? Qt::blue : Qt::red);
  paintChart(files_->_reportImageFolder() + "/site.png", Qt::darkGreen);
  paintChart(files_->_generalFolder() + "/company-logo.png", QColor(235, 110, 42));

  // The PDF run's values, as the holder computes them.
  KavelReportTestHelper::hearingProtectionData(report, test);
  auto& e = report.hearingProtection.equipment;
  e.npsTotal = KavelReportTestHelper::npsTotalCalculate(e.nps);
  e.npsPTotal = KavelReportTestHelper::npsPTotalCalculate(e.nps, e.noiseReduction, e.standardDeviation);

  const pdf::Document doc = KavelPdfService::buildDocument(report, test);
  // 8 groups, the chart sections in one flow, the MIC and the MIRE minute tables on their pages.
  EXPECT_EQ(doc.groupCount(), 11u);
  const QString out = dir_.filePath("report.pdf");
  ASSERT_TRUE(PdfService::write(doc, out).isSuccess());
  const QString text = pdfText(out);
  ASSERT_FALSE(text.isEmpty()) << "pdftotext gave nothing";
  const int pages = doc.pageCount();
  // The footer needs the final page count, so the first and the last page are both compared with
  // what the document reports.
  EXPECT_TRUE(text.contains(QStringLiteral("Page 1 of %1").arg(pages)));
  EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %1").arg(pages)));

  const QStringList inOrder = {"DOSIMETER NOISE REPORT",
                               "post-processed",
                               "INFORMATIONS",
                               "ACME Metal",
                               "Evaluators Ltd",
                               "Workday hours:",
                               "00:00:00 06/10/2022",
                               "03:05:07 06/10/2022",
                               "CREA-77",
                               "DEVICE INFORMATION",
                               "SN-0042",
                               "QUORVEL",
                               "MIRE00001234",
                               "HEARING PROTECTION EVALUATION",
                               "3M 1426",
                               "29176",
                               "NOTES",
                               "night shift",
                               "Ana Souza - CREA-77",
                               "IMAGES",
                               "CALIBRATION REGISTER",
                               "Device laboratory calibration:",
                               "06/10/2022",
                               "Field ver",
                               "Not performed",
                               "-0.50 dB",
                               "114 dB",
                               "DOSIMETER SETTINGS",
                               "Dosimeter 1 - NR 15",
                               "Trigger Level(TL):",
                               "EVALUATION RESULT",
                               "03:05:07",
                               "-3.20 dB",
                               "1.50 Pa",
                               "4.00e-4 Pa",
                               "88.12 dB",
                               "100.00 %",
                               "Lavg:",
                               "Leq:",
                               "HEARING PROTECTION EVALUATION",
                               "Frequency [Hz]",
                               "63.90",
                               "59.90",
                               "86.99",
                               "68.33",
                               "CHARTS EDITING RECORDS:",
                               "Cut section 2",
                               "00:10:00",
                               "00:12:30",
                               "PEAKS RECORDS",
                               "Dosimeter 2 - NHO 01",
                               "Peak 1",
                               "120.46 dB",
                               "01:02:05",
                               "00:00:02",
                               "Peak 2",
                               "Dosimeter 4 - OSHA",
                               "OVERLOAD RECORDS",
                               "Overload 1",
                               "02:00:00",
                               "03:02:05",
                               "01:02:05",
                               "NOISE X TIME CHART",
                               "DOSIMETER 1 - NR 15",
                               "DOSIMETER 3 - NIOSH",
                               "DOSIMETER CHARTS",
                               "HISTOGRAM",
                               "OCTAVE BANDS",
                               "REPORT NOISE x TIME (MIC)",
                               "Ind",
                               "LAeq [dB]",
                               "00:01:00",
                               "85.25",
                               "REPORT NOISE x TIME (MIRE)"};
  // Each search starts one character past the previous hit. Repeated strings thus need a further
  // occurrence: the second "01:02:05" is the overload's duration, not the peak's time again. A
  // missing string leaves the position alone, so one gap does not make the rest fail.
  qsizetype at = 0;
  for (const QString& s : inOrder) {
    const qsizetype found = text.indexOf(s, at);
    EXPECT_GE(found, 0) << "missing after position " << at << ": " << s.toStdString();
    if (found >= 0) at = found + 1;
  }
  // The work hours' unit stands with the hours, and a channel's result tables share their page.
  EXPECT_TRUE(text.contains(QStringLiteral("Projected dose (8 h):")));
  EXPECT_TRUE(text.contains(QStringLiteral("Exposure by Settings (8 h):")));
  EXPECT_FALSE(text.contains(QStringLiteral("):h")));
  // Each result table has one "Dose:" and one "Peak registers:" row. A table broken over two pages
  // would leave the counts unequal on both. The match is case-sensitive, so "Projected dose" does
  // not count.
  for (const QString& page : text.split(QLatin1Char('\f')))
    EXPECT_EQ(page.count(QStringLiteral("Dose:")), page.count(QStringLiteral("Peak registers:")))
        << page.toStdString();

  // 3 h 5 min 7 s gives 186 minute rows: one table page per channel.
  EXPECT_TRUE(text.contains(QStringLiteral("186")));
  EXPECT_FALSE(text.contains(QStringLiteral("187 ")));

  // Pages to look at by eye, when asked for.
  if (qEnvironmentVariableIsSet("QUORVEL_PDF_KEEP"))
    QFile::copy(out, qEnvironmentVariable("QUORVEL_PDF_KEEP"));
}

TEST_F(PdfReportTest, BareReportHasInformationAndResultsOnly) {
  KavelTestModel test = makeTest();
  // The test data still holds peaks, overloads and MIRE records. Their absence from the PDF
  // therefore comes from the report's switches and the enabled channel, not from a lack of data.
  test.generalInfo.cuts.clear();
  test.enabledChannels = ActiveChannelEnum::mic;
  KavelReportModel report;
  report.information.workHours = QStringLiteral("0");
  report.others.showPeaksLog = false;
  const pdf::Document doc = KavelPdfService::buildDocument(report, test);
  // The information group and the results group; a section that appears without being asked for
  // raises the count.
  EXPECT_EQ(doc.groupCount(), 2u);
  const QString out = dir_.filePath("bare.pdf");
  ASSERT_TRUE(PdfService::write(doc, out).isSuccess());
  const QString text = pdfText(out);
  EXPECT_TRUE(text.trimmed().startsWith(QStringLiteral("DOSIMETER NOISE REPORT")));
  EXPECT_TRUE(text.contains(QStringLiteral("INFORMATIONS")));
  EXPECT_TRUE(text.contains(QStringLiteral("EVALUATION RESULT")));
  EXPECT_TRUE(text.contains(QStringLiteral("Evaluator's signature")));
  // These checks mean something only because the text was found to hold the title and results
  // above; empty text would satisfy all of them.
  for (const char* absent : {"post-processed", "IMAGES", "CALIBRATION REGISTER", "PEAKS RECORDS", "MIRE",
                             "NOTES", "Performed by:", "HEARING PROTECTION"})
    EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;
  // Work hours of 0: the projections print 0.
  EXPECT_TRUE(text.contains(QStringLiteral("0.00 %")));
  EXPECT_TRUE(text.contains(QStringLiteral("0.00e+0 Pa")));
}

TEST_F(PdfReportTest, SerialNumberFallsBackToTheTestsOwn) {
  KavelTestModel test = makeTest();
  test.serialNumber = QStringLiteral("K3-000777");
  // A stored number wins over the test's own. Both an unset value and the literal "N/A" count as
  // no number and give K3-000777.
  struct Case {
    std::optional<QString> stored;
    const char* shown;
  };
  for (const Case& c : {Case{QStringLiteral("SN-0042"), "SN-0042"}, Case{std::nullopt, "K3-000777"},
                        Case{QStringLiteral("N/A"), "K3-000777"}}) {
    KavelReportModel report;
    report.deviceSerialNumber = c.stored;
    const QString out = dir_.filePath("serial.pdf");
    ASSERT_TRUE(PdfService::write(KavelPdfService::buildDocument(report, test), out).isSuccess());
    const QString text = pdfText(out);
    const qsizetype at = text.indexOf(QStringLiteral("Serial number:"));
    ASSERT_GE(at, 0);
    // Looks only at the 120 characters after the label, so a number printed elsewhere in the
    // report cannot satisfy the check.
    EXPECT_TRUE(text.mid(at, 120).contains(QLatin1String(c.shown))) << c.shown;
  }
}

TEST(PdfDocument, ATitleAndALargeValueShareACellWithoutMeeting) {
  const QFont title = pdf::font(QString(), 9);
  const QFont value = pdf::font(QString(), 9);
  // From an ordinary dose to one far too wide for the cell. "Infinity" is what a projection gives
  // when the measured time counts as zero.
  for (const QString& v :
       {QStringLiteral("465.04 %"), QStringLiteral("123456789.00 %"), QStringLiteral("Infinity %")}) {
    const auto fit = pdf::fitTitleAndValue(QStringLiteral("Projected dose (40 h):"), title, v, value, 144);
    // The 6 is the least gap between title and value: together they must stay within the cell's
    // 144 points. The small tolerance absorbs floating-point error.
    EXPECT_LE(fit.titleWidth + 6 + fit.valueWidth, 144.0 + 1e-6) << v.toStdString();
    // Even the widest value must leave the title some room; giving all of the cell to the value
    // would meet the width check above.
    EXPECT_GT(fit.titleWidth, 0) << v.toStdString();
    EXPECT_LE(fit.titleFont.pointSizeF(), 9.0);
  }
  // A title that fits keeps its size and its whole text.
  const auto roomy =
      pdf::fitTitleAndValue(QStringLiteral("Dose:"), title, QStringLiteral("1.00 %"), value, 144);
  EXPECT_EQ(roomy.title, QStringLiteral("Dose:"));
  EXPECT_DOUBLE_EQ(roomy.titleFont.pointSizeF(), 9.0);
}

TEST_F(PdfReportTest, MinuteRowsAndPages) {
  KavelTestModel test;
  // The first row's time is one minute after the start, so here it crosses midnight and the year's
  // end: 23:59:30 becomes 00:00:30.
  test.createdAt = 1704067170000;  // 23:59:30 UTC on 31/12/2023
  struct Case {
    std::size_t records;
    std::size_t rows;
  };
  // Rows are the records divided by 60, rounded up, as a started minute gets a row: 60 records
  // give 1, 61 give 2 and 15001 give 251. No records give no rows.
  for (const Case c :
       {Case{0, 0}, Case{59, 1}, Case{60, 1}, Case{61, 2}, Case{15000, 250}, Case{15001, 251}}) {
    std::vector<double> values(c.records, 70.0);
    // A value that is not a number must show as NaN in its row, not as a plausible level.
    if (!values.empty()) values[0] = std::nan("");
    const auto rows = KavelPdfService::minuteRows(test, values);
    ASSERT_EQ(rows.size(), c.rows) << c.records;
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].time, QStringLiteral("00:00:30"));
      EXPECT_EQ(rows[0].value, QStringLiteral("NaN"));
    }
  }
  // 251 rows: the MIC minute table takes two page groups, the first with the title.
  KavelReportModel report;
  report.instantNoise.isMicEnable = true;
  test.enabledChannels = ActiveChannelEnum::mic;
  test.micData.resize(15001);
  const auto doc = KavelPdfService::buildDocument(report, test);
  EXPECT_EQ(doc.groupCount(), 4u);  // information, results, two table pages
}

TEST_F(PdfReportTest, SelectionsAndProjections) {
  const std::vector<KavelAudioPeakLogModel> all = {event(D::micOne, 1, 1, 90), event(D::mireThree, 2, 1, 91),
                                                   event(D::micOne, 3, 1, 92), event(D::micThree, 4, 1, 93)};
  // Selection keeps the list's order, so the second micOne entry is the one of 92 although a MIRE
  // entry lies between the two.
  const auto one = KavelPdfService::_selectPeaks(all, D::micOne);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1].peak, 92.0);
  // The channel selections take in all three dosimeters of a channel: two micOne entries and one
  // micThree make 3, leaving the single mireThree for the other list.
  EXPECT_EQ(KavelPdfService::_selectMicOverloads(all).size(), 3u);
  EXPECT_EQ(KavelPdfService::_selectMireOverloads(all).size(), 1u);

  KavelTestModel test;
  test.duration = std::chrono::hours(8);
  KavelDosimeterModel d;
  d.dose = 50;
  KavelChannelMetricModel m{.exposure = 2.0};
  // A projection scales by working hours over measured hours. With 8 over 8 the factor is 1, so
  // the dose stays 50 and the exposure 2.0.
  EXPECT_DOUBLE_EQ(KavelPdfService::_handleDoseExposure(QStringLiteral("8"), d, test), 50.0);
  EXPECT_DOUBLE_EQ(KavelPdfService::_handleChannelExposure(QStringLiteral("8"), test, m), 2.0);
  EXPECT_DOUBLE_EQ(KavelPdfService::_handleChannelExposure(QString(), test, m), 2.0);  // not a number: 8 h
  // The same unreadable working hours that the channel exposure replaces with 8 make the dose
  // projection NaN. The two functions differ here, and a change that unites them alters printed
  // results.
  EXPECT_TRUE(std::isnan(KavelPdfService::_handleDoseExposure(QString(), d, test)));
  test.duration = std::chrono::milliseconds(500);  // T = 0
  // Half a second counts as no measured time, so the dose is divided by zero. The result is
  // infinity and no exception, which is why the cell layout has to cope with "Infinity %".
  EXPECT_TRUE(std::isinf(KavelPdfService::_handleDoseExposure(QStringLiteral("8"), d, test)));
}

// Records what the user would be told, with alerts and snack bars apart. It registers itself while
// it lives, so it must be created before the call under test, and its end leaves no sink set.
struct ToldSink : NotificationSink {
  ToldSink() { NotificationController::setSink(this); }
  ~ToldSink() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel& r, const AppAlertModel&) override { alerts.push_back(r); }
  void snackBar(const ResponseStatusModel& r, const AppAlertModel&) override { messages.push_back(r); }
  std::vector<ResponseStatusModel> alerts;
  std::vector<ResponseStatusModel> messages;
};

TEST_F(PdfReportTest, GenerateAsksForFolderAndWritesTimestampedFile) {
  ToldSink told;
  PdfService& service = PdfService::instance();
  std::vector<QUrl> opened;
  service.setFileOpener([&](const QUrl& u) { opened.push_back(u); });
  // An empty optional is how the picker reports that the user cancelled.
  service.setFolderPicker([] { return std::optional<QString>(); });
  KavelTestModel test = makeTest();
  const auto doc = KavelPdfService::buildDocument(KavelReportModel(), test);
  // waitFor() runs an event loop until the coroutine ends, so the checks after it see the finished
  // result. Cancelling counts as success: nothing failed, and nothing was written or opened.
  auto cancelled = QCoro::waitFor(service.generate(doc, test.name));
  EXPECT_TRUE(cancelled.isSuccess());
  EXPECT_TRUE(opened.empty());

  QTemporaryDir target;
  service.setFolderPicker([&] { return std::optional<QString>(target.path()); });
  EXPECT_TRUE(QCoro::waitFor(service.generate(doc, test.name)).isSuccess());
  const QStringList written = QDir(target.path()).entryList({"*.pdf"}, QDir::Files);
  // Must stop the test when it fails, since the checks below read the first entry of the list.
  ASSERT_EQ(written.size(), 1);
  EXPECT_TRUE(written[0].startsWith(QStringLiteral("Line 3-")));
  EXPECT_EQ(opened.size(), 1u);
  // Cancelled: the user is asked for a folder; written: a success that says where the file went.
  ASSERT_EQ(told.messages.size(), 1u);
  EXPECT_TRUE(told.messages[0].hasCode(AppResponseCodesEnum::reportInvalidPathForFile));
  EXPECT_EQ(ZorpExceptionHelper::getMessage(told.messages[0]), "Select a valid folder to save the file.");
  ASSERT_EQ(told.alerts.size(), 1u);
  EXPECT_TRUE(told.alerts[0].isSuccess());
  // The message may use the platform's separators, so it is brought to forward slashes before it
  // is compared with Qt's path.
  EXPECT_TRUE(QDir::fromNativeSeparators(ZorpExceptionHelper::getMessage(told.alerts[0]))
                  .endsWith(QDir(target.path()).filePath(written[0])))
      << "the success does not say where the file went";
  // The service outlives this test and its callbacks refer to locals, so they have to be removed
  // before those locals go out of scope.
  service.setFolderPicker({});
  service.setFileOpener({});
}

// The written PDF's alert card says where the file went, under its success title.
TEST_F(PdfReportTest, TheWrittenPdfsAlertShowsItsPath) {
  quorvel::VirtualScheduler clock;
  // Puts the virtual clock in place of the scheduler for this scope. It is declared after the
  // clock and therefore ends before it.
  quorvel::ScopedSchedulerInstance useClock(clock);
  AppWrapCubit shell;
  // The earlier sink is kept because the shell is a local object; leaving it registered would give
  // later tests a dangling pointer.
  NotificationSink* before = NotificationController::sink();
  NotificationController::setSink(&shell);
  QWidget window;
  window.resize(1280, 720);
  window.show();
  // The window is the parent and deletes the modal. The shell is declared before the window, so it
  // is still alive when that happens.
  auto* alerts = new CustomAppAlertModal(shell, &window);
  PdfService& service = PdfService::instance();
  QTemporaryDir target;
  service.setFolderPicker([&] { return std::optional<QString>(target.path()); });
  service.setFileOpener([](const QUrl&) {});
  KavelTestModel test = makeTest();
  EXPECT_TRUE(
      QCoro::waitFor(service.generate(KavelPdfService::buildDocument(KavelReportModel(), test), test.name))
          .isSuccess());
  clock.advanceBy(80);  // the shell hands the alert on
  clock.runPending();
  ASSERT_NE(alerts->overlayContent(), nullptr);
  const auto* detail = alerts->overlayContent()->findChild<QLabel*>("alertDetail");
  ASSERT_NE(detail, nullptr) << "the success shows its title alone";
  EXPECT_TRUE(detail->text().startsWith(t().warnings.zorpException.reportGenerated))
      << detail->text().toStdString();
  // The text must end with the path that the service itself recorded, so the card and
  // lastOutputPath() cannot drift apart.
  EXPECT_TRUE(QDir::fromNativeSeparators(detail->text()).endsWith(service.lastOutputPath()))
      << detail->text().toStdString();
  // The card with a path uses the detail label in place of the plain message label; showing both
  // would say the same thing twice.
  EXPECT_EQ(alerts->overlayContent()->findChild<QLabel*>("alertMessage"), nullptr);
  NotificationController::setSink(before);
  service.setFolderPicker({});
  service.setFileOpener({});
}

// A PDF that cannot be written (a full disk, a read-only folder) says why in the user's language, as
// the record exports do, and leaves no file; nothing is opened. Where this process cannot mount a
// small file system the writer's seam fails the same steps with the same error numbers.
TEST_F(PdfReportTest, AFailedWriteSaysWhyInTheUsersLanguageAndLeavesNoFile) {
  ToldSink told;
  PdfService& service = PdfService::instance();
  std::vector<QUrl> opened;
  service.setFileOpener([&](const QUrl& u) { opened.push_back(u); });
  KavelTestModel test = makeTest();
  const auto doc = KavelPdfService::buildDocument(KavelReportModel(), test);
  QTemporaryDir target;
  // The two folders lie inside the temporary directory. The file system objects on them are
  // declared after it, so they end before the directory is removed.
  const QString full = target.path() + QStringLiteral("/full");
  const QString readOnly = target.path() + QStringLiteral("/read-only");
  const SmallFileSystem fullDisk(full, "size=4k");  // less than any report
  const SmallFileSystem readOnlyDisk(readOnly, "size=64k", MS_RDONLY);
  struct Case {
    const char* name;
    QString folder;
    int seamError;  // 0: the system itself fails
    // Ordered as the locales array below: English, Brazilian Portuguese, Spanish. One index reads
    // both, so a language added or moved in one list must be changed in the other.
    std::array<const char*, 3> why;
  };
  const Case cases[] = {
      {"disk full",
       full,
       fullDisk.mounted() ? 0 : ENOSPC,
       {"The disk is full", "O disco está cheio", "El disco está lleno"}},
      {"read-only",
       readOnly,
       readOnlyDisk.mounted() ? 0 : EROFS,
       {"it is read-only", "ela é somente leitura", "es de solo lectura"}},
  };
  const std::pair<AppLocale, const char*> locales[] = {{AppLocale::en, "Failed to generate the file: "},
                                                       {AppLocale::br, "Falha ao gerar o arquivo: "},
                                                       {AppLocale::es, "Error al generar el archivo: "}};
  for (const Case& c : cases) {
    const int seam = c.seamError;
    const QString folder = c.folder;
    // Returning 0 lets a step go ahead, and any other value is the error number it fails with. The
    // path test limits the fault to this case's folder. Captures are by value because the function
    // is kept outside this scope.
    FileWriter::setFault([seam, folder](const QString& path, FileWriter::Step step) {
      if (seam == 0 || !path.startsWith(folder)) return 0;
      // A full disk takes the file and then no more of it; a read-only folder does not take it.
      return seam == ENOSPC ? (step == FileWriter::Step::write ? seam : 0) : seam;
    });
    service.setFolderPicker([folder] { return std::optional<QString>(folder); });
    for (std::size_t l = 0; l < 3; ++l) {
      SCOPED_TRACE(std::string(c.name) + " " + locales[l].second);
      LocaleSettings::instance().setLocale(locales[l].first);
      // Each language must produce exactly one new alert, so the last pass's entry is dropped. The
      // messages are left to collect, because the check after the loops wants none from any pass.
      told.alerts.clear();
      EXPECT_TRUE(QCoro::waitFor(service.generate(doc, test.name)).isFailed());
      ASSERT_EQ(told.alerts.size(), 1u);
      EXPECT_TRUE(told.alerts[0].isFailed());
      const QString text = ZorpExceptionHelper::getMessage(told.alerts[0]);
      EXPECT_TRUE(text.startsWith(QString::fromUtf8(locales[l].second))) << text.toStdString();
      EXPECT_TRUE(text.contains(QString::fromUtf8(c.why[l]))) << text.toStdString();
      // Hidden entries are listed too, so a leftover temporary file with a leading dot would also
      // be found.
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
          << "a failed PDF leaves no file";
    }
  }
  // The fault and the language outlast the test, so both are reset before other tests write files
  // or compare English text.
  FileWriter::setFault({});
  LocaleSettings::instance().setLocale(AppLocale::en);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(told.messages.empty()) << "no success";
  service.setFolderPicker({});
  service.setFileOpener({});
}

// Cancelling the folder choice of a record export writes nothing and asks for a folder, as for the PDF.
TEST_F(PdfReportTest, ACancelledExportFolderStartsNothingAndAsksForAFolder) {
  ToldSink told;
  RawDataIsolateService exporter;
  int picked = 0;
  exporter.setFolderPicker([&]() -> std::optional<QString> {
    ++picked;
    return std::nullopt;
  });
  bool replied = false;
  // The test data is handed over as shared and constant, and the callback sets a local flag, so a
  // reply can be noticed only while this function runs.
  exporter.process(ReportFileTypeEnum::csv, std::make_shared<const KavelTestModel>(makeTest()),
                   [&](const ResponseStatusModel&) { replied = true; });
  // Gives queued work a chance to run. Without it a reply posted to the event loop would be missed
  // and the check below would pass for the wrong reason.
  QCoreApplication::processEvents();
  EXPECT_EQ(picked, 1);
  EXPECT_FALSE(replied) << "nothing was started";
  ASSERT_EQ(told.messages.size(), 1u);
  EXPECT_TRUE(told.messages[0].hasCode(AppResponseCodesEnum::reportInvalidPathForFile));
  EXPECT_EQ(ZorpExceptionHelper::getMessage(told.messages[0]), "Select a valid folder to save the file.");
  EXPECT_TRUE(told.alerts.empty());
}

TEST_F(PdfReportTest, WrittenInTheInterfaceLanguage) {
  LocaleSettings::instance().setLocale(AppLocale::es);
  KavelTestModel test = makeTest();
  const auto doc = KavelPdfService::buildDocument(KavelReportModel(), test);
  const QString out = dir_.filePath("es.pdf");
  // The file is written while Spanish is still set, so text made as late as the write, such as
  // page numbering, is covered as well.
  const bool written = PdfService::write(doc, out).isSuccess();
  // English comes back before the assertion, which may leave the function early and would
  // otherwise pass Spanish on to the next tests.
  LocaleSettings::instance().setLocale(AppLocale::en);
  ASSERT_TRUE(written);
  const QString text = pdfText(out);
  EXPECT_TRUE(text.contains(QStringLiteral("INFORME DE DOSIMETRÍA DE RUIDO")));
  EXPECT_TRUE(text.contains(QStringLiteral("INFORMACIÓN")));
  EXPECT_TRUE(text.contains(QStringLiteral("Página 1 de")));
  EXPECT_FALSE(text.contains(QStringLiteral("DOSIMETER NOISE REPORT")));
}

TEST(PdfDocument, TallBlocksAreSplitAcrossPagesWithinTheirMargins) {
  pdf::Document doc;
  const pdf::TextStyle plainStyle{pdf::font(QString(), 10), Qt::black};
  // The header and footer functions hold plainStyle by reference, so layout() and save() must be
  // called while it is in scope.
  doc.setHeader([&] { return pdf::text(QStringLiteral("header"), plainStyle, 0, 10); });
  doc.setFooter([&](int n, int) { return pdf::text(QString::number(n), plainStyle, 10, 0); });
  QStringList lines;
  for (int i = 1; i <= 160; ++i) lines << QStringLiteral("note line %1").arg(i);
  const QString note = lines.join(QLatin1Char('\n'));
  // A long note inside a frame, then a table whose rows carry their header.
  pdf::Blocks group =
      pdf::framed({pdf::text(note, plainStyle, 4, 4)}, pdf::Frame{.padLeft = 8, .padRight = 8});
  const auto header = std::make_shared<const pdf::Block>(pdf::spacer(30));
  // One block serves two purposes: a copy goes into the group as the table's first header, and the
  // shared pointer in each row says what to repeat when a page breaks before that row.
  group.push_back(*header);
  for (int i = 0; i < 80; ++i) {
    pdf::Block row = pdf::spacer(20);
    // The rows come to 80 x 20 = 1600 points, more than a page holds, so at least one break falls
    // between rows and this header is needed.
    row.repeatedHeader = header;
    group.push_back(row);
  }
  doc.addGroup(group);

  const auto pages = doc.layout();
  ASSERT_GE(pages.size(), 4u);
  double noteHeight = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const auto& placed : pages[p]) {
      EXPECT_GE(placed.y, doc.contentTop() - 1e-6) << "page " << p;
      EXPECT_LE(placed.y + placed.h, doc.contentBottom() + 1e-6) << "page " << p << " runs into the footer";
      // Blocks are told apart by height alone: rows are 20 and headers 30, so any other height is
      // a part of the note. A change to either height must be made here and in the loop below.
      if (placed.h != 20 && placed.h != 30) noteHeight += placed.h;
    }
  }
  // Nothing of the note is lost: its parts add up to the whole (less the frame lines drawn once).
  const double whole = pdf::textHeight(note, plainStyle.font, pdf::kContentWidth - 2 - 16) + 8;
  // The 2 stands for the frame's top and bottom lines. The tolerance grows by one point a page,
  // since each break may shift the sum a little.
  EXPECT_NEAR(noteHeight, whole + 2, static_cast<double>(pages.size()));
  // Every page the table goes on to starts with its header.
  int continued = 0;
  for (std::size_t p = 1; p < pages.size(); ++p) {
    // A page that opens with a row or a header continues the table; one that opens with another
    // height still belongs to the note. The empty test comes first so that front() is not called
    // on an empty page.
    if (pages[p].empty() || pages[p].front().h == 20 || pages[p].front().h == 30) {
      ASSERT_FALSE(pages[p].empty());
      EXPECT_EQ(pages[p].front().h, 30) << "page " << p << " continues the table without its header";
      ++continued;
    }
  }
  EXPECT_GE(continued, 1);
  EXPECT_FALSE(doc.save().isEmpty());
}

// A long company name wraps inside its cell, with its title; nothing of either is cut or runs out of
// the cell.
TEST_F(PdfReportTest, LongValuesWrapInsideTheirCellWithTheirTitle) {
  KavelTestModel test = makeTest();
  struct Case {
    const char* company;
    const char* evaluator;
  };
  // Three kinds of overflow: the left value wraps at spaces, both cells wrap with accented
  // letters, and a single word without spaces has to be broken inside.
  const Case cases[] = {
      {"Companhia Siderurgica de Volta Redonda Metalurgica S.A.", "Evaluators Ltd"},
      {"Volta Redonda S.A. - Indústria e Comércio de Componentes Metálicos para Máquinas Agrícolas Ltda",
       "Consultoria em Higiene Ocupacional e Seguranca do Trabalho do Vale do Paraiba Ltda"},
      {"VOLTAREDONDASIDERURGICAMETALURGICAINDUSTRIAECOMERCIODECOMPONENTES", "Evaluators Ltd"},
  };
  for (const Case& c : cases) {
    KavelReportModel report = fullReport();
    report.evaluatedCompany = QString::fromUtf8(c.company);
    report.evaluatorCompany = QString::fromUtf8(c.evaluator);
    const QString out = dir_.filePath("long.pdf");
    ASSERT_TRUE(PdfService::write(KavelPdfService::buildDocument(report, test), out).isSuccess());
    // In drawing order: each title, then its value's lines.
    const QString raw = withoutSpaces(pdfText(out, QStringLiteral("-raw")).split(QLatin1Char('\f')).value(0));
    const QString left = withoutSpaces(QStringLiteral("Evaluated company: ") + report.evaluatedCompany);
    const QString right = withoutSpaces(QStringLiteral("Evaluator company: ") + report.evaluatorCompany);
    EXPECT_TRUE(raw.contains(left + right)) << c.company << "\n" << raw.left(400).toStdString();
    EXPECT_TRUE(raw.contains(withoutSpaces(QStringLiteral("Department:Press shop"))));
    // Every word of the row stays between its cell's inner edges (8 points in from the cell's sides).
    const auto words = pdfWords(out);
    ASSERT_FALSE(words.empty()) << "pdftotext gave nothing";
    double top = -1, bottom = -1;
    for (const auto& w : words) {
      // The first "Evaluated" marks the top of the row and "Department:" the start of the row
      // below, so the checked band grows with the number of wrapped lines.
      if (w.page == 1 && w.text == QLatin1String("Evaluated") && top < 0) top = w.box.top();
      if (w.page == 1 && w.text == QLatin1String("Department:")) bottom = w.box.top();
    }
    ASSERT_GT(top, 0);
    ASSERT_GT(bottom, top);
    const double x0 = pdf::kMargin + 1;  // inside the table's left line
    int inRow = 0;
    for (const auto& w : words) {
      if (w.page != 1 || w.box.top() < top - 1 || w.box.top() >= bottom - 1) continue;
      ++inRow;
      // The row is two cells of 240 points. A word belongs to the cell that holds its centre, so
      // one that slightly crosses an edge is still measured against its own cell.
      const bool leftCell = w.box.center().x() < x0 + 240;
      // Inner edges from x0: 8 to 232 for the left cell and 248 to 472 for the right. The checks
      // allow 1.5 points more for the measured boxes.
      const double from = x0 + (leftCell ? 0 : 240) + 8, to = x0 + (leftCell ? 240 : 480) - 8;
      EXPECT_GE(w.box.left(), from - 1.5) << w.text.toStdString() << " runs out of its cell";
      EXPECT_LE(w.box.right(), to + 1.5) << w.text.toStdString() << " runs out of its cell";
    }
    // The two titles alone have four words, so a lower count means that the band missed the row
    // and nothing was checked.
    EXPECT_GE(inRow, 4);
    if (qEnvironmentVariableIsSet("QUORVEL_PDF_KEEP_LONG"))
      QFile::copy(out, qEnvironmentVariable("QUORVEL_PDF_KEEP_LONG") + QString::number(&c - cases) + ".pdf");
  }
  // A short pair keeps its one line of 20 points.
  const auto one = pdf::fitTitleAndValue(QStringLiteral("Department:"), pdf::font(QString(), 9),
                                         QStringLiteral("Press"), pdf::font(QString(), 9), 224);
  // 224 is the inner width of a 240 point cell: 240 less 8 on each side.
  EXPECT_EQ(one.lineCount(), 1);
}

// The signature block keeps a long evaluator name and register inside its 240 points at the right
// margin, wrapped; the register is never cut.
TEST_F(PdfReportTest, SignatureWrapsInsideItsBlock) {
  KavelTestModel test = makeTest();
  KavelReportModel report = fullReport();
  report.information.showEvaluator = false;  // the name is then printed in the signature only
  report.evaluatorName = QString::fromUtf8("Engenheira Maria Aparecida dos Santos Oliveira Pereira da Costa");
  report.evaluatorRegister = QString::fromUtf8("CREA-SP 5063012345");
  const QString out = dir_.filePath("signature.pdf");
  ASSERT_TRUE(PdfService::write(KavelPdfService::buildDocument(report, test), out).isSuccess());
  const QString raw = withoutSpaces(pdfText(out, QStringLiteral("-raw")));
  EXPECT_TRUE(
      raw.contains(withoutSpaces(report.evaluatorName + QStringLiteral(" - ") + report.evaluatorRegister)))
      << raw.right(300).toStdString();
  const auto words = pdfWords(out);
  ASSERT_FALSE(words.empty()) << "pdftotext gave nothing";
  // Twelve parts: nine words of the name, the dash, "CREA-SP" and the number.
  const QStringList parts =
      (report.evaluatorName + QStringLiteral(" - ") + report.evaluatorRegister).split(QLatin1Char(' '));
  const double right = pdf::kPageWidth - pdf::kMargin;
  int seen = 0;
  for (const auto& w : words) {
    // The dash is skipped because it can occur elsewhere on the page, where its position says
    // nothing about the signature.
    if (!parts.contains(w.text) || w.text == QLatin1String("-")) continue;
    ++seen;
    EXPECT_GE(w.box.left(), right - 240 - 1) << w.text.toStdString() << " starts left of the signature block";
    EXPECT_LE(w.box.right(), right + 1) << w.text.toStdString() << " runs past the right margin";
  }
  // All parts but the dash must have been met, so the position checks in the loop cannot pass by
  // finding nothing.
  EXPECT_GE(seen, parts.size() - 1);
  bool registerWhole = false;
  // The number must be one word of its own in the output; a wrap inside the digits would give two
  // shorter words.
  for (const auto& w : words) registerWhole = registerWhole || w.text == QLatin1String("5063012345");
  EXPECT_TRUE(registerWhole);
  // With QUORVEL_SCREENSHOT_DIR set, the signature's page as a picture.
  if (const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR"); !dir.isEmpty()) {
    // The signature's page depends on the length of the report, so it is looked up by the register
    // number.
    int page = 1;
    for (const auto& w : words)
      if (w.text == QLatin1String("5063012345")) page = w.page;
    QProcess::execute(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"),
         QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
         out, dir + QStringLiteral("/pdf_signature_page")});
  }
}

// The chart sections share pages: a section goes on to the next page only when it does not fit the
// rest of the page before, and its title stands on the page of its first chart.
TEST_F(PdfReportTest, ChartSectionsSharePagesAndKeepTheirTitles) {
  KavelTestModel test = makeTest();
  KavelReportModel report = fullReport();
  // Turning off the second noise chart and the octave charts leaves noise, dosimeter and
  // histogram, each for two channels. With hearing protection off as well, the count of six below
  // depends on the charts alone.
  report.instantNoise.isMicThreeActive = false;  // six sections of one chart each
  report.octave.isMicEnable = report.octave.isMireEnable = false;
  report.hearingProtection.showHearingProtection = false;
  for (const QString& name : KavelReportsCubit::chartImagesToCapture(report))
    paintChart(test.path + "/ChartImages/" + name + ".png", Qt::red);
  const pdf::Document doc = KavelPdfService::buildDocument(report, test);
  const QString out = dir_.filePath("charts.pdf");
  ASSERT_TRUE(PdfService::write(doc, out).isSuccess());
  const QStringList pages = pdfText(out).split(QLatin1Char('\f'));
  const auto layout = doc.layout();
  std::vector<std::size_t> chartPages;
  int charts = 0;
  // The text pages are matched to layout pages by index. Both bounds are needed, since pdftotext
  // ends each page with a form feed and the split leaves an extra empty entry.
  for (std::size_t i = 0; i < layout.size() && i < static_cast<std::size_t>(pages.size()); ++i) {
    const QString& page = pages[static_cast<qsizetype>(i)];
    // Counts chart captions. Capitals matter: the settings table's "Dosimeter 1 - NR 15" is not a
    // chart and must not be counted.
    const int here = static_cast<int>(page.count(QStringLiteral("DOSIMETER 1 - ")));
    if (here == 0) continue;
    chartPages.push_back(i);
    charts += here;
    // A title left at the foot of a page, its chart on the next, gives a page more titles than charts.
    for (const char* title : {"NOISE X TIME CHART", "DOSIMETER CHARTS", "HISTOGRAM"})
      EXPECT_LE(page.count(QLatin1String(title)), here) << title << " on page " << i + 1;
  }
  EXPECT_EQ(charts, 6);
  ASSERT_FALSE(chartPages.empty());
  // Six charts on six pages would satisfy the title check, so this is what shows that sections do
  // share pages.
  EXPECT_LT(chartPages.size(), 6u) << "every chart stands alone on its page";
  for (std::size_t k = 0; k + 1 < chartPages.size(); ++k) {
    const auto& page = layout[chartPages[k]];
    const auto& next = layout[chartPages[k + 1]];
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(next.empty());
    // The height left under the last block of a chart page. It must be less than the first block
    // of the next chart page, or that block was moved on without need.
    const double free = doc.contentBottom() - (page.back().y + page.back().h);
    EXPECT_LT(free, next.front().h) << "page " << chartPages[k] + 1
                                    << " has room for what opens the next one";
  }
  if (qEnvironmentVariableIsSet("QUORVEL_PDF_KEEP_CHARTS"))
    QFile::copy(out, qEnvironmentVariable("QUORVEL_PDF_KEEP_CHARTS"));
}

// The logo stands in the middle of its 36 x 36 box, whatever its proportions.
TEST_F(PdfReportTest, LogoIsCentredInItsBox) {
  // Wide, tall and square: the first two leave empty space in one direction each, where a logo set
  // against an edge would be off centre.
  const QSize shapes[] = {QSize(400, 100), QSize(100, 400), QSize(200, 200)};
  for (const QSize shape : shapes) {
    QImage logo(shape, QImage::Format_RGB32);
    logo.fill(QColor(235, 110, 42));
    const QString logoPath = files_->_generalFolder() + "/company-logo.png";
    QFile::remove(logoPath);
    ASSERT_TRUE(logo.save(logoPath));
    const QString out = dir_.filePath("logo.pdf");
    ASSERT_TRUE(
        PdfService::write(KavelPdfService::buildDocument(KavelReportModel(), makeTest()), out).isSuccess());
    // Page 1 at 288 dpi: 4 pixels to the point.
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("288"), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("-png"),
             out, dir_.filePath("logo")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QImage page(dir_.filePath("logo.png"));
    ASSERT_FALSE(page.isNull());
    QRect found;
    // Only the top quarter and left third of the page are scanned, which takes in the logo's place
    // and keeps the pixel loop short.
    for (int y = 0; y < page.height() / 4; ++y) {
      for (int x = 0; x < page.width() / 3; ++x) {
        const QColor c = page.pixelColor(x, y);
        // The limits are loose around the logo's colour (235, 110, 42) because scaling blends the
        // edge pixels. Uniting single pixels gives the box around all matches.
        if (c.red() > 200 && c.green() > 80 && c.green() < 140 && c.blue() < 80) found |= QRect(x, y, 1, 1);
      }
    }
    ASSERT_FALSE(found.isEmpty()) << shape.width() << "x" << shape.height();
    // The box starts at the margin and its middle is 18 points in. At 4 pixels to the point, the
    // tolerance of 4 pixels is one point.
    const double centre = (pdf::kMargin + 18) * 4;
    EXPECT_NEAR(found.center().x(), centre, 4) << shape.width() << "x" << shape.height();
    EXPECT_NEAR(found.center().y(), centre, 4) << shape.width() << "x" << shape.height();
    // The longer side may reach the full 36 points, 144 pixels, with 2 more for blended edges.
    EXPECT_LE(std::max(found.width(), found.height()), 36 * 4 + 2);
  }
}
