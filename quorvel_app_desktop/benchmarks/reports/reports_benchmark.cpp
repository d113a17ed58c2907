// The PDF report of a day's and a week's two-channel test, from "Generate PDF" to the file: the report's
// series, the chart images, the document and its write (without the folder picker itself). The two
// intervals the user waits for are counted apart: from the click to the picker (to_picker_ms) and from
// the picker to the file (after_picker_ms). The test is decoded from its log, as the program opens it.

#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include "../charts/long_test_log.h"
#include "charts/helpers/chart_helper.h"
#include "charts/views/kavel_chart_specs.h"
#include "charts/views/kit/chart_view.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "platform/services/file_service.h"
#include "reports/helpers/kavel_report_test_helper.h"
#include "reports/kavel_reports_cubit.h"
#include "reports/services/kavel_pdf_service.h"
#include "reports/services/pdf_service.h"

namespace {

// Every group of the report on: all six dosimeters of each chart kind, histograms, both logs, notes.
KavelReportModel fullReport() {
  KavelReportModel r;
  r.name = QStringLiteral("Daily check");
  r.evaluatedCompany = QStringLiteral("ACME Metal");
  r.evaluatorName = QStringLiteral("Ana Souza");
  r.information = {.showEvaluator = true, .workHours = QStringLiteral("8")};
  r.calibration = {true, true, true};
  r.others = {.showHistogram = true,
              .showPeaksLog = true,
              .showOverloadsLog = true,
              .showNotes = true,
              .notes = QStringLiteral("Measured over a whole day."),
              .mireSerialNumber = QStringLiteral("MIRE00001234")};
  for (auto* s : {&r.instantNoise, &r.dosimeter, &r.octave}) {
    s->isMicEnable = s->isMireEnable = true;
    s->isMicOneActive = s->isMicTwoActive = s->isMicThreeActive = true;
    s->isMireOneActive = s->isMireTwoActive = s->isMireThreeActive = true;
  }
  return r;
}

void BM_ReportPdf(benchmark::State& state) {
  QTemporaryDir root;
  FileService files(root.path());
  files.initFolders();
  const QString folder = files._testsFolder() + QLatin1Char('/') + long_test_log::kDeviceFolder +
                         QLatin1Char('/') + long_test_log::kTestNumber;
  const int seconds = static_cast<int>(state.range(0));
  if (!long_test_log::write(folder, seconds)) return state.SkipWithError("the log could not be written");
  const KavelTestModel test = KavelTestDecoder::decodeFolder(folder);
  const KavelReportModel report = fullReport();
  const QString images = folder + QStringLiteral("/ChartImages");
  QDir().mkpath(images);
  QTemporaryDir out;
  int pages = 0;
  qint64 bytes = 0;
  // Where the time goes, in milliseconds a run.
  double phases[4] = {};
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  for (auto _ : state) {
    auto t = Clock::now();
    KavelCurrentTestDataModel series;
    KavelReportTestHelper::fillReportSeries(test, series);
    phases[0] += since(t);
    t = Clock::now();
    ChartHelper::renderReportImages(KavelReportsCubit::chartImagesToCapture(report), series, test, images);
    phases[1] += since(t);
    t = Clock::now();
    const pdf::Document document = KavelPdfService::buildDocument(report, test);
    phases[2] += since(t);
    t = Clock::now();
    const QString path = out.filePath(QStringLiteral("report.pdf"));
    if (!PdfService::write(document, path).isSuccess()) return state.SkipWithError("the PDF was not written");
    phases[3] += since(t);
    pages = document.pageCount();
    bytes = QFileInfo(path).size();
  }
  const char* names[] = {"series_ms", "images_ms", "document_ms", "write_ms"};
  const auto runs = static_cast<double>(state.iterations());
  for (int i = 0; i < 4; ++i) state.counters[names[i]] = phases[i] / runs;
  state.counters["to_picker_ms"] = (phases[0] + phases[1] + phases[2]) / runs;
  state.counters["after_picker_ms"] = phases[3] / runs;
  state.counters["pages"] = pages;
  state.counters["pdf_KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_ReportPdf)->Arg(86400)->Arg(7 * 86400)->Unit(benchmark::kMillisecond)->Iterations(3);

// One report image: drawn, then encoded as PNG at a few deflate levels (-1: the default).
void BM_DayReportImage(benchmark::State& state) {
  QTemporaryDir root;
  FileService files(root.path());
  files.initFolders();
  const QString folder = files._testsFolder() + QStringLiteral("/KAVEL_1/1");
  if (!long_test_log::write(folder, 86400)) return state.SkipWithError("no log");
  const KavelTestModel test = KavelTestDecoder::decodeFolder(folder);
  KavelCurrentTestDataModel series;
  KavelReportTestHelper::fillReportSeries(test, series);
  const auto spec = KavelChartSpecs::reportImage(KavelChartImagesEnum::instantMicOne, series, test);
  double draw = 0, encode = 0;
  qint64 size = 0;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const QImage image = ChartView::renderImage(*spec, QSize(ChartHelper::kReportImageWidth, 300));
    draw += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    t = std::chrono::steady_clock::now();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", static_cast<int>(state.range(0)));
    encode += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    size = png.size();
  }
  state.counters["draw_ms"] = draw / static_cast<double>(state.iterations());
  state.counters["encode_ms"] = encode / static_cast<double>(state.iterations());
  state.counters["png_KiB"] = static_cast<double>(size) / 1024.0;
}
BENCHMARK(BM_DayReportImage)->Arg(-1)->Arg(80)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PdfService::init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
