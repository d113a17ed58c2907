#pragma once

// What the list benchmarks share: a year's library of one instrument on disk, a year's reports, and a
// window that shows a page the way the router does.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <time.h>

#include <functional>
#include <memory>
#include <vector>

#include "../../tests/kavel_processing/kavel_log_fixture.h"
#include "domain/models/report_model.h"
#include "framework/router_outlet.h"
#include "kavel_processing/services/test_file_service.h"
#include "platform/services/file_service.h"

namespace library_bench {

inline constexpr const char* kDeviceId = kavel_fixture::kDeviceId;

// `count` tests of one instrument as downloads and saves leave them (the log's header and a few
// records, the audio files, "data.json"), every tenth with an edited version, one a day back from
// 15/05/2024. The process's library is made over them.
class DiskLibrary {
 public:
  explicit DiskLibrary(int count) : files_(dir_.path()) {
    files_.initFolders();
    TestFileService::init(files_);
    const QString device =
        TestFileService::instance()->getDevicePathFromTypeAndId(DeviceTypeEnum::kavel, kDeviceId);
    const std::int64_t newest = 1715760000000;  // 15/05/2024 08:00 UTC
    for (int i = 0; i < count; ++i) {
      const int number = i + 1;
      kavel_fixture::Bytes log = kavel_fixture::log(2);
      log.u32(32, static_cast<std::uint32_t>(number));
      log.text(36, "SURVEY " + std::to_string(number));
      log.i64(52, newest - static_cast<std::int64_t>(i) * 86400000);
      log.u16(62, static_cast<std::uint16_t>(3600 + i));
      const QString folder = device + QLatin1Char('/') + QString::number(number);
      write(folder, log, true);
      if (i % 10 == 0) write(folder + QStringLiteral("_1"), log, false);
    }
  }
  ~DiskLibrary() { TestFileService::shutdown(); }
  DiskLibrary(const DiskLibrary&) = delete;
  DiskLibrary& operator=(const DiskLibrary&) = delete;

 private:
  static void write(const QString& folder, const kavel_fixture::Bytes& log, bool download) {
    QDir().mkpath(folder);
    kavel_fixture::writeFile(folder + QStringLiteral("/TEST.LOG"), log.toByteArray());
    kavel_fixture::writeFile(folder + QStringLiteral("/data.json"), R"({"updatedAt":1715770000000})");
    if (!download) return;
    for (const char* name : {"AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"})
      kavel_fixture::writeFile(folder + QLatin1Char('/') + QLatin1String(name), QByteArray());
  }

  QTemporaryDir dir_;
  FileService files_;
};

// `count` cloud reports, one a day back, of a few companies and instrument families.
inline std::vector<ReportModel> reports(int count) {
  static const char* companies[] = {"Acme Metals", "Borealis", "Northwind Foundry", "Carmo Textiles"};
  std::vector<ReportModel> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ReportModel r(ReportModelArgs{.name = QStringLiteral("Report %1").arg(i + 1),
                                  .deviceId = QString::fromLatin1(kDeviceId),
                                  .evaluatedCompany = QString::fromLatin1(companies[i % 4]),
                                  .deviceType = i % 7 == 3 ? DeviceTypeEnum::fendra : DeviceTypeEnum::kavel});
    r.createdAt = 1715760000000 - static_cast<std::int64_t>(i) * 86400000;
    out.push_back(std::move(r));
  }
  return out;
}

// The processor time of the calling thread, in milliseconds: on the interface thread, what it did
// itself, without the workers' time or its waits.
inline double threadCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One navigation to a page as the user waits for it: until the page is shown and the interface thread
// free again, and until its lists are in and drawn. Wall and interface-thread processor times.
struct ShowTimes {
  double shownMs = 0;
  double shownCpuMs = 0;
  double listedMs = 0;
  double listedCpuMs = 0;
  bool listed = false;
};

// A top-level window at the program's first size whose outlet shows one page at a time, as the
// router does on a navigation (the old page deleted later, the new one faded in).
class Shell {
 public:
  Shell() {
    window_.resize(1280, 720);
    auto* column = new QVBoxLayout(&window_);
    column->setContentsMargins(0, 0, 0, 0);
    outlet_ = new framework::RouterOutlet(&window_);
    column->addWidget(outlet_);
    window_.show();
    settle();
  }
  ~Shell() {
    outlet_->setView(nullptr, false);
    settle();
  }

  // A navigation to the page `make` builds, until the page is drawn whole: the old page gone, the new
  // one built, laid out and painted once as its fade-in ends (a page still wholly transparent is not
  // painted at all).
  void show(const std::function<QWidget*()>& make) {
    outlet_->setView(make(), true);
    settle();
    if (page()) page()->setGraphicsEffect(nullptr);
    window_.repaint();
  }
  // show(), then the event loop runs (waiting without work) until `listed` holds, and the window is
  // drawn again with the lists in.
  ShowTimes showAndList(const std::function<QWidget*()>& make, const std::function<bool()>& listed) {
    ShowTimes times;
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpuMilliseconds();
    show(make);
    times.shownMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    times.shownCpuMs = threadCpuMilliseconds() - cpu;
    if (!listed()) {
      QTimer tick;  // wakes the wait now and then, should the lists never come
      tick.start(100);
      const QDeadlineTimer deadline(60000);
      while (!listed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      settle();
      window_.repaint();
    }
    times.listedMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    times.listedCpuMs = threadCpuMilliseconds() - cpu;
    times.listed = listed();
    return times;
  }
  // A later navigation to the page, once per iteration (the first one shown before the timing): the
  // time until it is shown and the interface thread's share of it as counters. Whether every one listed.
  bool laterShows(benchmark::State& state, const std::function<QWidget*()>& make,
                  const std::function<bool()>& listed) {
    showAndList(make, listed);
    double shown = 0;
    double shownCpu = 0;
    bool allListed = true;
    for (auto _ : state) {
      const ShowTimes times = showAndList(make, listed);
      shown += times.shownMs;
      shownCpu += times.shownCpuMs;
      allListed = allListed && times.listed;
    }
    state.counters["shown_ms"] = benchmark::Counter(shown, benchmark::Counter::kAvgIterations);
    state.counters["ui_cpu_shown_ms"] = benchmark::Counter(shownCpu, benchmark::Counter::kAvgIterations);
    return allListed;
  }
  QWidget* page() const { return outlet_->view(); }
  // With QUORVEL_SCREENSHOT_DIR set, a picture of the window there as name.png, for a look.
  void shoot(const QString& name) {
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window_.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
  }
  QWidget& window() { return window_; }

  static void settle() {
    for (int i = 0; i < 2; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

 private:
  QWidget window_;
  framework::RouterOutlet* outlet_ = nullptr;
};

// Milliseconds of one call.
inline double millisecondsOf(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace library_bench
