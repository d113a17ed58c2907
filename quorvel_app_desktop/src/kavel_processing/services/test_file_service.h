#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "domain/enums/device_type_enum.h"
#include "domain/models/test_model.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

namespace quorvel {
class BackgroundWorker;
class HandBack;
}  // namespace quorvel
class FileService;

// The tests on this computer: one folder per test version, grouped by instrument under the tests
// folder. Lists them with their child versions, deletes and copies them.
class TestFileService {
 public:
  static constexpr int kHeaderReadLength = 96;

  explicit TestFileService(const FileService& files);
  ~TestFileService();
  TestFileService(const TestFileService&) = delete;
  TestFileService& operator=(const TestFileService&) = delete;

  // The process's library: made by the first init, gone with shutdown.
  static void init(const FileService& files);
  static TestFileService* instance();
  static void shutdown();

  // Scans the folder (the tests folder when empty) and publishes the list once; fails with
  // testNotFound when no log is found. A child version whose father is absent is listed itself.
  ResponseStatusModel getAll(const QString& path = {});
  ResponseStatusModel getAllFromDevice(const QString& deviceId);
  // The same scans, read on the library's worker while the calling (interface) thread goes on, and
  // published there when they are back; a list is never published over that of a scan begun later.
  // What a stopped save left in the folder is put right on the calling thread, which then scans again.
  // A scan back after the library went publishes nothing and fails.
  QCoro::Task<ResponseStatusModel> loadAll(QString path = {});
  QCoro::Task<ResponseStatusModel> loadAllFromDevice(QString deviceId);
  // Runs on the worker before each scan of loadAll (tests hold the worker with it).
  void setScanHold(std::function<void()> hold) { scanHold_ = std::move(hold); }
  // Deletes one test folder (its child versions stay) and shows the outcome.
  ResponseStatusModel deleteTest(const QString& path);
  // Called with the staging folder and the final folder before a new child version is renamed
  // into place.
  using ChildFiller = std::function<ResponseStatusModel(const QString& staging, const QString& target)>;
  // Copies a test folder into a new child version folder; on failure nothing is left behind. The
  // copy is made (and `fill` run) in a staging folder, so the child appears complete or not at all.
  // The files of the folder named in `filled` are not copied: `fill` writes them.
  std::pair<ResponseStatusModel, QString> copyTest(const QString& path, const ChildFiller& fill = {},
                                                   const QStringList& filled = {});
  // The next child folder: one above the highest copy number of that test.
  QString getNewChildTestPath(const QString& path) const;
  // The folder an id names, and whether it holds a whole download.
  std::pair<bool, QString> checkIfTestExistsFromId(const QString& id, DeviceTypeEnum type) const;
  // The folder that holds the instrument's test `listed` (device id and number of its id, its start
  // and name) whole and readable; empty when the library holds no such test. A stored test of the
  // same number that is another test (the instrument numbered its tests again) is not it.
  QString findStoredTest(const TestModel& listed) const;
  // Marks each test of an instrument's list as saved, with its folder, or as not saved. A saved one
  // takes its copy's length: the instrument lists a test's seconds in 16 bits, which a test longer
  // than 18 h wraps, and the copy's log tells the whole of it.
  void markStoredTests(std::vector<TestModel>& listed) const;
  // The folder a download of the instrument's test `number`, whole in `staging`, goes to: "<number>"
  // unless another test is stored there, else the first "<number>-<g>" that holds no other test. An
  // existing folder it names holds no log or this same test, and may be replaced. Empty when none.
  QString downloadTargetFor(const QString& staging, const QString& deviceFolder, qint64 number) const;
  QString getDevicePathFromTypeAndId(DeviceTypeEnum type, const QString& deviceId) const;

  quorvel::Broadcast<std::vector<TestModel>>& stream() { return stream_; }
  const std::vector<TestModel>& tests() const { return tests_; }
  // How many logs the last scan read; the others it took from the earlier scans' reads.
  int logsReadByLastScan() const { return logsRead_; }

  // A folder's files changed less than this long before a scan are read again by the next one: a
  // change within the file system's time step would not show in their times.
  static constexpr std::int64_t kSettledMs = 2000;
  void setSettledMs(std::int64_t ms) { settledMs_ = ms; }

 private:
  // What a scan read of a test folder, with the times, sizes and file numbers of the folder, its log
  // and its "data.json" then. The folder's own times change whenever a file in it is created, removed
  // or replaced (every writer of ours renames a new file into place); the files' times, sizes and
  // numbers, when one is written in place.
  struct FolderStamp {
    std::array<std::int64_t, 4> folder{};
    std::array<std::int64_t, 4> log{};
    std::array<std::int64_t, 4> extra{};
    bool operator==(const FolderStamp&) const = default;
  };
  struct ReadFolder {
    FolderStamp stamp;
    std::optional<TestModel> test;
  };
  using Reads = std::map<QString, ReadFolder>;
  // What one scan of a folder found, as a value: the list, and the reads the next scans take again.
  struct Scan {
    std::vector<TestModel> tests;
    std::shared_ptr<const Reads> reads;
    int logs = 0;      // logs found, readable or not
    int logsRead = 0;  // of them, read by this scan
    // Files a stopped save left (a staging folder, a pending pair), which only the interface thread
    // may put right.
    bool leftovers = false;
  };
  // The scan of `folder` (its own entries of `earlier` taken again while unchanged), on any thread;
  // stops early, with nothing, when `cancelled` is set.
  static std::optional<Scan> scan(const FileService& files, const QString& folder, const Reads& earlier,
                                  std::int64_t now, std::int64_t settledMs,
                                  const std::atomic<bool>* cancelled = nullptr);
  // The folder's test as the scan lists it, read again only when the folder changed.
  // `fileNames` are the folder's files as the scan listed them.
  static std::optional<TestModel> readFolder(const QString& folder, const QStringList& fileNames,
                                             const Reads& earlier, Reads& next, std::int64_t now,
                                             std::int64_t settledMs, int& logsRead);
  // Takes the scan begun as number `number` as the library's list and publishes it, unless a scan
  // begun later was published already.
  ResponseStatusModel publish(Scan found, std::uint64_t number);
  // The instrument's folder under the tests folder; empty when there is none.
  QString deviceFolderOf(const QString& deviceId) const;

  // The stored copy `findStoredTest` finds (its header, path and whole length), with the device
  // folders' entries listed once into `listings` and read from there.
  std::optional<TestModel> storedCopy(const TestModel& listed,
                                      std::map<QString, QStringList>& listings) const;

  const FileService& files_;
  std::vector<TestModel> tests_;
  quorvel::Broadcast<std::vector<TestModel>> stream_;
  std::shared_ptr<const Reads> read_ = std::make_shared<const Reads>();
  int logsRead_ = 0;
  std::int64_t settledMs_ = kSettledMs;
  std::uint64_t begun_ = 0;      // scans begun
  std::uint64_t published_ = 0;  // the number of the scan last published
  std::function<void()> scanHold_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Made by the first load (a library made for one question starts no thread). The worker last: joined
  // before the rest goes; then the scans still waiting are resumed with nothing.
  std::unique_ptr<quorvel::HandBack> back_;
  std::unique_ptr<quorvel::BackgroundWorker> worker_;
};
