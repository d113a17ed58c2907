// Downloads of the assembled program (the composition root that main() runs, the real USB plugin over
// the simulated instrument) that do not end: the program killed at points of a download and started
// again on the same library, and a download canceled at points of its road. The instrument's list
// and the Saved list are the screens' own state holders over the device service.
//
// A point of a download is reached by holding the instrument's replies at the simulator's gate and
// letting them through one at a time while the staging folder is looked at; the program's clock
// stands still meanwhile, so no timer of the program moves the download on (nor puts it in place).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "composition/app_composition.h"
#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/device_service.h"
#include "i18n/translations.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/test_file_service.h"
#include "kavel_processing/services/test_version_files.h"
#include "kavel_simulator/usb_bus.h"
#include "library_screens/cubits/test_cubit.h"
#include "library_screens/domain/library_ports.h"
#include "lock_home.h"
#include "platform/services/data_folder_lock.h"
#include "platform/services/file_service.h"
#include "platform/services/shared_pref_service.h"
#include "quorvel_async/virtual_scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"

namespace download_kill_test {
namespace {

const char* kRootVariable = "QUORVEL_DOWNLOAD_KILL_DIR";
// A kill point's name: the child downloads up to it and waits to be killed; "restart": the child
// starts the program again and checks what the kill left.
const char* kStepVariable = "QUORVEL_DOWNLOAD_KILL_STEP";
// The errno with which the child's lock files cannot be opened for writing (a read-only or full
// folder): "EROFS" or "ENOSPC".
const char* kLockFaultVariable = "QUORVEL_DOWNLOAD_KILL_LOCK_FAULT";
const QString kEarlierTest = QStringLiteral("TEST 1");
const QString kKilledTest = QStringLiteral("TEST 2");  // the one with a recording

bool nonEmptyFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.size() > 0;
}

QCoro::Task<void> askWhetherIdle(QString usbId, std::shared_ptr<std::optional<bool>> idle) {
  auto asking = KavelUsbCommService::instance().getTaskStatus(UsbCommandModel{.usbId = usbId, .payload = {}});
  const ResponseWith<quorvel_usb::Json> reply = co_await std::move(asking);
  *idle = reply.first.isSuccess() && (reply.second.is_null() || reply.second.empty());
}

QCoro::Task<void> cancelDownload(QString usbId, std::shared_ptr<std::optional<bool>> taken) {
  auto canceling = UsbTaskController::instance().cancelDownload(usbId);
  const ResponseStatusModel status = co_await std::move(canceling);
  *taken = status.isSuccess();
}

// Where a download stands, judged from its staging folder.
struct DownloadPoint {
  const char* name;
  std::function<bool(const QString& staging)> reached;
};

const std::vector<DownloadPoint>& downloadPoints() {
  static const std::vector<DownloadPoint> points{
      // Accepted by the plugin, data.json written, no file of the instrument's yet.
      {"staged", [](const QString& s) { return QFileInfo::exists(s + QStringLiteral("/data.json")); }},
      // The log under its temporary name, part-way.
      {"log-partial",
       [](const QString& s) { return nonEmptyFile(s + QStringLiteral("/.TEST.LOG.partial")); }},
      // The log whole, the audio index not yet.
      {"log-whole", [](const QString& s) { return QFileInfo::exists(s + QStringLiteral("/TEST.LOG")); }},
      // The recording part-way.
      {"recording-partial",
       [](const QString& s) { return nonEmptyFile(s + QStringLiteral("/.MIC0.BIN.partial")); }},
      // All four whole, not yet renamed into place.
      {"all-whole", [](const QString& s) { return QFileInfo::exists(s + QStringLiteral("/MIC1.BIN")); }},
  };
  return points;
}

const DownloadPoint* pointNamed(const QString& name) {
  for (const auto& p : downloadPoints())
    if (name == QLatin1String(p.name)) return &p;
  return nullptr;
}

// Staging folders and ".partial" files anywhere below `root`, by their paths below it.
std::string leftovers(const QString& root) {
  QStringList found;
  QDirIterator it(root, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (TestVersionFiles::isStagingFolder(path) ||
        path.endsWith(QLatin1String(TestVersionFiles::kPartialSuffix)))
      found << path.mid(root.size());
  }
  return found.join(' ').toStdString();
}

// The assembled program on virtual time, started on `dataRoot`, with the instrument opened as the
// devices page opens it and the two lists of the instrument's pages.
class ProgramRun {
 public:
  explicit ProgramRun(QString dataRoot, QString documents = {})
      : dataRoot_(std::move(dataRoot)), documents_(std::move(documents)) {}
  ~ProgramRun() { stop(); }

  // The start up to the program's window (or its refusal); the instrument is not waited for.
  ::testing::AssertionResult startWindow() {
    qputenv("KAVEL_SIMULATOR_INSTRUMENTS", "KV0000000001");
    qunsetenv("KAVEL_SIMULATOR_TESTS_DIR");
    qunsetenv("QUORVEL_NETWORK_PROBE_HOST");
    qunsetenv("QUORVEL_CLOUD_PROJECT_ID");
    AppCompositionOptions options;
    options.dataRoot = dataRoot_;
    options.documentsFolder = documents_;
    options.usbPluginPath = QStringLiteral(QUORVEL_USB_PLUGIN_FILE);
    options.resolver = [](QString host) -> QCoro::Task<QStringList> {
      const bool loopback = host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1");
      co_return loopback ? QStringList{QStringLiteral("127.0.0.1")} : QStringList{};
    };
    options.pickFolder = [] { return std::optional<QString>(); };
    options.openUrl = [](const QUrl&) {};
    options.tellAlreadyOpen = [this](const QString& title, const QString& text) { told_ << title << text; };
    root_ = std::make_unique<AppComposition>(std::move(options));
    started_.emplace(root_->start());
    if (root_->alreadyOpen()) return ::testing::AssertionFailure() << "the program is already open";
    if (root_->cannotLockData()) return ::testing::AssertionFailure() << "the data cannot be locked";
    if (!runUntil([&] { return root_->window() != nullptr; }))
      return ::testing::AssertionFailure() << "the program did not start";
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult start() {
    if (auto started = startWindow(); !started) return started;
    // The signed-in part of the program makes this service; without a registry it reads no cloud.
    devices_ = std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance());
    std::shared_ptr<DeviceModel> kavel;
    const bool ready = runUntil([&] {
      for (const auto& d : devices_->readyDevices())
        if (d->id && d->tests.size() == 3) kavel = d;
      return kavel != nullptr;
    });
    if (!ready) return ::testing::AssertionFailure() << "the instrument was not read";
    devices_->_currentDeviceId = *kavel->id;
    usbId_ = *kavel->usbConnection->usbId;
    folder_ = TestFileService::instance()->getDevicePathFromTypeAndId(DeviceTypeEnum::kavel, *kavel->id);
    instrumentList_ = std::make_unique<TestCubit>(TestLibraryPort::fromProcessServices(),
                                                  LibraryDevicePort::from(devices_.get()));
    savedList_ = std::make_unique<TestCubit>(TestLibraryPort::fromProcessServices(),
                                             LibraryDevicePort::from(devices_.get()));
    return ::testing::AssertionSuccess();
  }

  void stop() {
    if (!root_) return;
    // A child that failed half-way may hold a worker at the gate; unloading the plugin waits for it.
    releaseTheInstrument();
    instrumentList_.reset();
    savedList_.reset();
    if (devices_) devices_->dispose();
    runFor(500);
    devices_.reset();
    root_->stop();
    root_.reset();
  }

  // One turn of the event loop. Virtual time stands still while the clock is frozen or a call to the
  // plugin or the cloud is open, and moves slowly while a download streams (its task must not expire).
  // The instrument's clock, on which the plugin lets ended tasks go, keeps pace with the program's.
  void step() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (frozen_ || root_->pendingExchanges() > 0) {
      scheduler_.runPending();
      QThread::usleep(50);
      return;
    }
    const std::int64_t ms = runningTask() ? 1 : 5;
    if (ms == 1) QThread::usleep(200);
    scheduler_.advanceBy(ms);
    kavel_sim::AdvanceMs(static_cast<std::uint64_t>(ms));
  }
  bool runUntil(const std::function<bool()>& done, std::int64_t limitMs = 120000) {
    const std::int64_t end = scheduler_.nowMs() + limitMs;
    QElapsedTimer real;
    real.start();
    while (!done()) {
      // Generous in real time: CI may run this on two cores under the sanitizers.
      if ((!frozen_ && scheduler_.nowMs() >= end) || real.elapsed() > 120000) return false;
      step();
    }
    return true;
  }
  void runFor(std::int64_t ms) {
    const std::int64_t end = scheduler_.nowMs() + ms;
    runUntil([&] { return scheduler_.nowMs() >= end; }, ms + 1);
  }

  // The clock stops (and no probe or re-read of the instrument can start) once no call is open; the
  // instrument's replies then wait at the gate.
  ::testing::AssertionResult holdTheInstrument() {
    frozen_ = true;
    if (!runUntil([&] { return root_->pendingExchanges() == 0; }))
      return ::testing::AssertionFailure() << "a call to the plugin stayed open";
    kavel_sim::CloseInGate();
    return ::testing::AssertionSuccess();
  }
  void releaseTheInstrument() {
    kavel_sim::OpenInGate();
    frozen_ = false;
  }
  // Lets the instrument's replies through one at a time until the download stands at `reached`. The
  // plugin's worker cannot go past the next reply meanwhile.
  bool passUntil(const std::function<bool()>& reached) {
    QElapsedTimer real;
    real.start();
    while (real.elapsed() < 120000) {
      step();
      if (reached()) return true;
      if (kavel_sim::TransferWaitingAtGate()) kavel_sim::PassOneTransfer();
    }
    return false;
  }

  // The instrument's test list as its page shows it (after the instrument's last read).
  std::vector<TestModel> instrumentTests() {
    instrumentList_->getAllFromDeviceUsb();
    return instrumentList_->tests();
  }
  std::optional<TestModel> instrumentTest(const QString& name) {
    for (const auto& t : instrumentTests())
      if (t.name == name) return t;
    return std::nullopt;
  }
  // The names in the instrument's Saved list, read from the library now (the scan is awaited).
  std::string savedTests() {
    QCoro::waitFor(savedList_->getAllFromDevice());
    QStringList names;
    for (const auto& t : savedList_->tests()) names << t.name;
    names.sort();
    return names.join(QStringLiteral(", ")).toStdString();
  }
  // The download as the instrument's list starts it; its final folder.
  QString download(const QString& name) {
    const auto test = instrumentTest(name);
    if (!test || !test->id) return {};
    downloads_.push_back(instrumentList_->handleDownloadTestFromDevice(*test));
    const auto number = TestFileHelper::getTestIdFromTestUniqueId(*test->id);
    return number ? folder_ + QLatin1Char('/') + QString::number(*number) : QString();
  }
  // The folder that a download the plugin took is written into (data.json is there): a staging folder
  // beside the test's `folder`.
  QString stagingOf(const QString& folder) {
    QString staging;
    runUntil([&] {
      for (const auto tasks = UsbTaskController::instance().tasks(); const auto& task : *tasks)
        if (task.status == UsbStatusEnum::running &&
            (task.folder == folder || task.folder.startsWith(folder + QLatin1Char('.'))) &&
            QFileInfo::exists(task.folder + QStringLiteral("/data.json")))
          staging = task.folder;
      return !staging.isEmpty();
    });
    return staging;
  }
  bool runningTask() const {
    if (!UsbTaskController::hasInstance()) return false;
    const auto tasks = UsbTaskController::instance().tasks();
    for (const auto& task : *tasks)
      if (task.status == UsbStatusEnum::running) return true;
    return false;
  }
  // Until the queue is empty and the plugin holds no task of the instrument: a new download is taken.
  bool settle() {
    if (!runUntil([&] { return UsbTaskController::instance().tasks()->empty(); })) return false;
    for (;;) {
      auto idle = std::make_shared<std::optional<bool>>();
      auto asking = askWhetherIdle(usbId_, idle);
      if (!runUntil([&] { return idle->has_value(); })) return false;
      if (**idle) return true;
      runFor(100);
    }
  }
  // The panel's cancel of the instrument's download; whether the plugin took it.
  bool cancel() {
    auto taken = std::make_shared<std::optional<bool>>();
    auto canceling = cancelDownload(usbId_, taken);
    runUntil([&] { return taken->has_value(); });
    return taken->value_or(false);
  }

  const QString& folder() const { return folder_; }
  bool alreadyOpen() const { return root_ && root_->alreadyOpen(); }
  bool cannotLockData() const { return root_ && root_->cannotLockData(); }
  // What the program told the user on its own (title and text of each message).
  const QStringList& told() const { return told_; }
  QString testsRoot() const { return FileService::instance()._testsFolder(); }

 private:
  QString dataRoot_;
  QString documents_;
  quorvel::VirtualScheduler scheduler_{QDateTime::currentMSecsSinceEpoch()};
  quorvel::ScopedSchedulerInstance useScheduler_{scheduler_};
  bool frozen_ = false;
  std::unique_ptr<AppComposition> root_;
  std::optional<QCoro::Task<>> started_;
  std::unique_ptr<DeviceService> devices_;
  std::unique_ptr<TestCubit> instrumentList_;
  std::unique_ptr<TestCubit> savedList_;
  std::vector<QCoro::Task<void>> downloads_;
  QString usbId_;
  QString folder_;
  QStringList told_;
};

bool isSavedLocal(ProgramRun& program, const QString& name) {
  const auto test = program.instrumentTest(name);
  return test && test->isSavedLocal;
}

// The child's first start: an earlier test downloaded whole, then the second one up to `point`, where
// the child says where it stands and waits for its kill.
void downloadUpToTheKill(ProgramRun& program, const DownloadPoint& point) {
  const QString earlier = program.download(kEarlierTest);
  ASSERT_FALSE(earlier.isEmpty());
  ASSERT_TRUE(program.runUntil([&] { return TestVersionFiles::isWholeDownload(earlier); }))
      << "the earlier test was not downloaded";
  ASSERT_TRUE(program.settle());
  ASSERT_TRUE(program.holdTheInstrument());
  const QString folder = program.download(kKilledTest);
  const QString staging = program.stagingOf(folder);
  ASSERT_FALSE(staging.isEmpty()) << "the download was not taken";
  ASSERT_TRUE(program.passUntil([&] { return point.reached(staging); })) << "never " << point.name;
  // A file can be seen while the worker still writes it; once the worker waits at the gate for the next
  // transfer (there is none after the last file), its files stand still.
  if (std::string_view(point.name) != "all-whole") {
    ASSERT_TRUE(program.runUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
  }
  std::printf("at %s %s\n", point.name, qPrintable(staging));
  std::fflush(stdout);
  QElapsedTimer real;
  real.start();
  while (real.elapsed() < 300000) program.step();
  FAIL() << "not killed";
}

// The child's second start on the same library: what the kill left is gone, the earlier test is
// there, and the killed one is offered again and downloads whole.
void restartAfterTheKill(ProgramRun& program) {
  EXPECT_EQ(leftovers(program.testsRoot()), "");
  EXPECT_EQ(program.savedTests(), "TEST 1");
  EXPECT_TRUE(isSavedLocal(program, kEarlierTest));
  ASSERT_TRUE(program.instrumentTest(kKilledTest));
  EXPECT_FALSE(isSavedLocal(program, kKilledTest)) << "the half test is shown as downloaded";

  const QString folder = program.download(kKilledTest);
  ASSERT_FALSE(folder.isEmpty());
  ASSERT_TRUE(program.runUntil([&] { return TestVersionFiles::isWholeDownload(folder); }))
      << "the download offered again did not complete";
  EXPECT_TRUE(program.runUntil([&] { return isSavedLocal(program, kKilledTest); }, 5000));
  EXPECT_EQ(program.savedTests(), "TEST 1, TEST 2");
  const KavelTestModel decoded = KavelTestDecoder::decodeFolder(folder);
  EXPECT_EQ(decoded.micData.size(), 240u);
  EXPECT_EQ(decoded.generalInfo.records.size(), 1u) << "the recording";
  EXPECT_TRUE(program.settle());
  EXPECT_EQ(leftovers(program.testsRoot()), "");
}

// A start on a library that a running program holds: it says so and starts nothing.
void startWhileAnotherRuns(ProgramRun& program) {
  EXPECT_FALSE(program.start());
  EXPECT_TRUE(program.alreadyOpen());
  const auto& texts = t().views.alreadyOpen;
  EXPECT_EQ(program.told(), (QStringList{texts.title, texts.text}));
}

}  // namespace

// The program's side of the probe below, in a process of its own; skipped when run on its own.
TEST(DownloadKill, Child) {
  const QString root = qEnvironmentVariable(kRootVariable);
  const QString step = qEnvironmentVariable(kStepVariable);
  if (root.isEmpty()) GTEST_SKIP() << "run by AKilledDownloadIsNeverListedAndIsOfferedAgain";
  const QString fault = qEnvironmentVariable(kLockFaultVariable);
  if (!fault.isEmpty()) {
    const int error = fault == QStringLiteral("EROFS") ? EROFS : ENOSPC;
    DataFolderLock::setWriteOpenFault([error](const QString&) { return error; });
  }
  ProgramRun program(root);
  if (step == QStringLiteral("second")) {
    startWhileAnotherRuns(program);
    DataFolderLock::setWriteOpenFault({});
    return;
  }
  if (step == QStringLiteral("hold")) {
    // A program that runs on the data until it is killed.
    ASSERT_TRUE(program.startWindow());
    std::printf("holding\n");
    std::fflush(stdout);
    QElapsedTimer real;
    real.start();
    while (real.elapsed() < 300000) program.step();
    FAIL() << "not killed";
  }
  ASSERT_TRUE(program.start());
  if (step == QStringLiteral("restart")) {
    restartAfterTheKill(program);
    return;
  }
  const DownloadPoint* point = pointNamed(step);
  ASSERT_TRUE(point) << step.toStdString();
  downloadUpToTheKill(program, *point);
}

namespace {

// The probe's children, each a run of DownloadKill.Child on one library.
class ChildRuns {
 public:
  explicit ChildRuns(const QString& root) : env_(QProcessEnvironment::systemEnvironment()) {
    env_.insert(QString::fromLatin1(kRootVariable), root);
  }
  std::unique_ptr<QProcess> run(const QString& step, const QString& lockFault = {}) {
    auto child = std::make_unique<QProcess>();
    env_.insert(QString::fromLatin1(kStepVariable), step);
    if (lockFault.isEmpty()) {
      env_.remove(QString::fromLatin1(kLockFaultVariable));
    } else {
      env_.insert(QString::fromLatin1(kLockFaultVariable), lockFault);
    }
    child->setProcessEnvironment(env_);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=DownloadKill.Child")});
    return child;
  }
  // Runs a child that downloads up to `point` and stays there; the staging folder it reports.
  QString runUpTo(const DownloadPoint& point, std::unique_ptr<QProcess>& child) {
    child = run(QString::fromLatin1(point.name));
    if (!child->waitForStarted()) return {};
    QByteArray said;
    const QByteArray at = QByteArray("at ") + point.name + ' ';
    while (!said.contains(at) || !said.mid(said.indexOf(at)).contains('\n')) {
      if (!child->waitForReadyRead(240000)) break;
      said += child->readAllStandardOutput();
    }
    if (!said.contains(at)) return {};
    const qsizetype from = said.indexOf(at) + at.size();
    return QString::fromLocal8Bit(said.mid(from, said.indexOf('\n', from) - from));
  }
  // Runs a child that starts the program and holds its data until it is killed.
  std::unique_ptr<QProcess> runHolding() {
    auto child = run(QStringLiteral("hold"));
    if (!child->waitForStarted()) return nullptr;
    QByteArray said;
    while (!said.contains("holding\n")) {
      if (!child->waitForReadyRead(240000)) return nullptr;
      said += child->readAllStandardOutput();
    }
    return child;
  }
  // Runs a child to its end; whether its test passed.
  ::testing::AssertionResult runToTheEnd(const QString& step, const QString& lockFault = {}) {
    auto child = run(step, lockFault);
    if (!child->waitForStarted() || !child->waitForFinished(240000))
      return ::testing::AssertionFailure() << step.toStdString() << " did not end";
    const QByteArray report = child->readAllStandardOutput();
    if (child->exitStatus() != QProcess::NormalExit || child->exitCode() != 0 ||
        !report.contains("[       OK ] DownloadKill.Child"))
      return ::testing::AssertionFailure() << report.toStdString();
    return ::testing::AssertionSuccess();
  }

 private:
  QProcessEnvironment env_;
};

}  // namespace

TEST(DownloadKill, AKilledDownloadIsNeverListedAndIsOfferedAgain) {
  for (const DownloadPoint& point : downloadPoints()) {
    SCOPED_TRACE(point.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ChildRuns children(dir.filePath(QStringLiteral("app")));
    std::unique_ptr<QProcess> killed;
    const QString staging = children.runUpTo(point, killed);
    ASSERT_FALSE(staging.isEmpty()) << "the child never stood at " << point.name;
    // The kill finds the download where the child said it stands.
    EXPECT_TRUE(point.reached(staging));
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(60000));
    // The killed program's lock is left behind and taken over.
    EXPECT_TRUE(children.runToTheEnd(QStringLiteral("restart")));
  }
}

// A second start of the program on the library of a running one, while that one downloads and a
// save of a cut is pending: the second says that the program is open and starts nothing, and every
// file of the running one's stays as it was.
TEST(DownloadKill, ASecondStartLeavesTheRunningProgramsFilesAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ChildRuns children(dir.filePath(QStringLiteral("app")));
  std::unique_ptr<QProcess> first;
  const QString staging = children.runUpTo(*pointNamed(QStringLiteral("log-partial")), first);
  ASSERT_FALSE(staging.isEmpty()) << "the download did not start";
  const QString partial = staging + QStringLiteral("/.TEST.LOG.partial");
  const qint64 received = QFileInfo(partial).size();
  QStringList pending;
  const QDir device(QFileInfo(staging).path());
  for (const QString& name : device.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (TestVersionFiles::isStagingFolder(device.filePath(name))) continue;
    for (const char* file : {"data.json.new", "TEST.LOG.new"}) {
      pending << device.filePath(name) + QLatin1Char('/') + QLatin1String(file);
      QFile planted(pending.back());
      ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
      planted.write("x");
    }
  }
  ASSERT_EQ(pending.size(), 2) << "the earlier test's folder";

  EXPECT_TRUE(children.runToTheEnd(QStringLiteral("second")));
  EXPECT_EQ(QFileInfo(partial).size(), received) << "the running download was touched";
  EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/data.json")));
  for (const QString& file : pending) EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  first->kill();
  EXPECT_TRUE(first->waitForFinished(60000));
}

// The same, while the data folder of the second start is read-only, and then full (the lock file cannot
// be opened for writing), and reachable again in between: the running program still holds the data,
// so the second start says that it is open and leaves the running download's files alone.
TEST(DownloadKill, ASecondStartOnAReadOnlyOrFullFolderLeavesTheRunningDownloadAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ChildRuns children(dir.filePath(QStringLiteral("app")));
  std::unique_ptr<QProcess> first;
  const QString staging = children.runUpTo(*pointNamed(QStringLiteral("log-partial")), first);
  ASSERT_FALSE(staging.isEmpty()) << "the download did not start";
  const QString partial = staging + QStringLiteral("/.TEST.LOG.partial");
  const qint64 received = QFileInfo(partial).size();
  for (const char* fault : {"EROFS", "ENOSPC"}) {
    SCOPED_TRACE(fault);
    EXPECT_TRUE(children.runToTheEnd(QStringLiteral("second"), QString::fromLatin1(fault)));
    EXPECT_EQ(QFileInfo(partial).size(), received) << "the running download was touched";
    EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/data.json")));
  }
  first->kill();
  EXPECT_TRUE(first->waitForFinished(60000));
}

namespace {

// What a start on the data made of it.
std::string startOutcome(const QString& dataRoot, const QString& documents = {}) {
  ProgramRun program(dataRoot, documents);
  const bool started = program.startWindow();
  if (program.alreadyOpen()) return "already open";
  if (program.cannotLockData()) return "cannot lock";
  return started ? "runs" : "did not start";
}

// The process id of a process that has ended.
qint64 deadProcessId() {
  QProcess ended;
  ended.start(QStringLiteral("/bin/true"));
  if (!ended.waitForStarted()) return 999999;
  const qint64 pid = ended.processId();
  ended.waitForFinished();
  return pid;
}

}  // namespace

// A start finds a lock file of some content, or none, in each folder of the user's data: only a program
// that runs on the data keeps it out. A file that a kill or a power cut left empty or cut, one of other
// bytes, one written on another machine (a synced folder), one of a program that is gone: none of them.
TEST(DataLock, OnlyARunningProgramKeepsAStartOut) {
  struct Row {
    const char* name;
    std::optional<QByteArray> content;  // none: no lock file
    std::string outcome;
  };
  const QByteArray host = QSysInfo::machineHostName().toUtf8();
  const std::vector<Row> rows{
      {"no lock file", std::nullopt, "runs"},
      {"an empty lock file", QByteArray(), "runs"},
      {"unreadable bytes", QByteArray("\xff\xfe\x00\x01\x80 lock \x9f", 12), "runs"},
      {"another machine's", QByteArray("4242\nquorvel_app_main_road_tests\nanother-machine\n"), "runs"},
      {"a dead program's",
       QByteArray::number(deadProcessId()) + "\nquorvel_app_main_road_tests\n" + host + "\n", "runs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("app"));
    QStringList planted;
    for (const QString& folder : {root, root + QStringLiteral("/documents/Quorvel")}) {
      ASSERT_TRUE(QDir().mkpath(folder));
      if (!row.content) continue;
      planted << DataFolderLock::lockFileOf(folder);
      QFile lock(planted.back());
      ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
      ASSERT_TRUE(lock.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
      lock.write(*row.content);
    }
    EXPECT_EQ(startOutcome(root), row.outcome);
    // And again, with or without the lock file the first start left.
    EXPECT_EQ(startOutcome(root), "runs");
    for (const QString& file : planted) QFile::remove(file);
  }
}

// A program runs on its data (the library in its documents folder, the settings and the embedded back
// end's database beside them). A second start on the same data, or with the same library beside other
// data, says that the program is open; only a start on other data and another library runs.
TEST(DataLock, ASecondStartOnAnyOfTheRunningProgramsDataIsRefused) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.filePath(QStringLiteral("app"));
  ChildRuns children(root);
  const std::unique_ptr<QProcess> holder = children.runHolding();
  ASSERT_TRUE(holder) << "the running program did not start";
  const QString library = root + QStringLiteral("/documents");
  const QString otherRoot = dir.filePath(QStringLiteral("other"));
  const QString otherLibrary = dir.filePath(QStringLiteral("other documents"));
  EXPECT_EQ(startOutcome(root), "already open") << "the same data";
  EXPECT_EQ(startOutcome(root, otherLibrary), "already open")
      << "the same data with another documents folder";
  EXPECT_EQ(startOutcome(otherRoot, library), "already open") << "the same library beside other data";
  EXPECT_EQ(startOutcome(otherRoot, otherLibrary), "runs") << "other data";
  // Once the running program is gone, its data is free at once.
  holder->kill();
  ASSERT_TRUE(holder->waitForFinished(60000));
  EXPECT_EQ(startOutcome(root), "runs");
}

// Where no lock can be made at all (a read-only or full folder without a lock file), the start says why,
// naming the folder of the locks, and starts nothing, so it removes nothing.
TEST(DataLock, AFolderWhereNoLockCanBeMadeStartsNothing) {
  for (const int error : {EROFS, ENOSPC}) {
    SCOPED_TRACE(error);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("app"));
    const QString leftover = root + QStringLiteral("/documents/Quorvel/Tests/KAVEL_X/3.download");
    ASSERT_TRUE(QDir().mkpath(leftover));
    DataFolderLock::setWriteOpenFault([error](const QString&) { return error; });
    {
      ProgramRun program(root);
      EXPECT_FALSE(program.startWindow());
      EXPECT_TRUE(program.cannotLockData());
      ASSERT_EQ(program.told().size(), 2);
      EXPECT_EQ(program.told()[0], t().views.dataLocked.title);
      EXPECT_TRUE(program.told()[1].contains(QString::fromLocal8Bit(std::strerror(error))))
          << program.told()[1].toStdString();
      EXPECT_TRUE(program.told()[1].contains(DataFolderLock::userLockFolder()))
          << program.told()[1].toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(leftover)) << "recovery ran without the lock";
    DataFolderLock::setWriteOpenFault({});
    EXPECT_EQ(startOutcome(root), "runs");
  }
}

// The running program's data reached by another name (the folder renamed while it runs, or through a
// bind mount): a second start says that the program is open and leaves the running download's staging
// folder alone.
TEST(DataLock, TheRunningProgramsDataByAnotherNameIsRefused) {
  struct Row {
    const char* name;
    std::function<QString(const QString& root, const QString& other)> reach;  // empty: cannot be made
  };
  const std::vector<Row> rows{
      {"renamed",
       [](const QString& root, const QString& other) {
         return ::rename(QFile::encodeName(root).constData(), QFile::encodeName(other).constData()) == 0
                    ? other
                    : QString();
       }},
      {"through a bind mount",
       [](const QString& root, const QString& other) {
         if (::geteuid() != 0 || !QDir().mkpath(other) ||
             ::mount(QFile::encodeName(root).constData(), QFile::encodeName(other).constData(), nullptr,
                     MS_BIND, nullptr) != 0)
           return QString();
         return other;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("app"));
    const QString staging = QStringLiteral("/documents/Quorvel/Tests/KAVEL_X/3.download");
    ASSERT_TRUE(QDir().mkpath(root + staging));
    DataFolderLock::Result result;
    const auto holder = DataFolderLock::take({root + QStringLiteral("/documents/Quorvel"), root}, &result);
    ASSERT_TRUE(holder) << "the running program's lock";
    const QString other = row.reach(root, dir.filePath(QStringLiteral("other name")));
    if (other.isEmpty()) {
      std::printf("skipped %s: it cannot be made here (a mount needs root)\n", row.name);
      continue;
    }
    EXPECT_EQ(startOutcome(other), "already open");
    EXPECT_TRUE(QFileInfo::exists(other + staging)) << "the running download's folder was recovered";
    ::umount2(QFile::encodeName(other).constData(), MNT_DETACH);
  }
}

namespace {

constexpr uid_t kOtherUser = 65534;

// A process of another user that holds an `flock` on `path` (opened for reading, as that user can)
// until it goes.
class OtherUsersLock {
 public:
  explicit OtherUsersLock(const QString& path) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) return;
    const QByteArray name = QFile::encodeName(path);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char said = 'e';
      if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) said = 'k';
      }
      if (::write(ready[1], &said, 1) != 1) ::_exit(1);
      char gone;
      while (::read(release[0], &gone, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char said = 'e';
    held_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'k';
    ::close(ready[0]);
  }
  ~OtherUsersLock() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

bool ownedByOtherUser(const QString& path) {
  return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

}  // namespace

// In a group-writable library folder, another user holds an flock on an older version's 0644 lock file,
// or a folder, a link or another user's file stands in the lock file's place: none of them keeps the
// user's start out, and nothing is written through the link.
TEST(DataLock, NoOtherUserKeepsAStartOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's files and locks are made as root";
  struct Row {
    const char* name;
    std::function<bool(const QString& lockFile, const QString& usersFile)> plant;
    bool heldByOtherUser = false;
  };
  const std::vector<Row> rows{
      {"an older version's 0644 file locked by another user",
       [](const QString& l, const QString&) {
         QFile file(l);
         return file.open(QIODevice::WriteOnly) && file.write("4242 host\n") > 0 &&
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
       },
       true},
      {"a folder of another user's",
       [](const QString& l, const QString&) { return QDir().mkpath(l) && ownedByOtherUser(l); }},
      {"another user's link to a file of the user's",
       [](const QString& l, const QString& users) { return QFile::link(users, l) && ownedByOtherUser(l); }},
      {"a dangling link",
       [](const QString& l, const QString&) { return QFile::link(l + QStringLiteral(".gone"), l); }},
      {"another user's 0600 file",
       [](const QString& l, const QString&) {
         QFile file(l);
         return file.open(QIODevice::WriteOnly) &&
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && ownedByOtherUser(l);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString root = dir.filePath(QStringLiteral("app"));
    const QString library = root + QStringLiteral("/documents/Quorvel");
    ASSERT_TRUE(QDir().mkpath(library));
    for (const QString& folder : {root + QStringLiteral("/documents"), library})
      ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02775), 0);
    const QString usersFile = library + QStringLiteral("/note.txt");
    {
      QFile note(usersFile);
      ASSERT_TRUE(note.open(QIODevice::WriteOnly));
      note.write("the user's note");
    }
    const QString lockFile = library + QStringLiteral("/.quorvel.lock");
    ASSERT_TRUE(row.plant(lockFile, usersFile));
    std::optional<OtherUsersLock> other;
    if (row.heldByOtherUser) {
      other.emplace(lockFile);
      ASSERT_TRUE(other->held()) << "the other user's lock";
    }
    EXPECT_EQ(startOutcome(root), "runs");
    QFile note(usersFile);
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), "the user's note");
  }
}

// While a program runs, whatever another user or program does to the entries in its data folders
// (the lock file an older version left there removed, or replaced), a second start on the same library
// beside other data is still kept out.
TEST(DataLock, ASecondStartIsKeptOutWhateverHappensToTheLibrarysEntries) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.filePath(QStringLiteral("app"));
  const QString library = root + QStringLiteral("/documents");
  const QString lockFile = library + QStringLiteral("/Quorvel/.quorvel.lock");
  ChildRuns children(root);
  const std::unique_ptr<QProcess> holder = children.runHolding();
  ASSERT_TRUE(holder) << "the running program did not start";
  const QString otherRoot = dir.filePath(QStringLiteral("other"));
  const std::vector<std::pair<const char*, std::function<bool()>>> changes{
      {"as it is", [] { return true; }},
      {"its lock file removed", [&] { return !QFileInfo::exists(lockFile) || QFile::remove(lockFile); }},
      {"its lock file replaced",
       [&] {
         QFile::remove(lockFile);
         QFile file(lockFile);
         return file.open(QIODevice::WriteOnly) &&
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(change());
    EXPECT_EQ(startOutcome(otherRoot, library), "already open");
    EXPECT_EQ(startOutcome(root), "already open");
  }
  holder->kill();
  ASSERT_TRUE(holder->waitForFinished(60000));
  EXPECT_EQ(startOutcome(otherRoot, library), "runs");
}

// A download canceled from the panel at points of its road: once the plugin's worker has ended,
// nothing of it is left but a whole test (a cancel that comes after the last file keeps it).
TEST(DownloadCancel, ACanceledDownloadLeavesNothingButAWholeTest) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ProgramRun program(dir.filePath(QStringLiteral("app")));
  ASSERT_TRUE(program.start());
  for (const DownloadPoint& point : downloadPoints()) {
    SCOPED_TRACE(point.name);
    const bool afterTheLastFile = point.name == std::string_view("all-whole");
    ASSERT_TRUE(program.settle());
    ASSERT_TRUE(program.holdTheInstrument());
    const QString folder = program.download(kKilledTest);
    const QString staging = program.stagingOf(folder);
    ASSERT_FALSE(staging.isEmpty()) << "the download was not taken";
    ASSERT_TRUE(program.passUntil([&] { return point.reached(staging); })) << "never " << point.name;
    const bool canceled = program.cancel();
    program.releaseTheInstrument();
    if (!afterTheLastFile) {
      EXPECT_TRUE(canceled);
    }
    ASSERT_TRUE(program.runUntil([&] { return !QFileInfo::exists(staging); }))
        << "the download's folder stays";
    // The ended task has left the queue and the plugin: its worker is long gone.
    ASSERT_TRUE(program.settle());
    EXPECT_EQ(leftovers(program.testsRoot()), "");
    const std::string entries =
        QDir(program.folder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .join(' ')
            .toStdString();
    if (afterTheLastFile) {
      EXPECT_EQ(entries, QFileInfo(folder).fileName().toStdString());
      EXPECT_TRUE(TestVersionFiles::isWholeDownload(folder));
      EXPECT_EQ(program.savedTests(), "TEST 2");
    } else {
      EXPECT_EQ(entries, "") << "left in the instrument's folder";
      EXPECT_EQ(program.savedTests(), "");
      EXPECT_FALSE(isSavedLocal(program, kKilledTest));
    }
  }
}

}  // namespace download_kill_test
