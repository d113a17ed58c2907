/*
 * Composes the PDF of a report and its test. buildDocument first fills the static fonts, chart
 * folder and event selections, then asks one builder per section for blocks, which are pairs of
 * measuring and painting closures, and adds them to the document in page order. A builder whose
 * section is switched off or has no data returns an empty list, so its title disappears with it.
 * generate() composes the document and passes it to PdfService for output. The statics are
 * overwritten by the next build, and painting still reads the fonts after buildDocument has
 * returned.
 */
#include "reports/services/kavel_pdf_service.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <optional>

#include "date_time_helper.h"
#include "domain/helpers/math_helper.h"
#include "i18n/translations.h"
#include "platform/services/file_service.h"
#include "reports/helpers/busy_cursor.h"
#include "reports/services/pdf_service.h"

using namespace pdf;

// Set at the start of buildDocument. Painting closures call fontAt while they draw, so the list
// has to stay in place until the document has been output.
QStringList KavelPdfService::_fonts;
// The folder with the chart captures of the test being printed. The captures must already be there
// when buildDocument runs, because the chart builders load them at once and not while painting.
QString KavelPdfService::_chartImagesPath;
// Indexed by the numeric value of KavelChartDosimetersEnum: 0 to 2 are the mic dosimeters and 3 to
// 5 the MIRE ones. The chart and peak sections rely on this order when they compute an index.
std::vector<KavelAudioPeakLogModel> KavelPdfService::_peaks[6];
std::vector<KavelAudioPeakLogModel> KavelPdfService::_overloadsMic;
std::vector<KavelAudioPeakLogModel> KavelPdfService::_overloadsMire;

namespace {

using D = KavelChartDosimetersEnum;
const QColor kRuleGrey(130, 130, 130);
const QColor kShade(240, 240, 240);

// Index 0 is bold, 1 medium, 2 normal and 3 light. An index beyond the loaded list falls back to
// an empty family name but keeps its weight, so headings still stand out from values.
QFont fontAt(int index, double size) {
  // The four files share one family name; the weight picks the file.
  static const QFont::Weight weights[] = {QFont::Bold, QFont::Medium, QFont::Normal, QFont::Light};
  const QStringList& fonts = KavelPdfService::fonts();
  QFont f = pdf::font(index < fonts.size() ? fonts[index] : QString(), size);
  if (index >= 0 && index < 4) f.setWeight(weights[index]);
  return f;
}
TextStyle style(int index, double size) { return {fontAt(index, size), Qt::black}; }
TextStyle plain(double size = 9) { return {pdf::font(QString(), size), Qt::black}; }

const auto& tr() { return t().views.kavelPdfService; }

QString fixed(double v) { return MathHelper::toStringAsFixed(v, 2); }
QString utc(std::int64_t ms, const QString& format) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(ms, format, true);
}
QString hours(std::chrono::microseconds d) { return DateTimeHelper::getStringHourFromDuration(d.count()); }
// The creation time is in milliseconds and the duration in microseconds, hence the division: a 90
// s test counts 90000000 and adds 90000 ms.
std::int64_t endOf(const KavelTestModel& test) { return test.createdAt + test.duration.count() / 1000; }

Block sectionTitle(const QString& text, double above = 32) { return pdf::text(text, style(0, 11), above, 8); }
Block channelSubtitle(const QString& text, double above = 0, double below = 8) {
  return pdf::text(text, style(1, 11), above, below);
}
Blocks one(Block b) { return Blocks{std::move(b)}; }
void append(Blocks& to, const Blocks& from) { to.insert(to.end(), from.begin(), from.end()); }

// One title-value cell: the title at the left, the value at the right, a line along the bottom. A
// value too long for one line wraps and the cell (with its row) grows; nothing is cut.
Cell tableTile(const QString& title, const QString& value, bool colored, double width = 240) {
  // The 8 points taken off at both sides must match the adjustment made when painting. If the two
  // differed, the text would be fitted to one width and drawn in another.
  const double innerWidth = width - 16;
  // Measuring and painting both call this, so they agree on the number of lines. It captures by
  // value because the closures run long after this function's arguments are gone.
  const auto fit = [=] { return fitTitleAndValue(title, fontAt(1, 9), value, fontAt(2, 9), innerWidth); };
  const auto height = [=] {
    const TitleValueFit f = fit();
    if (f.lineCount() <= 1) return 20.0;
    // One point for the bottom line, 8 of spare room and the lines at the taller of the two fonts:
    // three lines of 11 points give 1 + 8 + 33 = 42.
    return 1 + 8 +
           static_cast<double>(f.lineCount()) * std::max(lineHeight(f.titleFont), lineHeight(fontAt(2, 9)));
  };
  return {width,
          [=](QPainter& p, const QRectF& r) {
            p.fillRect(r, colored ? kShade : QColor(Qt::white));
            // The last point of height is left to the bottom line, so text is centred in the space
            // above it.
            const QRectF inner = r.adjusted(8, 0, -8, -1);
            const TextStyle valueStyle = style(2, 9);
            const TitleValueFit f = fit();
            if (f.lineCount() <= 1) {
              // The extra point of width and the unclipped drawing keep rounding in the measured
              // width from cutting off the last letter.
              drawText(p, QRectF(inner.x(), inner.y(), f.titleWidth + 1, inner.height()), f.title,
                       {f.titleFont, Qt::black}, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip);
              drawText(p, inner, value, valueStyle, Qt::AlignRight | Qt::AlignVCenter);
            } else {
              const double lh = std::max(lineHeight(f.titleFont), lineHeight(valueStyle.font));
              // Each column of lines centred in the cell's height.
              const auto column = [&](const QStringList& lines, const TextStyle& st, int align) {
                // Title and value are centred separately, so a one-line title sits halfway beside
                // a three-line value. In a cell 42 high the centre is at 20.5, and three lines of
                // 11 start at 20.5 - 16.5 = 4.
                double y = inner.center().y() - lh * static_cast<double>(lines.size()) / 2;
                for (const QString& line : lines) {
                  drawText(p, QRectF(inner.x(), y, inner.width(), lh), line, st,
                           align | Qt::AlignVCenter | Qt::TextDontClip);
                  y += lh;
                }
              };
              column(f.titleLines, {f.titleFont, Qt::black}, Qt::AlignLeft);
              column(f.valueLines, valueStyle, Qt::AlignRight);
            }
            hLine(p, r.left(), r.right(), r.bottom() - 1);
          },
          height};
}

// Two cells of 240 side by side. Leaving out the second pair, or passing it empty, still draws the
// right-hand cell with its shading and bottom line, so the table keeps its shape.
Block informationTile(const QString& title, const QString& value, bool colored = true,
                      const QString& titleTwo = QString(), const QString& valueTwo = QString()) {
  return row({tableTile(title, value, colored), tableTile(titleTwo, valueTwo, colored)}, 20);
}

// Top, left and right lines with 1 of inner space on top, right and bottom; the rows close it below.
Blocks framedTable(const Blocks& rows, double below = 8, double above = 0) {
  // The spacers lie outside the frame. The frame itself draws no bottom line because the last row
  // already has one, and drawing both would double it.
  Blocks out;
  if (above > 0) out.push_back(spacer(above));
  append(out, framed(rows, Frame{.top = true,
                                 .left = true,
                                 .right = true,
                                 .bottom = false,
                                 .padTop = 1,
                                 .padRight = 1,
                                 .padBottom = 1}));
  if (below > 0) out.push_back(spacer(below));
  return out;
}

Cell tableTitle(const QString& text, double width, int align = Qt::AlignHCenter) {
  return {width, [=](QPainter& p, const QRectF& r) {
            p.fillRect(r, Qt::white);
            drawText(p, r.adjusted(8, 0, -8, -1), text, style(1, 9), align | Qt::AlignVCenter);
            hLine(p, r.left(), r.right(), r.bottom() - 1);
          }};
}

// The columns add up to 481, the same width as the title row in calibrationRegister. Title and
// value rows must share these widths for the headings to line up with their columns.
const double kThirds[3] = {160, 161, 160};

Block dosimeterTitle(const QString& a, const QString& b, const QString& c) {
  return row({tableTitle(a, kThirds[0]), tableTitle(b, kThirds[1]), tableTitle(c, kThirds[2])}, 20);
}
Block dosimeterTile(const QString& title, const QString& v1, const QString& v2, const QString& v3,
                    bool colored) {
  return row({tableTile(title, v1, colored, kThirds[0]), tableTile(title, v2, colored, kThirds[1]),
              tableTile(title, v3, colored, kThirds[2])},
             20);
}
// Takes a title per column, unlike dosimeterTile, because the name of the level depends on the
// standard of each dosimeter and can differ within one row.
Block nr15DosimeterTile(const QString& t1, const QString& t2, const QString& t3, const QString& v1,
                        const QString& v2, const QString& v3) {
  return row({tableTile(t1, v1, false, kThirds[0]), tableTile(t2, v2, false, kThirds[1]),
              tableTile(t3, v3, false, kThirds[2])},
             20);
}

const KavelDosimeterModel& dosimeterOf(const KavelTestModel& test, D d) {
  return test.generalInfo.dosimeter(d);
}

// ---- frame -------------------------------------------------------------------------------------------

QImage readImage(const QString& path) {
  // A failed load leaves the image null instead of raising an error. The report image, chart and
  // octave builders test for that and leave the picture out.
  QImage img;
  img.load(path);
  return img;
}

Block _handleLogo() {
  const FileService& files = FileService::instance();
  const QString path =
      files.getFileWithExtensionFromName(files._generalFolder(), QStringLiteral("company-logo"));
  // Without a logo file an empty block is returned. The header keeps its 44-point indent all the
  // same, so the title does not move.
  if (!files.isFileExist(path)) return empty();
  return image(readImage(path), 36, Align::center);
}

Block _buildHeader(const Block& logo) {
  // The 40 points hold the 36-point logo, the one-point rule at 37 and a small gap. Changing the
  // logo size means changing the height, the rule and the title indent together.
  return {[](double) { return 40.0; },
          [logo](QPainter& p, const QRectF& r) {
            logo.paint(p, QRectF(r.x(), r.y(), 36, 36));
            drawText(p, QRectF(r.x() + 44, r.y(), r.width() - 44, 36), tr().headTitle, style(0, 12),
                     Qt::AlignLeft | Qt::AlignVCenter);
            hLine(p, r.left(), r.right(), r.y() + 37, 1, kRuleGrey);
          }};
}

Block _buildFooter(int page, int count) {
  const QString text = tr().pageCountArea({.pageNumber = page, .pageCount = count});
  // Three points of gap under the rule plus one line of the 8-point font. The width of 100 matters
  // little here, since a single letter does not wrap.
  return {[](double) { return 3.0 + textHeight(QStringLiteral("P"), pdf::font(QString(), 8), 100); },
          [text](QPainter& p, const QRectF& r) {
            hLine(p, r.left(), r.right(), r.top(), 1, kRuleGrey);
            drawText(p, r.adjusted(0, 3, 0, 0), text, plain(8), Qt::AlignRight | Qt::AlignTop);
          }};
}

// ---- first page ----------------------------------------------------------------------------------------

Block _buildProcessedInfoDataTitle(const KavelTestModel& test) {
  // The line marking a processed report appears when the test has at least one cut, the same list
  // that later decides on the edit records section.
  if (test.generalInfo.cuts.empty()) return empty();
  // The text uses the upper 20 of the 30 points; the rest is the distance to the information
  // title.
  return {[](double) { return 30.0; },
          [](QPainter& p, const QRectF& r) {
            drawText(p, QRectF(r.x(), r.y(), r.width(), 20), tr().processedReport, plain(),
                     Qt::AlignLeft | Qt::AlignVCenter);
          }};
}

Blocks _buildInformationTable(const KavelReportModel& report, const KavelTestModel& test) {
  // The third argument alternates from row to row to produce the stripes. The optional evaluator
  // row comes fifth and is unshaded, which continues the pattern; a row inserted above it would
  // shift the stripes.
  Blocks rows = {
      informationTile(tr().evaluatedCompany, report.evaluatedCompany, false, tr().evaluatorCompany,
                      report.evaluatorCompany),
      informationTile(tr().department, report.department, true, tr().workingDay,
                      report.information.workHours + QStringLiteral(" h")),
      informationTile(tr().analyzedEmployee, report.evaluatedEmployee, false, tr().reportDate,
                      DateTimeHelper::getDateStringFromTimestamp(report.createdAt, true)),
      informationTile(tr().startDate, utc(test.createdAt, QStringLiteral("HH:mm:ss dd/MM/yyyy")), true,
                      tr().endDate, utc(endOf(test), QStringLiteral("HH:mm:ss dd/MM/yyyy"))),
  };
  if (report.information.showEvaluator)
    rows.push_back(informationTile(tr().performedBy, report.evaluatorName, false, tr().registration,
                                   report.evaluatorRegister));
  Blocks out = one(sectionTitle(tr().informations, 16));
  append(out, framedTable(rows, 0));
  return out;
}

// The instrument's serial number as the report stored it; a report saved without one (no instrument
// resolved at the time) takes the one its test was downloaded with.
QString serialNumberOf(const KavelReportModel& report, const KavelTestModel& test) {
  // A blank number and the "N/A" marker count as missing, so neither of them hides a real number
  // stored with the test.
  const auto usable = [](const std::optional<QString>& s) {
    return s && !s->trimmed().isEmpty() && *s != QLatin1String("N/A");
  };
  if (usable(report.deviceSerialNumber)) return *report.deviceSerialNumber;
  if (usable(test.serialNumber)) return *test.serialNumber;
  // When neither number is usable, the report's own text is printed as it is, which may be "N/A",
  // blank or empty.
  return report.deviceSerialNumber.value_or(QString());
}

Blocks _buildDeviceInformationArea(const KavelReportModel& report, const KavelTestModel& test) {
  // The marker matches the default the report model gives an absent MIRE number. Title and value
  // are emptied together, so no label is left without a value.
  const bool noMire = report.others.mireSerialNumber == QLatin1String("N/A");
  Blocks rows = {
      informationTile(tr().serialNumber, serialNumberOf(report, test), false, tr().manufacturer,
                      QStringLiteral("QUORVEL")),
      informationTile(tr().model, report.deviceType ? report.deviceType->title() : QString(), true,
                      noMire ? QString() : tr().mireSerialNumber,
                      noMire ? QString() : report.others.mireSerialNumber),
  };
  Blocks out = one(sectionTitle(tr().deviceAreaTitle));
  append(out, framedTable(rows));
  return out;
}

Blocks protectorTable(const KavelHearingEquipmentModel& e) {
  return framedTable({informationTile(tr().manufacturer, e.manufacturer, false, tr().model, e.name),
                      informationTile(tr().ca, e.ca, true, tr().pattern, e.standard)});
}

Blocks _buildHearingProtectionData(const KavelReportHearingProtectionModel& section) {
  // This first-page table depends on the switch alone. The detailed page with the band levels also
  // needs an octave channel that is shown.
  if (!section.showHearingProtection) return {};
  Blocks out = one(sectionTitle(tr().hearingProtectionAreaTitle));
  append(out, protectorTable(section.equipment));
  return out;
}

Blocks _buildObservation(const KavelReportOthersModel& others) {
  // Both the switch and some text are required, so an enabled but empty note prints no title.
  if (!others.showNotes || others.notes.isEmpty()) return {};
  Blocks out = one(sectionTitle(tr().observationTitle));
  append(out, framed({pdf::text(others.notes, plain(), 4, 4)}, Frame{.padLeft = 8, .padRight = 8}));
  return out;
}

Block _buildSignatureArea(const KavelReportModel& report) {
  // With an evaluator the line reads "name - register". Without one the signature label takes the
  // place of the name and the register follows it without a dash.
  const QString line = (report.evaluatorName.isEmpty() ? tr().signature : report.evaluatorName) +
                       (report.evaluatorName.isEmpty() ? QString() : QStringLiteral(" - ")) +
                       report.evaluatorRegister;
  // A long name or register wraps inside the block (at word boundaries first) instead of running past it.
  constexpr double kWidth = 240;
  // The text is wrapped once, at the width alignedRight is given below, and both closures use the
  // same lines, so the measured height fits what is painted.
  const QStringList lines = wrapLines(line, plain().font, kWidth);
  const double step = lineHeight(plain().font);
  const Block inner{
      [lines, step](double) { return 40.0 + 0.5 + 2 + std::max<qsizetype>(1, lines.size()) * step; },
      [lines, step](QPainter& p, const QRectF& r) {
        hLine(p, r.left(), r.right(), r.top() + 40, 0.5);
        double y = r.y() + 42;
        for (const QString& text : lines) {
          drawText(p, QRectF(r.x(), y, r.width(), step), text, plain(), Qt::AlignHCenter | Qt::AlignTop);
          y += step;
        }
      }};
  return alignedRight(inner, kWidth);
}

// ---- images --------------------------------------------------------------------------------------------

Blocks _buildImages(const QStringList& names) {
  const FileService& files = FileService::instance();
  Blocks out;
  for (const QString& name : names) {
    const QString path = files._reportImageFolder() + QLatin1Char('/') + name;
    // A stored name with separators could point anywhere; only files of the image folder are read.
    if (!FileService::isSingleComponent(name) || !files.isValidAppFolder(path) || !files.isFileExist(path))
      continue;
    // A file that exists but cannot be decoded is left out and the loop goes on, so one bad
    // picture does not stop the others.
    const QImage img = readImage(path);
    if (img.isNull()) continue;
    out.push_back(image(img, 150, Align::center, 0, 0, 12));
  }
  return out;
}

// ---- calibration and dosimeter settings ----------------------------------------------------------------

Blocks calibrationRegister(const QString& channel, const KavelTestCalibrationModel& c) {
  const QString notPerformed = tr().notPerformed;
  // With neither calibration performed the reference cell is emptied, since there is nothing it
  // could refer to. The offset is still printed from the stored value.
  const bool none = !c.isPreCalibrated && !c.isPosCalibrated;
  Blocks out = one(channelSubtitle(channel));
  append(out,
         framedTable({
             row({tableTitle(tr().verification, 481, Qt::AlignLeft)}, 20),
             informationTile(
                 tr().preCalibration,
                 c.isPreCalibrated ? utc(c.preCalibratedAt, DateTimeHelper::_dateTimeFormat) : notPerformed,
                 true, tr().posCalibration,
                 c.isPosCalibrated ? utc(c.posCalibratedAt, DateTimeHelper::_dateTimeFormat) : notPerformed),
             informationTile(tr().offset, fixed(c.offset) + QStringLiteral(" dB"), false,
                             none ? QString() : tr().reference, none ? QString() : c.reference.title()),
         }));
  return out;
}

Blocks _buildCalibrationResultArea(const KavelReportCalibrationModel& cal, const KavelTestModel& test) {
  // The check comes before the title is made, so a report with the three switches off gets no
  // heading over an empty area.
  if (!cal.showMicInChart && !cal.showMireInChart && !cal.showLabCalibration) return {};
  Blocks out = one(sectionTitle(tr().calibrationAreaTitle));
  // The laboratory date belongs to the instrument and comes from the test itself; the two
  // registers below come from the field calibrations of their channels.
  if (cal.showLabCalibration) {
    const QString date = DateTimeHelper::getDateStringFromTimestamp(test.deviceCalibratedAt, true);
    append(out, framedTable({row({tableTile(tr().deviceCalibrationDate, date, false, 480)}, 20)}));
  }
  if (cal.showMicInChart)
    append(out, calibrationRegister(ActiveChannelEnum(ActiveChannelEnum::mic).title(),
                                    test.generalInfo.micCalibration));
  if (cal.showMireInChart)
    append(out, calibrationRegister(ActiveChannelEnum(ActiveChannelEnum::mire).title(),
                                    test.generalInfo.mireCalibration));
  return out;
}

Blocks dosimeterSettingsTable(const QString& channel, bool enabled, bool anyActive,
                              const KavelTestModel& test, std::array<D, 3> ds) {
  // The channel has to be switched on and have a picked dosimeter. Once it does, the three columns
  // are printed together, including dosimeters that were not picked.
  if (!enabled || !anyActive) return {};
  std::array<KavelStandardModel, 3> s = {dosimeterOf(test, ds[0]).standard, dosimeterOf(test, ds[1]).standard,
                                         dosimeterOf(test, ds[2]).standard};
  // Dosimeters are numbered from 1 on paper, while the array starts at 0: title(2) reads the
  // standard at index 1.
  auto title = [&](int n) {
    return tr().dosimeterTableTitle({.number = n, .standard = s[static_cast<std::size_t>(n - 1)].name});
  };
  auto db = [](int v) { return QString::number(v) + QStringLiteral(" dB"); };
  Blocks out = one(channelSubtitle(channel));
  append(
      out,
      framedTable({
          dosimeterTitle(title(1), title(2), title(3)),
          dosimeterTile(tr().frequencyWeight, s[0].frequencyWeight.abbreviation(),
                        s[1].frequencyWeight.abbreviation(), s[2].frequencyWeight.abbreviation(), true),
          dosimeterTile(tr().timeWeight, s[0].timeWeight.title(), s[1].timeWeight.title(),
                        s[2].timeWeight.title(), false),
          dosimeterTile(tr().triggerLevel, db(s[0].threshold), db(s[1].threshold), db(s[2].threshold), true),
          dosimeterTile(tr().criterion, db(s[0].criterion), db(s[1].criterion), db(s[2].criterion), false),
          dosimeterTile(tr().doublingRate, db(s[0].doublingRate), db(s[1].doublingRate),
                        db(s[2].doublingRate), true),
          dosimeterTile(tr().peaksLimit, db(s[0].peakThreshold), db(s[1].peakThreshold),
                        db(s[2].peakThreshold), false),
      }));
  return out;
}

Blocks _buildDosimeterArea(const KavelReportModel& report, const KavelTestModel& test) {
  const auto& d = report.dosimeter;
  if (!d.isMicEnable && !d.isMireEnable) return {};
  Blocks out = one(sectionTitle(tr().dosimeterAreaTitle));
  // The array fixes which dosimeter fills which column, and title(n) numbers the columns by
  // position. The order One, Two, Three must therefore be kept.
  append(out, dosimeterSettingsTable(ActiveChannelEnum(ActiveChannelEnum::mic).title(), d.isMicEnable,
                                     d.anyMicActive(), test, {D::micOne, D::micTwo, D::micThree}));
  append(out, dosimeterSettingsTable(ActiveChannelEnum(ActiveChannelEnum::mire).title(), d.isMireEnable,
                                     d.anyMireActive(), test, {D::mireOne, D::mireTwo, D::mireThree}));
  return out;
}

// ---- evaluation results --------------------------------------------------------------------------------

Blocks _buildTestResult(const KavelTestModel& test) {
  Blocks out = one(sectionTitle(tr().testResultTitle));
  append(out,
         framedTable(
             {informationTile(tr().duration, hours(test.duration), false),
              informationTile(tr().startDate, utc(test.createdAt, QStringLiteral("HH:mm:ss dd/MM/yyyy")),
                              true, tr().endDate, utc(endOf(test), QStringLiteral("HH:mm:ss dd/MM/yyyy")))}));
  return out;
}

Blocks channelResultTable(bool recorded, const QString& channel, OctaveTypesEnum mode,
                          const KavelChannelMetricModel& metric, const KavelTestModel& test,
                          const KavelReportModel& report) {
  // What counts here is whether the test recorded the channel, not what the report's options show,
  // so the results are printed for a channel whose charts are switched off.
  if (!recorded) return {};
  const QString& wh = report.information.workHours;
  Blocks out = one(channelSubtitle(channel, 12, 0));
  // The last cell rescales the measured exposure to the report's working hours through
  // _handleChannelExposure, and its title names those hours.
  append(out, framedTable(
                  {informationTile(tr().octaves, mode.abbreviation(), false, tr().sel,
                                   fixed(metric.sel) + QStringLiteral(" dB")),
                   informationTile(tr().projectedExposure, MathHelper::pa2hToString(metric.exposureProjected),
                                   true, tr().exposure, MathHelper::pa2hToString(metric.exposure)),
                   informationTile(
                       tr().laeq, MathHelper::doubleToDbString(metric.laeq), false,
                       tr().exposureProjected({.hours = wh + QStringLiteral(" h")}),
                       MathHelper::pa2hToString(KavelPdfService::_handleChannelExposure(wh, test, metric)))},
                  8, 8));
  return out;
}

QString _standardMicCheck(const QString& name) {
  // Picks the label alone; the value beside it is the leq field in both cases. A standard named
  // "NR 15 X" gets the Lavg label because the name contains "NR 15".
  return name.contains(QStringLiteral("NR 15")) ? tr().lavg : tr().leq;
}

Blocks dosimeterResultTable(bool recorded, const KavelTestModel& test, const KavelReportModel& report,
                            std::array<D, 3> ds) {
  if (!recorded) return {};
  const auto& a = dosimeterOf(test, ds[0]);
  const auto& b = dosimeterOf(test, ds[1]);
  const auto& c = dosimeterOf(test, ds[2]);
  const QString& wh = report.information.workHours;
  auto title = [](int n, const KavelDosimeterModel& m) {
    return tr().dosimeterTableTitle({.number = n, .standard = m.standard.name});
  };
  auto pct = [](double v) { return fixed(v) + QStringLiteral(" %"); };
  auto db = [](double v) { return MathHelper::doubleToDbString(v); };
  // Scales a dose to the report's working hours. Hours that are not a whole number give not a
  // number here, although the channel table above still computes a value from them.
  auto byHours = [&](const KavelDosimeterModel& m) {
    return pct(KavelPdfService::_handleDoseExposure(wh, m, test));
  };
  // The unit goes with the hours: "(40 h):", not a stray "h" after the colon.
  const QString hoursTitle = tr().doseCalibrated({.hours = wh + QStringLiteral(" h")});
  return framedTable({
      dosimeterTitle(title(1, a), title(2, b), title(3, c)),
      dosimeterTile(tr().dose, pct(a.dose), pct(b.dose), pct(c.dose), true),
      dosimeterTile(tr().doseProjected, pct(a.doseProjected), pct(b.doseProjected), pct(c.doseProjected),
                    false),
      dosimeterTile(hoursTitle, byHours(a), byHours(b), byHours(c), true),
      nr15DosimeterTile(_standardMicCheck(a.standard.name), _standardMicCheck(b.standard.name),
                        _standardMicCheck(c.standard.name), db(a.leq), db(b.leq), db(c.leq)),
      dosimeterTile(tr().ne, db(a.leq), db(b.leq), db(c.leq), true),
      dosimeterTile(tr().nen, db(a.twa), db(b.twa), db(c.twa), false),
      dosimeterTile(tr().twa, db(a.twa), db(b.twa), db(c.twa), true),
      dosimeterTile(tr().twa8h, db(a.twaProjected), db(b.twaProjected), db(c.twaProjected), false),
      dosimeterTile(tr().peaksRegisters, QString::number(a.peaks), QString::number(b.peaks),
                    QString::number(c.peaks), true),
  });
}

Blocks _buildResultTestArea(const KavelTestModel& test, const KavelReportModel& report) {
  // The channels recorded in the test decide which result tables appear. The duration table in
  // front of them is printed in either case.
  const bool mic = test.enabledChannels.hasMic();
  const bool mire = test.enabledChannels.hasMire();
  Blocks out = _buildTestResult(test);
  // A channel's two tables stay on one page: the second channel moves to the next page whole rather
  // than leaving a few of its rows behind.
  const auto channel = [&](bool recorded, ActiveChannelEnum c, OctaveTypesEnum mode,
                           const KavelChannelMetricModel& metric, std::array<D, 3> ds) {
    Blocks blocks = channelResultTable(recorded, c.title(), mode, metric, test, report);
    append(blocks, dosimeterResultTable(recorded, test, report, ds));
    // An unrecorded channel yields no blocks, and the check keeps an empty group from being added
    // for it.
    if (!blocks.empty()) out.push_back(together(blocks));
  };
  channel(mic, ActiveChannelEnum::mic, test.micOctaveMode, test.generalInfo.micMetric,
          {D::micOne, D::micTwo, D::micThree});
  channel(mire, ActiveChannelEnum::mire, test.mireOctaveMode, test.generalInfo.mireMetric,
          {D::mireOne, D::mireTwo, D::mireThree});
  return out;
}

// ---- hearing protection --------------------------------------------------------------------------------

// Eight cells spread over the width: the first 70 wide at the left, seven 30 wide centred.
Block hearingRow(const QString& title, const QStringList& values, bool shaded, bool isTitle) {
  return {[](double) { return 20.0; },
          [=](QPainter& p, const QRectF& r) {
            if (shaded) p.fillRect(r, kShade);
            const QRectF inner = r.adjusted(12, 0, -12, 0);
            // The longest row title ("Standard Deviation [dB]:") does not fit 70 points; its cell grows.
            const double first =
                std::max(70.0, QFontMetricsF(fontAt(1, 9)).horizontalAdvance(tr().standardDeviation) + 4);
            // The space left after the title and seven 30-point cells is shared among seven gaps.
            // With 460 points inside and a 110-point title, (460 - 110 - 210) / 7 gives 20, so
            // columns start 50 points apart.
            const double gap = (inner.width() - first - 7 * 30) / 7;
            drawText(p, QRectF(inner.x(), r.y(), first, 20), title, style(1, 9),
                     Qt::AlignLeft | Qt::AlignVCenter);
            double x = inner.x() + first + gap;
            for (const QString& v : values) {
              // Drawing without clipping lets a value wider than 30 points run into the gaps
              // beside it instead of losing digits.
              drawText(p, QRectF(x, r.y(), 30, 20), v, isTitle ? style(1, 9) : plain(),
                       Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip);
              x += 30 + gap;
            }
          }};
}

QStringList seven(const std::vector<double>& values) {
  QStringList out;
  // Brings a list of another length to seven entries: five values are followed by two "0.00", and
  // values after the seventh are dropped. This matters because the model keeps a stored list at
  // its own length.
  for (std::size_t k = 0; k < 7; ++k) out << fixed(k < values.size() ? values[k] : 0.0);
  return out;
}

Blocks _buildHearingProtectionArea(const KavelReportModel& report) {
  // The levels are printed as they stand in the report's equipment and nothing here computes them.
  // They must be filled in before buildDocument is called, or their defaults of zero are printed.
  const auto& e = report.hearingProtection.equipment;
  Blocks out = one(sectionTitle(tr().hearingProtectionAreaTitle, 16));
  append(out, protectorTable(e));
  const QStringList bands = {QStringLiteral("125"), QStringLiteral("250"), QStringLiteral("500"),
                             QStringLiteral("1k"),  QStringLiteral("2k"),  QStringLiteral("4k"),
                             QStringLiteral("8k")};
  // Formatted here and captured as text, so the painting closure does not depend on the report
  // still existing.
  const QString npsTotal = fixed(e.npsTotal), npsPTotal = fixed(e.npsPTotal);
  const Block totals{[](double) { return 19.0; },
                     [=](QPainter& p, const QRectF& r) {
                       hLine(p, r.left(), r.right(), r.top());
                       const QRectF inner = r.adjusted(12, 1, -12, 0);
                       const QStringList texts = {tr().npsTotal, npsTotal, tr().npsPTotal, npsPTotal};
                       QFontMetricsF m(fontAt(1, 9));
                       double used = 0;
                       for (const QString& s : texts) used += m.horizontalAdvance(s);
                       // Four texts leave three equal gaps. With 460 points inside and 340 taken
                       // by the texts each gap is 40, and the last text ends at the right margin.
                       const double gap = (inner.width() - used) / 3;
                       double x = inner.x();
                       for (const QString& s : texts) {
                         const double w = m.horizontalAdvance(s);
                         drawText(p, QRectF(x, inner.y(), w + 1, inner.height()), s, style(1, 9),
                                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip);
                         x += w + gap;
                       }
                     }};
  // The shading flag alternates through the rows and the last flag marks the heading row, which is
  // set in the heavier font.
  append(out, framed({hearingRow(tr().frequency, bands, false, true),
                      hearingRow(tr().nps, seven(e.nps), true, false),
                      hearingRow(tr().attenuation, seven(e.noiseReduction), false, false),
                      hearingRow(tr().standardDeviation, seven(e.standardDeviation), true, false),
                      hearingRow(tr().npsP, seven(e.npsP), false, false), totals},
                     Frame{.padTop = 1, .padLeft = 1, .padRight = 1, .padBottom = 1}));
  out.push_back(spacer(8));
  return out;
}

// ---- event tables --------------------------------------------------------------------------------------

struct EventLines {
  bool headerTop, headerLeft, headerRight, headerBottom;
  bool rowLeft, rowRight, rowBottom, lastRight, lastBottom;
};

Blocks eventTable(const QStringList& header, const std::vector<QStringList>& rows, const EventLines& lines) {
  // A table without rows has no header either, so callers can append the result without checking.
  if (rows.empty()) return {};
  auto cells = [](QPainter& p, const QRectF& r, const QStringList& texts, const TextStyle& st) {
    const QRectF inner = r.adjusted(12, 0, -12, 0);
    // Columns share the width equally, as many as there are texts: 460 points and four texts give
    // 115 each. Header and rows must therefore have the same number of entries to line up.
    const double w = inner.width() / std::max<qsizetype>(1, texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
      drawText(p, QRectF(inner.x() + static_cast<double>(i) * w, r.y(), w, r.height()), texts[i], st,
               Qt::AlignLeft | Qt::AlignVCenter);
  };
  Blocks out;
  // The header is held by a shared pointer so that the rows can refer to the one block instead of
  // carrying a copy each.
  const auto title = std::make_shared<const Block>(Block{[](double) { return 20.0; },
                                                         [=](QPainter& p, const QRectF& r) {
                                                           p.fillRect(r, Qt::white);
                                                           cells(p, r, header, style(1, 9));
                                                           if (lines.headerTop)
                                                             hLine(p, r.left(), r.right(), r.top());
                                                           if (lines.headerBottom)
                                                             hLine(p, r.left(), r.right(), r.bottom() - 1);
                                                           if (lines.headerLeft)
                                                             vLine(p, r.left(), r.top(), r.bottom());
                                                           if (lines.headerRight)
                                                             vLine(p, r.right() - 1, r.top(), r.bottom());
                                                         }});
  out.push_back(*title);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool shaded = i % 2 == 0;  // rows numbered from 1: odd ones shaded
    const bool last = i + 1 == rows.size();
    // The row closure captures this copy, since the caller's vector is gone by the time the page
    // is painted.
    const QStringList texts = rows[i];
    Block rowBlock{[](double) { return 20.0; },
                   [=](QPainter& p, const QRectF& r) {
                     p.fillRect(r, shaded ? kShade : QColor(Qt::white));
                     cells(p, r, texts, plain());
                     if (lines.rowLeft) vLine(p, r.left(), r.top(), r.bottom());
                     if (lines.rowRight || (last && lines.lastRight))
                       vLine(p, r.right() - 1, r.top(), r.bottom());
                     if (lines.rowBottom || (last && lines.lastBottom))
                       hLine(p, r.left(), r.right(), r.bottom() - 1);
                   }};
    rowBlock.repeatedHeader = title;  // a row that opens a page has the table's header above it
    out.push_back(std::move(rowBlock));
  }
  return out;
}

// Edit records and peaks: lines left and bottom on every row, top on the header, right on the last row.
const EventLines kRecordLines{true, true, false, true, true, false, true, true, true};
// Overloads: header top, left, right; rows left and right; the last also bottom.
const EventLines kOverloadLines{true, true, true, false, true, true, false, false, true};

Blocks _buildProcessedDataTile(const std::vector<KavelChartCutLogModel>& cuts) {
  std::vector<QStringList> rows;
  // The section number comes from the cut itself and not from its place in the list, unlike the
  // numbering of peaks and overloads.
  for (const auto& c : cuts) rows.push_back({tr().cutSection({.id = c.id}), hours(c.start), hours(c.end)});
  const auto& info = t().views.kavelInfoChart;
  return eventTable({info.name, info.start, info.end}, rows, kRecordLines);
}

Blocks _buildPeaksTile(const std::vector<KavelAudioPeakLogModel>& peaks, D dosimeter,
                       const KavelStandardModel& standard) {
  // A dosimeter without peaks adds nothing, not even its title, so the caller can go through three
  // dosimeters without checking them.
  if (peaks.empty()) return {};
  std::vector<QStringList> rows;
  // Counting restarts for each dosimeter's table, so a peak's number identifies it only within
  // that table.
  int n = 1;
  for (const auto& e : peaks)
    rows.push_back(
        {tr().peakId({.id = n++}), fixed(e.peak) + QStringLiteral(" dB"), hours(e.time), hours(e.duration)});
  const auto& info = t().views.kavelInfoChart;
  Blocks out = one(pdf::text(
      tr().dosimeterTableTitle({.number = static_cast<int>(dosimeter) + 1, .standard = standard.name}),
      style(1, 11), 8, 4));
  append(out, eventTable({info.name, info.value, info.time, info.duration}, rows, kRecordLines));
  return out;
}

Blocks _buildOverloadsTile(const std::vector<KavelAudioPeakLogModel>& events, const QString& channel,
                           bool show) {
  if (!show || events.empty()) return {};
  std::vector<QStringList> rows;
  int n = 1;
  // The end is worked out as start plus duration. An overload at 10 s lasting 3 s is listed from
  // 10 s to 13 s.
  for (const auto& e : events)
    rows.push_back({t().views.kavelInfoChart.overloadId({.id = n++}), hours(e.time),
                    hours(e.time + e.duration), hours(e.duration)});
  Blocks out = one(pdf::text(channel, style(1, 11), 0, 8, Align::center));
  append(out, eventTable({tr().name, tr().start, tr().end, tr().durationSubtitle}, rows, kOverloadLines));
  return out;
}

// ---- charts --------------------------------------------------------------------------------------------

Blocks _buildCharts(const QString& imageName, int dosimeterNumber, const QString& standardName) {
  Blocks out =
      one(pdf::text(tr().dosimeterTableTitle({.number = dosimeterNumber, .standard = standardName}).toUpper(),
                    style(1, 10), 8, 8));
  const QImage img =
      readImage(KavelPdfService::chartImagesPath() + QLatin1Char('/') + imageName + QStringLiteral(".png"));
  // A capture that failed leaves its caption alone rather than losing the whole document.
  if (!img.isNull()) out.push_back(image(img, 0, Align::center, 4, 4));
  return one(together(out));  // a caption never stays behind at the foot of a page
}

// A section title over a bordered box of blocks: the title goes to a new page together with the box's
// first blocks (the subtitle and the first chart), never alone at the foot of one.
Blocks titledBox(const Block& title, const Blocks& inside) {
  // The frame is applied to the whole content first and the blocks are split afterwards, so the
  // border runs on from the part kept with the title to the part that follows it.
  const Blocks boxed = framed(inside, Frame{.padLeft = 8, .padRight = 8});
  Blocks head = one(title);
  // Declared outside the loop because the insert below continues from where it stopped. Of four
  // boxed blocks, 0 and 1 go with the title and 2 and 3 follow; with a single block, nothing is
  // left over.
  std::size_t i = 0;
  for (; i < boxed.size() && i < 2; ++i) head.push_back(boxed[i]);
  Blocks out = one(together(head));
  out.insert(out.end(), boxed.begin() + static_cast<std::ptrdiff_t>(i), boxed.end());
  return out;
}

Blocks chartSection(const QString& title, double titleAbove, const QString& subtitle,
                    const std::vector<std::pair<bool, int>>& charts, const QString& prefix,
                    const KavelTestModel& test, bool mire) {
  Blocks inside = one(pdf::text(subtitle, style(1, 9), 8, 0, Align::center));
  // Together with the prefix and the channel these form the capture's file name: "Instant", "Mic"
  // and "Two" give InstantMicTwo.png. Whatever saves the captures has to use the same names.
  const char* suffixes[] = {"One", "Two", "Three"};
  for (const auto& [shown, n] : charts) {
    if (!shown) continue;
    // Turns a channel and a number from 1 to 3 into the enum value: MIRE number 2 gives 3 + 2 - 1
    // = 4, which is mireTwo.
    const D d = static_cast<D::Value>((mire ? 3 : 0) + n - 1);
    append(inside, _buildCharts(prefix + (mire ? QStringLiteral("Mire") : QStringLiteral("Mic")) +
                                    QLatin1String(suffixes[n - 1]),
                                n, dosimeterOf(test, d).standard.name));
  }
  return titledBox(sectionTitle(title, titleAbove), inside);
}

Blocks _buildOctavesMicsChart(bool enabled, const QString& imageName, const QString& caption) {
  // There is one octave capture per channel, so the caption is the channel's name and no dosimeter
  // is involved.
  if (!enabled) return {};
  Blocks out = one(pdf::text(caption, style(1, 9), 16, 0, Align::center));
  const QImage img =
      readImage(KavelPdfService::chartImagesPath() + QLatin1Char('/') + imageName + QStringLiteral(".png"));
  if (!img.isNull()) out.push_back(image(img, 0, Align::center, 24, 24));
  return one(together(out));
}

// ---- minute table --------------------------------------------------------------------------------------

Blocks _buildNoiseDataTable(const KavelTestModel& test, const std::vector<double>& values) {
  const auto rows = KavelPdfService::minuteRows(test, values);
  Blocks pages;
  const auto& tr0 = tr();
  // A page holds 250 minutes in five columns of 50. 620 minutes give pages of 250, 250 and 120
  // rows.
  for (std::size_t start = 0; start < rows.size(); start += 250) {
    const std::size_t end = std::min(start + 250, rows.size());
    // The page's rows are copied because its closure paints them after the full list has gone out
    // of scope.
    std::vector<KavelPdfService::MinuteRow> page(rows.begin() + static_cast<std::ptrdiff_t>(start),
                                                 rows.begin() + static_cast<std::ptrdiff_t>(end));
    const bool lastPage = end == rows.size();
    const QStringList header = {tr0.ind, tr0.dh, tr0.laeqDb};
    const std::size_t tallest = std::min<std::size_t>(50, page.size());
    // The tallest column sets the height, plus a heading row, at 12 points a row, with 1 above, 1
    // below and 2 after the box. A full page takes 1 + 612 + 3 = 616, and one of 30 rows takes
    // 376.
    const double height = 1 + 12.0 * static_cast<double>(tallest + 1) + 1 + 2;
    pages.push_back(
        {[height](double) { return height; },
         [page, lastPage, header](QPainter& p, const QRectF& r) {
           const double colW = (r.width() - 3) / 5;
           // A cell is 2 points narrower than its column and at most 96 wide. A width of 483 gives
           // columns of 96 and cells of 94, which leaves room for the separator.
           const double cellW = std::min(96.0, colW - 2);
           auto cell = [&](double x, double y, const QStringList& texts, bool shaded, bool isLast,
                           bool isTitle) {
             const QRectF c(x, y, cellW, 12);
             p.fillRect(c, shaded ? kShade : QColor(Qt::white));
             vLine(p, c.left(), c.top(), c.bottom());
             if (isLast) hLine(p, c.left(), c.right(), c.bottom() - 1);
             const TextStyle st = style(isTitle ? 1 : 3, 7);
             const QRectF in = c.adjusted(8, 0, -8, 0);
             drawText(p, in, texts[0], st, Qt::AlignLeft | Qt::AlignVCenter);
             drawText(p, in, texts[1], st, Qt::AlignHCenter | Qt::AlignVCenter);
             drawText(p, in, texts[2], st, Qt::AlignRight | Qt::AlignVCenter);
             // The separator falls half a point before the next column starts: the cell's own
             // offset and this distance add up to the column width less 0.5.
             vLine(p, x + (colW + cellW) / 2, y, y + 12);
           };
           // Columns are filled from top to bottom and then left to right. On a page of 120 rows
           // the first two take 50 each and the third takes 20, and the other two are not drawn.
           for (std::size_t col = 0; col * 50 < page.size(); ++col) {
             const double x = r.x() + 1 + static_cast<double>(col) * colW + (colW - cellW - 1) / 2;
             double y = r.y() + 1;
             cell(x, y, header, false, false, true);
             for (std::size_t i = col * 50; i < std::min(page.size(), col * 50 + 50); ++i) {
               y += 12;
               const auto& m = page[i];
               // Closes the table after the very last minute. Columns that end on earlier pages
               // get no line of their own and rest on the box.
               const bool isLast = lastPage && i + 1 == page.size();
               // The index runs on across pages, so the stripes follow the minute number and not
               // the position on the page.
               cell(x, y, {QString::number(m.index), m.time, m.value}, m.index % 2 == 1, isLast, false);
             }
           }
           const QRectF box(r.x(), r.y(), r.width(), r.height() - 2);
           hLine(p, box.left(), box.right(), box.top());
           hLine(p, box.left(), box.right(), box.bottom() - 1);
           vLine(p, box.left(), box.top(), box.bottom());
           vLine(p, box.right() - 1, box.top(), box.bottom());
         }});
  }
  return pages;
}

// Keeps one value per record in recording order. minuteRows depends on that, as it finds a minute
// by counting 60 entries.
std::vector<double> lAeqOf(const KavelRecordList& records) {
  std::vector<double> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(r.lAeq);
  return out;
}

}  // namespace

// ---- public --------------------------------------------------------------------------------------------

std::vector<KavelAudioPeakLogModel> KavelPdfService::_selectPeaks(
    const std::vector<KavelAudioPeakLogModel>& peaks, KavelChartDosimetersEnum dosimeter) {
  std::vector<KavelAudioPeakLogModel> out;
  // The original order is kept, so the numbers given to the peaks later follow the order in the
  // test.
  for (const auto& e : peaks)
    if (e.dosimeter == dosimeter) out.push_back(e);
  return out;
}

std::vector<KavelAudioPeakLogModel> KavelPdfService::_selectMicOverloads(
    const std::vector<KavelAudioPeakLogModel>& o) {
  std::vector<KavelAudioPeakLogModel> out;
  // Overloads are grouped by channel and not by dosimeter, so the events of the three mic
  // dosimeters end up in one list.
  for (const auto& e : o)
    if (e.dosimeter == D::micOne || e.dosimeter == D::micTwo || e.dosimeter == D::micThree) out.push_back(e);
  return out;
}

std::vector<KavelAudioPeakLogModel> KavelPdfService::_selectMireOverloads(
    const std::vector<KavelAudioPeakLogModel>& o) {
  std::vector<KavelAudioPeakLogModel> out;
  for (const auto& e : o)
    if (e.dosimeter == D::mireOne || e.dosimeter == D::mireTwo || e.dosimeter == D::mireThree)
      out.push_back(e);
  return out;
}

double KavelPdfService::_handleChannelExposure(const QString& workHours, const KavelTestModel& test,
                                               const KavelChannelMetricModel& metric) {
  bool ok = false;
  double h = workHours.trimmed().toDouble(&ok);
  // Text that is not a number counts as 8 hours. The conversion uses the C locale, so "7.5" is
  // read as seven and a half while "7,5" falls back to 8.
  if (!ok || std::isnan(h)) h = 8;
  const double seconds = static_cast<double>(test.duration.count() / 1000000);
  // Exposure per measured hour times the working hours: 0.5 over two hours becomes 0.25 an hour
  // and 2.0 for eight hours. The duration is cut to whole seconds, so the test has to last at
  // least one.
  return metric.exposure / (seconds / 3600.0) * h;
}

double KavelPdfService::_handleDoseExposure(const QString& workHours, const KavelDosimeterModel& dosimeter,
                                            const KavelTestModel& test) {
  bool ok = false;
  const int h = workHours.trimmed().toInt(&ok);
  // Hours that are not a whole number print as not a number rather than as a guess.
  if (!ok) return std::nan("");
  const double seconds = static_cast<double>(test.duration.count() / 1000000);
  // Divides the dose by the share of the working day that was measured. A dose of 25 over two
  // hours in an 8 h day is 25 / (7200 / 28800) = 100.
  return dosimeter.dose / (seconds / (static_cast<double>(h) * 3600.0));
}

std::vector<KavelPdfService::MinuteRow> KavelPdfService::minuteRows(const KavelTestModel& test,
                                                                    const std::vector<double>& values) {
  std::vector<MinuteRow> rows;
  // Rounds up, so a minute that has only begun gets a row too: 150 values give (150 + 59) / 60 = 3
  // rows.
  const std::size_t n = (values.size() + 59) / 60;
  for (std::size_t i = 1; i <= n; ++i) {
    // A minute is represented by its first value, not by an average: three rows read entries 0, 60
    // and 120. Because of the rounding above, this index stays inside the list.
    const double v = values[(i - 1) * 60];
    // The time is the end of the minute, so the first row is stamped 60 s after the start. Not a
    // number is spelled out because QString::number would write it in lower case.
    rows.push_back({static_cast<int>(i),
                    utc(test.createdAt + static_cast<std::int64_t>(i) * 60000, QStringLiteral("HH:mm:ss")),
                    std::isnan(v) ? QStringLiteral("NaN") : QString::number(v, 'f', 2)});
  }
  return rows;
}

pdf::Document KavelPdfService::buildDocument(const KavelReportModel& report, const KavelTestModel& test) {
  // The fonts and the chart folder are set before the first builder runs, since builders measure
  // text with the one and load captures from the other.
  _fonts = PdfService::instance().fonts();
  _chartImagesPath = test.path + QStringLiteral("/ChartImages");
  const auto& peaks = test.generalInfo.peaks;
  // Splits the peaks once, by enum value, so the peak section can address a channel as three
  // neighbouring entries.
  for (int i = 0; i < 6; ++i) _peaks[i] = _selectPeaks(peaks, static_cast<D::Value>(i));
  _overloadsMic = _selectMicOverloads(test.generalInfo.overloads);
  _overloadsMire = _selectMireOverloads(test.generalInfo.overloads);

  pdf::Document doc;
  // The logo is read once: every page then draws the same image, which the PDF holds once, instead
  // of a file read, a decode and a copy of the picture a page.
  doc.setHeader([logo = _handleLogo()] { return _buildHeader(logo); });
  // Passed as a function and not as a finished block because the text needs the page number and
  // the page count.
  doc.setFooter(_buildFooter);
  const QString mic = ActiveChannelEnum(ActiveChannelEnum::mic).title();
  const QString mire = ActiveChannelEnum(ActiveChannelEnum::mire).title();

  // 1 Information.
  Blocks first = one(_buildProcessedInfoDataTitle(test));
  append(first, _buildInformationTable(report, test));
  append(first, _buildDeviceInformationArea(report, test));
  append(first, _buildHearingProtectionData(report.hearingProtection));
  append(first, _buildObservation(report.others));
  first.push_back(_buildSignatureArea(report));
  doc.addGroup(first);

  // 2 Images.
  if (!report.images.isEmpty()) {
    Blocks images = one(pdf::text(tr().images, style(0, 11), 16, 8));
    append(images, _buildImages(report.images));
    doc.addGroup(images);
  }

  // 3 Calibration and dosimeter settings.
  const auto& cal = report.calibration;
  if (cal.showMicInChart || cal.showMireInChart || cal.showLabCalibration || report.dosimeter.isMicEnable ||
      report.dosimeter.isMireEnable) {
    // The condition above repeats the checks of both builders. A new switch in either of them has
    // to be added there as well, or its content would not be reached.
    Blocks g = _buildCalibrationResultArea(cal, test);
    append(g, _buildDosimeterArea(report, test));
    doc.addGroup(g);
  }

  // 4 Results.
  doc.addGroup(_buildResultTestArea(test, report));

  // 5 Hearing protection.
  if (report.hearingProtection.showHearingProtection &&
      (report.octave.micShown() || report.octave.mireShown()))
    doc.addGroup(_buildHearingProtectionArea(report));

  // 6 Edit records.
  const auto& cuts = test.generalInfo.cuts;
  if (!cuts.empty()) {
    Blocks g = one(sectionTitle(tr().processedDataTitle));
    append(g, _buildProcessedDataTile(cuts));
    doc.addGroup(g);
  }

  // 7 Peaks.
  if (report.others.showPeaksLog && !peaks.empty()) {
    Blocks g = one(sectionTitle(tr().peaksRecordsTitle));
    auto channelPeaks = [&](const QString& title, int from) {
      // The channel's name is printed when one of its three dosimeters has peaks. The tiles below
      // skip the empty ones themselves, so a silent channel leaves no trace.
      if (!_peaks[from].empty() || !_peaks[from + 1].empty() || !_peaks[from + 2].empty())
        g.push_back(pdf::text(title, style(1, 11), 0, 0, Align::center));
      for (int i = from; i < from + 3; ++i) {
        const D d = static_cast<D::Value>(i);
        append(g, _buildPeaksTile(_peaks[i], d, dosimeterOf(test, d).standard));
      }
    };
    // The arguments are the first enum value of each channel: 0 to 2 for the mic and 3 to 5 for
    // MIRE.
    channelPeaks(mic, 0);
    channelPeaks(mire, 3);
    doc.addGroup(g);
  }

  // 8 Overloads.
  const bool showOverloads = report.others.showOverloadsLog;
  if (showOverloads && !test.generalInfo.overloads.empty()) {
    Blocks g = one(pdf::text(tr().overloadsAreaTitle, style(0, 11), 32, 8));
    // A channel without overloads returns nothing, so the section can consist of its title and one
    // channel's table.
    append(g, _buildOverloadsTile(_overloadsMic, mic, showOverloads));
    append(g, _buildOverloadsTile(_overloadsMire, mire, showOverloads));
    doc.addGroup(g);
  }

  // 9 to 14 Chart sections.
  auto charts = [](const KavelReportDosimeterOptionModel& o, bool mireSide, bool extra) {
    // The channel switch is combined with the extra condition, and a dosimeter's chart is shown
    // when both hold and the dosimeter is picked. Each pair carries that result and the number
    // used in the caption and file name.
    const bool on = (mireSide ? o.isMireEnable : o.isMicEnable) && extra;
    return std::vector<std::pair<bool, int>>{
        {on && (mireSide ? o.isMireOneActive : o.isMicOneActive), 1},
        {on && (mireSide ? o.isMireTwoActive : o.isMicTwoActive), 2},
        {on && (mireSide ? o.isMireThreeActive : o.isMicThreeActive), 3}};
  };
  // The chart sections follow each other in one flow: a section starts a new page only when it does
  // not fit the rest of the page before, so a single chart does not stand alone on a page.
  const auto& in = report.instantNoise;
  const auto& dose = report.dosimeter;
  const bool hist = report.others.showHistogram;
  Blocks chartFlow;
  // micShown() and mireShown() require a picked dosimeter, so a section is not opened with a title
  // and subtitle but no chart.
  if (in.micShown())
    append(chartFlow, chartSection(tr().instantNoiseAreaTitle, 32, mic, charts(in, false, true),
                                   QStringLiteral("Instant"), test, false));
  if (in.mireShown())
    append(chartFlow, chartSection(tr().instantNoiseAreaTitle, 32, mire, charts(in, true, true),
                                   QStringLiteral("Instant"), test, true));
  if (dose.micShown())
    append(chartFlow, chartSection(tr().dosimetryChartsTitle, 20, mic, charts(dose, false, true),
                                   QStringLiteral("Dosimeter"), test, false));
  if (dose.mireShown())
    append(chartFlow, chartSection(tr().dosimetryChartsTitle, 20, mire, charts(dose, true, true),
                                   QStringLiteral("Dosimeter"), test, true));
  // Histograms have one switch for the report and no choice of dosimeters of their own; they
  // follow the channels and dosimeters picked for the instant noise charts.
  if (in.micShown() && hist)
    append(chartFlow, chartSection(tr().histogramTitle, 20, mic, charts(in, false, hist),
                                   QStringLiteral("Histogram"), test, false));
  if (in.mireShown() && hist)
    append(chartFlow, chartSection(tr().histogramTitle, 20, mire, charts(in, true, hist),
                                   QStringLiteral("Histogram"), test, true));

  // 15 Octaves.
  const auto& oct = report.octave;
  // The channel switch is enough here, with no dosimeter picked, because the capture covers the
  // whole channel. The hearing protection page is stricter and asks for micShown() or mireShown().
  if (oct.isMicEnable || oct.isMireEnable) {
    Blocks inside = _buildOctavesMicsChart(oct.isMicEnable, QStringLiteral("OctavesMic"), mic);
    append(inside, _buildOctavesMicsChart(oct.isMireEnable, QStringLiteral("OctavesMire"), mire));
    append(chartFlow, titledBox(sectionTitle(tr().octavesChartsTitle, 20), inside));
  }
  // The chart sections above are added as one group, which is what lets them share pages.
  if (!chartFlow.empty()) doc.addGroup(chartFlow);

  // 16, 17 Minute tables.
  auto minuteGroups = [&](bool enabled, const KavelRecordList& records, const QString& channel) {
    if (!enabled) return;
    // The table follows the channel switch of the instant noise options and ignores the picked
    // dosimeters, since the values belong to the channel's records.
    const Blocks pages = _buildNoiseDataTable(test, lAeqOf(records));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      Blocks g;
      // The title stands on the first page of the channel's table; the following pages open
      // directly with their columns, which repeat the headings.
      if (i == 0)
        g.push_back(
            pdf::text(tr().instantDataTitle({.value = QStringLiteral("(") + channel + QStringLiteral(")")}),
                      style(0, 11), 0, 0, Align::left, 20));
      g.push_back(pages[i]);
      doc.addGroup(g);
    }
  };
  minuteGroups(in.isMicEnable, test.micData, tr().mic);
  minuteGroups(in.isMireEnable, test.mireData, tr().mire);
  return doc;
}

// Report and test are taken by value, so they live in the coroutine's own frame and the caller may
// change or drop its copies while the output is pending.
QCoro::Task<void> KavelPdfService::generate(KavelReportModel report, KavelTestModel test) {
  std::optional<BusyCursor> busy(std::in_place);  // the document is composed before the picker opens
  const pdf::Document doc = buildDocument(report, test);
  // Ended by hand before the wait. Left to the end of the scope, the busy cursor would stay on
  // while the user chooses a file.
  busy.reset();
  // The document is a local of the coroutine and stays alive until the output has finished. The
  // test's name is passed along with it.
  co_await PdfService::instance().generate(doc, test.name);
}
