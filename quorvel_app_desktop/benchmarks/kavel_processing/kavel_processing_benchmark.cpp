// Speed and memory of the Kavel test processing: reading logs, the whole decode with results, and
// the record exports; the Fresh ones run the job once in a new process, as the user meets it, and
// report that process's peak resident set.
//
// Also, for benchmarks/compare_with_numpy.py:
// --write-logs=<dir>[,48h][,7d] writes two-channel TEST.LOG folders <dir>/<layout>-<length> of 28,800 s
//   (8h) and 86,400 s (day), 172,800 s (48h) and 604,800 s (7d) too when asked, in both layouts: "turns" (the
//   channels taking turns, one record of each a second, as the instrument writes) and "block" (every mic
//   record, then every mire record, as this program writes a saved cut);
// --fresh=<job> runs one job in this new process and prints "<ms> <peak MiB>": decode|<folder>,
//   csv|<folder>|<out>, xlsx|<folder>|<out>, xlsxlib|<folder>|<out> (the spreadsheet writer's own
//   loop writing the same cells), and the two physical bounds of reading a log:
//   readcopy|<file> (its bytes copied by read() into fresh memory, as the decoder takes them) and
//   mapread|<file> (every page of a read-only mapping of it touched once);
// --results=<folder> decodes the folder and prints its results as JSON, for the check of the numpy
//   formulations against this program.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <xlsxwriter.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../fresh_process.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "kavel_processing/helpers/memory_pages.h"
#include "kavel_processing/services/kavel_test_decoder.h"

namespace {

// A two-channel test of `seconds` records per channel, as the instrument writes it.
KavelTestModel syntheticTest(int seconds) {
  KavelTestModel t;
  t.id = QStringLiteral("0123456789ABCDEF01234567:1:0");
  t.deviceId = QStringLiteral("0123456789ABCDEF01234567");
  t.name = QStringLiteral("BENCH");
  t.createdAt = 1700000000000;
  t.duration = std::chrono::seconds(seconds);
  t.enabledChannels = ActiveChannelEnum::micAndMire;
  for (int ch = 0; ch < 2; ++ch) {
    auto& list = ch ? t.mireData : t.micData;
    list.reserve(static_cast<std::size_t>(seconds));
    for (int s = 0; s < seconds; ++s) {
      KavelChannelDataModel r;
      r.channel = ch ? ActiveChannelEnum::mire : ActiveChannelEnum::mic;
      r.index = s;
      r.timestamp = 1700000000 + s;
      const double level = 70.0 + (s * 7919 % 600) / 10.0;
      r.aFast = r.aSlow = r.aImpulse = level;
      r.cFast = r.cSlow = r.cImpulse = level + 1;
      r.zFast = r.zSlow = r.zImpulse = level + 2;
      for (int b = 0; b < 28; ++b) r.octaves[b] = 40.0 + b;
      r.doseOne = r.doseTwo = r.doseThree = 0.003 * s;
      r.exposure = 1e-5 * s;
      r.lAeq = level;
      list.push_back(r);
    }
  }
  return t;
}

enum class Layout { block, turns };

// The log of syntheticTest(seconds) in the given layout.
std::vector<std::uint8_t> logBytes(int seconds, Layout layout = Layout::block) {
  std::vector<std::uint8_t> block = KavelTestAdapter::encodeLog(syntheticTest(seconds));
  if (layout == Layout::block) return block;
  std::vector<std::uint8_t> turns(block.size());
  constexpr std::size_t kHeader = KavelTestAdapter::kHeaderSize;
  constexpr std::size_t kRecord = KavelTestAdapter::kRecordSize;
  std::memcpy(turns.data(), block.data(), kHeader);
  const auto n = static_cast<std::size_t>(seconds);
  for (std::size_t k = 0; k < 2 * n; ++k) {
    const std::size_t from = k % 2 == 0 ? k / 2 : n + k / 2;  // mic k/2, then mire k/2
    std::memcpy(turns.data() + kHeader + k * kRecord, block.data() + kHeader + from * kRecord, kRecord);
  }
  return turns;
}

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// Starts a new peak of the resident set (Linux), so VmHWM shows this run's peak.
void resetPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void reportMemory(benchmark::State& state, long baseKiB) {
  state.counters["base_rss_MiB"] = static_cast<double>(baseKiB) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024.0;
}

void BM_ReadLog(benchmark::State& state) {
  const auto bytes = logBytes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    KavelTestModel t;
    KavelTestAdapter::decodeLog(bytes, t);
    benchmark::DoNotOptimize(t.micData.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
  state.counters["records"] = static_cast<double>(2 * state.range(0));
}
BENCHMARK(BM_ReadLog)->Arg(28800)->Arg(86400)->Unit(benchmark::kMillisecond);

// The whole decode of a test folder: log, size, octave mode, events and results.
void BM_DecodeTestFolder(benchmark::State& state) {
  QTemporaryDir dir;
  const auto bytes = logBytes(static_cast<int>(state.range(0)));
  QFile log(dir.path() + QStringLiteral("/TEST.LOG"));
  log.open(QIODevice::WriteOnly);
  log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  log.close();
  const long base = statusKiB("VmRSS:");
  resetPeak();
  for (auto _ : state) {
    KavelTestModel t = KavelTestDecoder::decodeFolder(dir.path());
    benchmark::DoNotOptimize(t.generalInfo.micMetric.laeq);
  }
  reportMemory(state, base);
}
BENCHMARK(BM_DecodeTestFolder)->Arg(28800)->Arg(86400)->Unit(benchmark::kMillisecond);

void BM_ComputeResults(benchmark::State& state) {
  KavelTestModel t = syntheticTest(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    KavelTestHelper::processThresholdPeaks(t);
    KavelTestHelper::processOverloads(t);
    KavelTestHelper::handleDosimeterMetrics(t);
    KavelTestHelper::handleChannelMetrics(t);
    benchmark::DoNotOptimize(t.generalInfo.peaks.size());
  }
}
BENCHMARK(BM_ComputeResults)->Arg(28800)->Arg(86400)->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State& state, ReportFileTypeEnum type) {
  QTemporaryDir dir;
  KavelTestModel t = syntheticTest(static_cast<int>(state.range(0)));
  KavelTestHelper::handleTestSize(t);
  const QString path = dir.path() + QStringLiteral("/out") + type.extension();
  const long base = statusKiB("VmRSS:");
  resetPeak();
  for (auto _ : state) {
    if (!KavelTestAdapter::handleTypeFile(t, path, type)) state.SkipWithError("export failed");
  }
  reportMemory(state, base);
  state.counters["file_MiB"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK_CAPTURE(BM_Export, csv, ReportFileTypeEnum(ReportFileTypeEnum::csv))
    ->Arg(28800)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Export, xlsx, ReportFileTypeEnum(ReportFileTypeEnum::excel))
    ->Arg(28800)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The spreadsheet writer's own loop over the same cells (16-digit numbers; the time texts fixed, which
// only spares it work), in its constant-memory mode, going on in further sheets as the export does:
// the yardstick of the export. False when it failed.
bool libraryLoop(const KavelTestModel& t, const QByteArray& path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
  if (!workbook) return false;
  const auto& titles = KavelTestAdapter::exportTitles();
  lxw_worksheet* sheet = nullptr;
  lxw_row_t row = LXW_ROW_MAX;
  int sheets = 0;
  const auto length = static_cast<std::size_t>(std::max<std::int64_t>(t.length, 0));
  for (const auto* list : {&t.micData, &t.mireData}) {
    for (std::size_t i = 0; i < length; ++i) {
      if (row == LXW_ROW_MAX) {
        const std::string name =
            sheets == 0 ? std::string("Sheet1") : "Sheet1 (" + std::to_string(sheets + 1) + ")";
        sheet = workbook_add_worksheet(workbook, name.c_str());
        ++sheets;
        for (lxw_col_t c = 0; c < titles.size(); ++c) worksheet_write_string(sheet, 0, c, titles[c], nullptr);
        row = 1;
      }
      const KavelChannelDataModel r = (*list)[i];
      worksheet_write_string(sheet, row, 0, r.channel == ActiveChannelEnum::mire ? "MIRE" : "MIC", nullptr);
      worksheet_write_number(sheet, row, 1, static_cast<double>(r.index), nullptr);
      worksheet_write_string(sheet, row, 2, "14:13:20 14/11/2023", nullptr);
      for (lxw_col_t c = 3; c < 6; ++c) worksheet_write_number(sheet, row, c, 0, nullptr);
      worksheet_write_string(sheet, row, 6, "0", nullptr);
      worksheet_write_number(sheet, row, 7, 0, nullptr);
      worksheet_write_string(sheet, row, 8, "0:00:05.000000", nullptr);
      lxw_col_t c = 9;
      for (double v : {r.aFast, r.aSlow, r.aImpulse, r.cFast, r.cSlow, r.cImpulse, r.zFast, r.zSlow,
                       r.zImpulse, r.doseOne, r.doseTwo, r.doseThree, r.exposure, r.lAeq}) {
        worksheet_write_number(sheet, row, c++, v, nullptr);
      }
      for (double b : r.octaves) worksheet_write_number(sheet, row, c++, b, nullptr);
      ++row;
    }
  }
  return workbook_close(workbook) == LXW_NO_ERROR;
}

void BM_XlsxWriterOwnLoop(benchmark::State& state) {
  QTemporaryDir dir;
  KavelTestModel t = syntheticTest(static_cast<int>(state.range(0)));
  KavelTestHelper::handleTestSize(t);
  const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/own.xlsx"));
  const long base = statusKiB("VmRSS:");
  resetPeak();
  for (auto _ : state) {
    if (!libraryLoop(t, path)) state.SkipWithError("write failed");
  }
  reportMemory(state, base);
}
BENCHMARK(BM_XlsxWriterOwnLoop)->Arg(28800)->Unit(benchmark::kMillisecond)->Iterations(1);

// The export's deflate level against time and size (a day, two channels): what chose the level.
void BM_XlsxLevel(benchmark::State& state) {
  QTemporaryDir dir;
  KavelTestModel t = syntheticTest(static_cast<int>(state.range(0)));
  KavelTestHelper::handleTestSize(t);
  KavelTestAdapter::SpreadsheetPlan plan;
  plan.level = static_cast<int>(state.range(1));
  const QString path = dir.path() + QStringLiteral("/level.xlsx");
  const double cpuBefore = fresh_process::processCpuMilliseconds();
  for (auto _ : state) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !KavelTestAdapter::writeSpreadsheet(t, out, plan))
      state.SkipWithError("export failed");
  }
  // The work of every thread, which a loaded machine sways less than the time.
  state.counters["cpu_s"] = (fresh_process::processCpuMilliseconds() - cpuBefore) / 1000.0 /
                            static_cast<double>(state.iterations());
  state.counters["file_MiB"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_XlsxLevel)
    ->ArgsProduct({{86400}, {1, 2, 3, 4, 6}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

bool writeLogFolder(const QString& folder, int seconds, Layout layout = Layout::block) {
  if (!QDir().mkpath(folder)) return false;
  const auto bytes = logBytes(seconds, layout);
  QFile log(folder + QStringLiteral("/TEST.LOG"));
  return log.open(QIODevice::WriteOnly) &&
         log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
             static_cast<qint64>(bytes.size());
}

// The bytes of `file` copied by read() into fresh memory of the decoder's kind; false on failure.
bool readCopy(const QString& file) {
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
  if (fd < 0) return false;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  memory_pages::Block block(static_cast<std::size_t>(size));
  std::size_t got = 0;
  for (ssize_t n; got < static_cast<std::size_t>(size); got += static_cast<std::size_t>(n)) {
    n = ::pread(fd, block.data() + got, static_cast<std::size_t>(size) - got, static_cast<off_t>(got));
    if (n <= 0) break;
  }
  ::close(fd);
  benchmark::DoNotOptimize(block.data()[got / 2]);
  return got == static_cast<std::size_t>(size);
}

// Every page of a read-only mapping of `file` read once (one byte a page: what faulting the mapped
// pages costs, as a reader of every record meets it); false on failure.
bool mapRead(const QString& file) {
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
  if (fd < 0) return false;
  const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return false;
  const auto* bytes = static_cast<const volatile std::uint8_t*>(p);
  unsigned sum = 0;
  for (std::size_t at = 0; at < size; at += memory_pages::pageSize()) sum += bytes[at];
  benchmark::DoNotOptimize(sum);
  ::munmap(p, size);
  return true;
}

// One job of --fresh: the decode is timed on its own; an export is timed after an untimed decode.
double freshJob(const std::string& job) {
  const QStringList parts = QString::fromStdString(job).split(QLatin1Char('|'));
  if (parts.size() < 2) return -1;
  if (parts[0] == QLatin1String("readcopy") || parts[0] == QLatin1String("mapread")) {
    bool ok = false;
    const bool copy = parts[0] == QLatin1String("readcopy");
    const double ms = fresh_process::timed([&] { ok = copy ? readCopy(parts[1]) : mapRead(parts[1]); });
    return ok ? ms : -1;
  }
  if (parts[0] == QLatin1String("decode")) {
    KavelTestModel t;
    const double ms = fresh_process::timed([&] { t = KavelTestDecoder::decodeFolder(parts[1]); });
    return t.length > 0 ? ms : -1;
  }
  if (parts.size() < 3) return -1;
  if (parts[0] == QLatin1String("xlsxlib")) {
    const KavelTestModel t = KavelTestDecoder::decodeFolder(parts[1]);
    bool ok = false;
    const double ms = fresh_process::timed([&] { ok = libraryLoop(t, QFile::encodeName(parts[2])); });
    return ok ? ms : -1;
  }
  const ReportFileTypeEnum type(parts[0] == QLatin1String("csv") ? ReportFileTypeEnum::csv
                                                                 : ReportFileTypeEnum::excel);
  const KavelTestModel t = KavelTestDecoder::decodeFolder(parts[1]);
  bool ok = false;
  const double ms = fresh_process::timed([&] { ok = KavelTestAdapter::handleTypeFile(t, parts[2], type); });
  return ok ? ms : -1;
}

// The results of the decoded folder, as JSON (numbers exact): what both numpy formulations must
// reproduce.
int printResults(const QString& folder) {
  const KavelTestModel t = KavelTestDecoder::decodeFolder(folder);
  std::string out = "{";
  char number[64];
  const auto num = [&](double v) {
    std::snprintf(number, sizeof number, "%.17g", v);
    out += number;
  };
  const auto events = [&](const char* name, const std::vector<KavelAudioPeakLogModel>& list) {
    out += "\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& e = list[i];
      if (i) out += ",";
      out += "[" + std::to_string(static_cast<int>(e.dosimeter)) + "," + std::to_string(e.startAt) + "," +
             std::to_string(e.endAt) + "," +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(e.time).count()) + "," +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(e.duration).count()) + ",";
      num(e.peak);
      out += "]";
    }
    out += "],";
  };
  events("peaks", t.generalInfo.peaks);
  events("overloads", t.generalInfo.overloads);
  out += "\"dosimeters\":[";
  const auto& g = t.generalInfo;
  const KavelDosimeterModel* dosimeters[] = {&g.dosimeterMicOne,  &g.dosimeterMicTwo,  &g.dosimeterMicThree,
                                             &g.dosimeterMireOne, &g.dosimeterMireTwo, &g.dosimeterMireThree};
  for (int k = 0; k < 6; ++k) {
    const auto& d = *dosimeters[k];
    out += k ? ",[" : "[";
    for (double v : {d.dose, d.doseProjected, d.leq, d.twa, static_cast<double>(d.peaks)}) {
      num(v);
      out += ",";
    }
    out.back() = ']';
  }
  out += "],\"metrics\":[";
  for (const auto* m : {&g.micMetric, &g.mireMetric}) {
    out += m == &g.micMetric ? "[" : ",[";
    for (double v : {m->exposure, m->exposureProjected, m->laeq, m->sel}) {
      num(v);
      out += ",";
    }
    out.back() = ']';
  }
  out += "],\"octaveEntire\":[";
  out += t.micOctaveMode == OctaveTypesEnum::entire ? "true," : "false,";
  out += t.mireOctaveMode == OctaveTypesEnum::entire ? "true" : "false";
  out += "],\"length\":" + std::to_string(t.length) + "}";
  std::puts(out.c_str());
  return 0;
}

// Drops the file from the page cache (written back first), so the next read comes from the disk.
bool dropFromCache(const QString& file) {
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// `coldFile`: dropped from the page cache before every run.
void runFresh(benchmark::State& state, const std::string& job, const QString& coldFile = {}) {
  double peak = 0, cpu = 0;
  for (auto _ : state) {
    if (!coldFile.isEmpty() && !dropFromCache(coldFile)) {
      state.SkipWithError("cannot drop the log from the page cache");
      return;
    }
    const auto r = fresh_process::run(job);
    if (!r) {
      state.SkipWithError("the fresh process failed");
      return;
    }
    state.SetIterationTime(r->milliseconds / 1000.0);
    peak = std::max(peak, r->peakMiB);
    cpu += r->cpuMilliseconds;
  }
  state.counters["peak_rss_MiB"] = peak;
  state.counters["cpu_s"] =
      cpu / 1000.0 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// The first decode with every result in a new process: what opening a test costs.
// Arguments: seconds, layout (0 block, 1 turns).
void BM_FreshDecode(benchmark::State& state) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/test");
  if (!writeLogFolder(folder, static_cast<int>(state.range(0)),
                      state.range(1) ? Layout::turns : Layout::block))
    state.SkipWithError("cannot write the log");
  runFresh(state, "decode|" + folder.toStdString());
}
BENCHMARK(BM_FreshDecode)
    ->ArgsProduct({{28800, 86400, 604800}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The same with the log read from the disk: the first opening of a test after a download.
void BM_FreshDecodeCold(benchmark::State& state) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/test");
  if (!writeLogFolder(folder, static_cast<int>(state.range(0)),
                      state.range(1) ? Layout::turns : Layout::block))
    state.SkipWithError("cannot write the log");
  runFresh(state, "decode|" + folder.toStdString(), folder + QStringLiteral("/TEST.LOG"));
}
BENCHMARK(BM_FreshDecodeCold)
    ->ArgsProduct({{28800, 86400, 604800}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// One export of a decoded test in a new process; the peak includes the decoded test.
void BM_FreshExport(benchmark::State& state, const char* kind) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/test");
  if (!writeLogFolder(folder, static_cast<int>(state.range(0)))) state.SkipWithError("cannot write the log");
  const QString out = dir.path() + QStringLiteral("/out");
  runFresh(state, std::string(kind) + "|" + folder.toStdString() + "|" + out.toStdString());
  state.counters["file_MiB"] = static_cast<double>(QFileInfo(out).size()) / (1024.0 * 1024.0);
}
BENCHMARK_CAPTURE(BM_FreshExport, csv, "csv")
    ->Arg(28800)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreshExport, xlsx, "xlsx")
    ->Arg(28800)
    ->Arg(86400)
    ->Arg(604800)  // 7 days: past one sheet's rows
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
// The same workbook by the spreadsheet writer's own loop (one thread, its fixed level), side by side.
BENCHMARK_CAPTURE(BM_FreshExport, xlsx_library_loop, "xlsxlib")
    ->Arg(28800)
    ->Arg(86400)
    ->Arg(604800)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (const auto code = fresh_process::childMain(argc, argv, freshJob)) return *code;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--results=", 10) == 0)
      return printResults(QString::fromLocal8Bit(argv[i] + 10));
    if (std::strncmp(argv[i], "--write-logs=", 13) != 0) continue;
    QStringList what = QString::fromLocal8Bit(argv[i] + 13).split(QLatin1Char(','));
    const QString dir = what.takeFirst();
    std::vector<std::pair<QString, int>> lengths{{QStringLiteral("8h"), 28800},
                                                 {QStringLiteral("day"), 86400}};
    if (what.contains(QStringLiteral("48h"))) lengths.emplace_back(QStringLiteral("48h"), 172800);
    if (what.contains(QStringLiteral("7d"))) lengths.emplace_back(QStringLiteral("7d"), 604800);
    for (const auto& [name, seconds] : lengths) {
      if (!writeLogFolder(dir + QStringLiteral("/turns-") + name, seconds, Layout::turns) ||
          !writeLogFolder(dir + QStringLiteral("/block-") + name, seconds, Layout::block))
        return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
