#include "kavel_processing/services/test_file_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "date_time_helper.h"
#include "domain/enums/active_channel_enum.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/adapters/le_bytes.h"
#include "kavel_processing/adapters/test_file_adapter.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "kavel_processing/services/test_version_files.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/helpers/file_service_helper.h"
#include "platform/services/file_service.h"
#include "quorvel_async/background_worker.h"
#include "quorvel_async/hand_back.h"

namespace {

const QString kLogName = QStringLiteral("TEST.LOG");

// What a test's versions share: the device id and the number of its id; none for an id without them.
std::optional<QString> testKey(const TestModel& test) {
  const QStringList parts = test.id.value_or(QString()).split(QLatin1Char(':'));
  if (parts.size() < 2) return std::nullopt;
  return parts[0] + QLatin1Char(':') + parts[1];
}

// `count` records of the log from record `first` on (fewer at its end).
QByteArray readRecords(QFile& log, qint64 first, qint64 count) {
  if (!log.seek(KavelTestAdapter::kHeaderSize + first * KavelTestAdapter::kRecordSize)) return {};
  return log.read(count * KavelTestAdapter::kRecordSize);
}

// The length of the test in `log` as its decode gives it. The header's duration is 16 bits wide and
// wraps after 65,535 s, so the decoder adds the laps that bring it nearest the last record's index
// (itself 16 bits wide, unwrapped by sequence). Without reading every record: each channel's index
// runs on by one a record from its first record's, so a channel's number of records gives the laps
// and its last record the low bits. The channels take turns in a downloaded log; a saved one holds a
// channel's block after the other's, whose boundary a search of single records finds.
std::chrono::microseconds wholeDuration(QFile& log, std::chrono::microseconds header) {
  using le_bytes::u16;
  const qint64 records = (log.size() - KavelTestAdapter::kHeaderSize) / KavelTestAdapter::kRecordSize;
  // With fewer records no index reaches half a lap, and the header stands as it is.
  if (records <= 32768) return header;
  char flags = 0;
  if (!log.seek(96) || !log.getChar(&flags)) return header;
  const auto enabled = ActiveChannelEnum::fromFlags((flags & 0x01) != 0, (flags & 0x08) != 0);
  constexpr qint64 kLook = 8;  // records read at each end
  const QByteArray head = readRecords(log, 0, kLook);
  const QByteArray tail = readRecords(log, records - kLook, kLook);
  const auto isMire = [](const QByteArray& bytes, qint64 k) {
    return bytes.at(k * KavelTestAdapter::kRecordSize) == 1;  // the decoder's channel test
  };
  const auto indexAt = [](const QByteArray& bytes, qint64 k) {
    return u16(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + k * KavelTestAdapter::kRecordSize,
               1);
  };
  const qint64 headCount = head.size() / KavelTestAdapter::kRecordSize;
  const qint64 tailCount = tail.size() / KavelTestAdapter::kRecordSize;
  if (headCount == 0 || tailCount == 0) return header;

  std::int64_t lastIndex = -1;
  // A channel of `count` records whose first index is `first` and whose last one ends in `last`.
  const auto channelEnd = [&](std::uint16_t first, std::uint16_t last, qint64 count) {
    const std::int64_t expected = first + count - 1;
    // The index whose low bits the last record holds, nearest the one its place gives.
    const std::int64_t laps = std::max<std::int64_t>(0, (expected - last + 32768) / 65536);
    lastIndex = std::max(lastIndex, last + laps * 65536);
  };
  const auto onlyOne = [&](const QByteArray& bytes, qint64 n, bool mire) {
    for (qint64 k = 0; k < n; ++k)
      if (isMire(bytes, k) != mire) return false;
    return true;
  };
  const bool headMire = isMire(head, 0);
  const bool tailMire = isMire(tail, tailCount - 1);
  if (onlyOne(head, headCount, headMire) && onlyOne(tail, tailCount, tailMire)) {
    if (headMire == tailMire) {
      channelEnd(indexAt(head, 0), indexAt(tail, tailCount - 1), records);  // one channel's records alone
    } else {
      // A channel's block, then the other's: the first record of the second block, by halving.
      qint64 lo = 0;
      qint64 hi = records - 1;
      QByteArray loRecord = head.left(KavelTestAdapter::kRecordSize);
      QByteArray hiRecord = tail.right(KavelTestAdapter::kRecordSize);
      while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        const QByteArray r = readRecords(log, mid, 1);
        if (r.size() != KavelTestAdapter::kRecordSize) return header;
        if (isMire(r, 0) == headMire) {
          lo = mid;
          loRecord = r;
        } else {
          hi = mid;
          hiRecord = r;
        }
      }
      channelEnd(indexAt(head, 0), indexAt(loRecord, 0), hi);
      channelEnd(indexAt(hiRecord, 0), indexAt(tail, tailCount - 1), records - hi);
    }
  } else {
    // Taking turns, the mic first.
    for (const bool mire : {false, true}) {
      if (mire ? !enabled.hasMire() : !enabled.hasMic()) continue;
      // The first and the last record of the channel among those read.
      std::optional<std::uint16_t> first;
      std::optional<std::uint16_t> last;
      for (qint64 k = 0; k < headCount && !first; ++k)
        if (isMire(head, k) == mire) first = indexAt(head, k);
      for (qint64 k = tailCount - 1; k >= 0 && !last; --k)
        if (isMire(tail, k) == mire) last = indexAt(tail, k);
      if (!first || !last) continue;
      const bool both = enabled.hasMic() && enabled.hasMire();
      channelEnd(*first, *last, both ? (mire ? records / 2 : (records + 1) / 2) : records);
    }
  }
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(header).count();
  while (lastIndex - secs >= 32768) secs += 65536;
  return std::chrono::seconds(secs);
}

// The header of the log in `folder` (its first bytes, and for a long test a few records at each
// end); none when there is no log or its header does not decode.
std::optional<TestModel> storedHeader(const QString& folder) {
  QFile log(folder + QLatin1Char('/') + kLogName);
  if (!log.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray head = log.read(TestFileService::kHeaderReadLength);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                            static_cast<std::size_t>(head.size()));
  if (!FileServiceHelper::checkIfFileIsFromZQ9K(bytes)) return std::nullopt;
  TestModel test;
  test.path = folder;
  try {
    TestFileAdapter::processGeneralHeader(bytes, test);
  } catch (...) {
    return std::nullopt;
  }
  test.duration = wholeDuration(log, test.duration);
  return test;
}

// Whether the log's records are all whole: the decoder fails on a partial last record.
bool recordsAreWhole(qint64 logSize) {
  return logSize <= KavelTestAdapter::kHeaderSize ||
         (logSize - KavelTestAdapter::kHeaderSize) % KavelTestAdapter::kRecordSize == 0;
}

// The stored test as the library lists it: its own header, when the log (of `logSize` bytes) decodes.
std::optional<TestModel> readableTest(const QString& folder, qint64 logSize) {
  if (!recordsAreWhole(logSize)) return std::nullopt;
  return storedHeader(folder);
}

std::optional<TestModel> readableTest(const QString& folder) {
  return readableTest(folder, QFileInfo(folder + QLatin1Char('/') + kLogName).size());
}

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A file's modification and change times, size and number; all -1 when it is not there.
constexpr std::array<std::int64_t, 4> kNoFile{-1, -1, -1, -1};

std::array<std::int64_t, 4> fileStamp(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return kNoFile;
  return {nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_ino)};
}

// Whether a stored header is the instrument's test numbered `number` that started at `createdAt`
// under `name`. The log holds the first 16 characters of the name.
bool isInstrumentTest(const TestModel& stored, qint64 number, std::int64_t createdAt, const QString& name) {
  return TestFileHelper::getTestIdFromTestUniqueId(stored.id.value_or(QString())) == number &&
         stored.createdAt == DateTimeHelper::assertTimestamp(createdAt) &&
         stored.name.trimmed() == name.left(16).trimmed();
}

// The downloaded folders of the tests numbered `number` among a device folder's entries, in the order
// they were made.
std::vector<QString> numberFolders(const QStringList& entries, qint64 number) {
  std::vector<std::pair<int, QString>> found;
  for (const QString& name : entries) {
    if (auto g = TestFileHelper::generationOfNumberFolder(name, number)) found.emplace_back(*g, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<QString> names;
  for (auto& [g, name] : found) names.push_back(std::move(name));
  return names;
}

QStringList deviceFolderEntries(const QString& deviceFolder) {
  return QDir(deviceFolder)
      .entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

namespace {
TestFileService* g_instance = nullptr;
}

TestFileService::TestFileService(const FileService& files) : files_(files) {}

TestFileService::~TestFileService() { *alive_ = false; }

void TestFileService::init(const FileService& files) {
  if (g_instance) return;
  // No download runs yet: whatever a killed one left is unfinished.
  if (files.isValidAppFolder(files._testsFolder())) TestVersionFiles::recoverDownloads(files._testsFolder());
  g_instance = new TestFileService(files);
}

TestFileService* TestFileService::instance() { return g_instance; }

void TestFileService::shutdown() {
  delete g_instance;
  g_instance = nullptr;
}

std::optional<TestModel> TestFileService::readFolder(const QString& folder, const QStringList& fileNames,
                                                     const Reads& earlier, Reads& next, std::int64_t now,
                                                     std::int64_t settledMs, int& logsRead) {
  // The listing already tells whether there is a "data.json": one it does not list is not asked.
  const QString extraName = QStringLiteral("data.json");
  const FolderStamp stamp{
      .folder = fileStamp(folder),
      .log = fileStamp(folder + QLatin1Char('/') + kLogName),
      .extra = fileNames.contains(extraName) ? fileStamp(folder + QLatin1Char('/') + extraName) : kNoFile};
  const auto before = earlier.find(folder);
  if (before != earlier.end() && before->second.stamp == stamp) {
    return next.emplace(folder, before->second).first->second.test;
  }
  ++logsRead;
  std::optional<TestModel> test = readableTest(folder, stamp.log[2]);
  // Kept for the next scan only when no file changed within the file system's time step.
  const std::int64_t newest = std::max(
      {stamp.folder[0], stamp.folder[1], stamp.log[0], stamp.log[1], stamp.extra[0], stamp.extra[1]});
  if (newest / 1000000 <= now - settledMs) next[folder] = ReadFolder{stamp, test};
  return test;
}

std::optional<TestFileService::Scan> TestFileService::scan(const FileService& files, const QString& folder,
                                                           const Reads& earlier, std::int64_t now,
                                                           std::int64_t settledMs,
                                                           const std::atomic<bool>* cancelled) {
  Scan out;
  std::vector<TestModel> found;
  std::set<std::optional<QString>> seen;
  // What this scan read or took again; the folders it no longer finds are forgotten.
  auto readNow = std::make_shared<Reads>();
  const QStringList listing = files.getAllFilesFromFolderSync(folder);
  // The files of each folder, from the one listing: the rest of the scan asks no folder again.
  std::map<QString, QStringList> filesIn;
  const QString staging = QLatin1String(TestVersionFiles::kStagingSuffix) + QLatin1Char('/');
  const QString pendingLog =
      QLatin1String(TestVersionFiles::kLogName) + QLatin1String(TestVersionFiles::kPendingSuffix);
  const QString pendingExtra =
      QLatin1String(TestVersionFiles::kExtraName) + QLatin1String(TestVersionFiles::kPendingSuffix);
  for (const QString& file : listing) {
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const QString parent = file.left(slash);
    const QString name = file.mid(slash + 1);
    if (file.contains(staging) ||
        ((name == pendingLog || name == pendingExtra) && !TestVersionFiles::isDownloadStagingFolder(parent) &&
         !TestVersionFiles::isReplacementFolder(parent))) {
      out.leftovers = true;
    }
    filesIn[parent].append(name);
  }
  for (const QString& file : listing) {
    if (cancelled && cancelled->load(std::memory_order_relaxed)) return std::nullopt;
    if (QFileInfo(file).fileName() != kLogName) continue;
    const QString testFolder = QFileInfo(file).path();
    if (TestVersionFiles::isStagingFolder(testFolder)) continue;  // a save or a download still running
    // A downloaded folder without all of the instrument's files is no test yet; the instrument's list
    // offers its download again.
    if (TestFileHelper::getTestVersionFromTestPath(testFolder) == QLatin1String("0") &&
        !TestVersionFiles::isWholeDownload(filesIn[testFolder])) {
      continue;
    }
    ++out.logs;
    // A log that cannot be read or decoded is left out (and counted): it would not open.
    std::optional<TestModel> read =
        readFolder(testFolder, filesIn[testFolder], earlier, *readNow, now, settledMs, out.logsRead);
    if (!read) continue;
    TestModel test = std::move(*read);
    // The first log read of an id is the one listed.
    if (seen.insert(test.id).second) found.push_back(std::move(test));
  }

  // Child versions go under their father; one whose father is gone stays listed on its own.
  std::vector<TestModel> children;
  for (auto& t : found) {
    if (TestFileHelper::getTestVersionFromTestId(t.id.value_or(QString())) == QLatin1String("0")) {
      out.tests.push_back(std::move(t));
    } else {
      children.push_back(std::move(t));
    }
  }
  // The first father of each test, by its device id and number.
  std::map<QString, std::size_t> fathers;
  for (std::size_t i = 0; i < out.tests.size(); ++i) {
    if (auto key = testKey(out.tests[i])) fathers.emplace(std::move(*key), i);
  }
  for (auto& child : children) {
    const auto key = testKey(child);
    const auto father = key ? fathers.find(*key) : fathers.end();
    if (father != fathers.end()) {
      out.tests[father->second].children.push_back(std::move(child));
    } else {
      out.tests.push_back(std::move(child));
    }
  }

  // Another folder's earlier reads stay for its own scans.
  for (const auto& [folderPath, entry] : earlier) {
    if (!folderPath.startsWith(folder + QLatin1Char('/')) && folderPath != folder)
      readNow->emplace(folderPath, entry);
  }
  out.reads = std::move(readNow);
  return out;
}

ResponseStatusModel TestFileService::publish(Scan found, std::uint64_t number) {
  const ResponseStatusModel status =
      found.logs == 0 ? ResponseStatusModel::fromAppCode(AppResponseCodesEnum::testNotFound)
                      : ResponseStatusModel{};
  // A scan begun earlier that comes back later would put back what the later one no longer found.
  if (number < published_) return status;
  published_ = number;
  read_ = std::move(found.reads);
  logsRead_ = found.logsRead;
  tests_ = std::move(found.tests);
  stream_.add(tests_);
  return status;
}

ResponseStatusModel TestFileService::getAll(const QString& path) {
  const QString folder = path.isEmpty() ? files_._testsFolder() : path;
  const std::uint64_t number = ++begun_;
  const std::int64_t now = DateTimeHelper::getTimestamp();
  if (files_.isValidAppFolder(folder)) TestVersionFiles::recoverTree(folder);
  return publish(*scan(files_, folder, *read_, now, settledMs_), number);
}

QCoro::Task<ResponseStatusModel> TestFileService::loadAll(QString path) {
  const QString folder = path.isEmpty() ? files_._testsFolder() : path;
  const std::uint64_t number = ++begun_;
  const auto alive = alive_;
  // The job holds copies of what it reads (the folder, the reads so far); of this object's, only the
  // file service is reached off this thread, and it outlives the worker.
  if (!worker_) {
    back_ = std::make_unique<quorvel::HandBack>();
    worker_ = std::make_unique<quorvel::BackgroundWorker>();
  }
  std::function<std::optional<Scan>(const std::atomic<bool>&)> job =
      [files = &files_, folder, earlier = read_, now = DateTimeHelper::getTimestamp(), settledMs = settledMs_,
       hold = scanHold_](const std::atomic<bool>& cancelled) {
        if (hold) hold();
        return scan(*files, folder, *earlier, now, settledMs, &cancelled);
      };
  // Nothing back (the library went) or a scan stopped early holds no list.
  std::optional<std::optional<Scan>> back;
  bool failed = false;
  try {
    back = co_await back_->run<std::optional<Scan>>(*worker_, job);
  } catch (...) {
    failed = true;
  }
  if (!*alive) co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  if (failed) {
    // The holders leave their loading state with what was listed before.
    stream_.add(tests_);
    co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  }
  if (!back || !*back) co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  Scan found = std::move(**back);
  if (found.leftovers) co_return getAll(folder);
  co_return publish(std::move(found), number);
}

QString TestFileService::deviceFolderOf(const QString& deviceId) const {
  QString deviceFolder;
  for (const QString& dir : files_.getAllDirectoriesFromFolder(files_._testsFolder())) {
    if (!deviceId.isEmpty() && dir.contains(deviceId)) deviceFolder = dir;
  }
  return deviceFolder;
}

ResponseStatusModel TestFileService::getAllFromDevice(const QString& deviceId) {
  const QString deviceFolder = deviceFolderOf(deviceId);
  if (deviceFolder.isEmpty()) {
    ++begun_;
    return publish({.reads = read_}, begun_);
  }
  return getAll(deviceFolder);
}

QCoro::Task<ResponseStatusModel> TestFileService::loadAllFromDevice(QString deviceId) {
  const QString deviceFolder = deviceFolderOf(deviceId);
  if (deviceFolder.isEmpty()) co_return getAllFromDevice(deviceId);
  co_return co_await loadAll(deviceFolder);
}

ResponseStatusModel TestFileService::deleteTest(const QString& path) {
  ResponseStatusModel status = files_.deleteFolder(path);
  if (status.isSuccess()) status = ResponseStatusModel::fromAppCode(AppResponseCodesEnum::testDeleted);
  NotificationController::snackBar({.response = status});
  return status;
}

QString TestFileService::getNewChildTestPath(const QString& path) const {
  const QString deviceFolder = TestFileHelper::getDevicePathFromTestPath(path);
  const QString number = TestFileHelper::getTestNumberFromTestPath(path);
  const QString prefix = number + QLatin1Char('_');
  long long highest = 0;
  for (const QString& dir : QDir(deviceFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!dir.startsWith(prefix)) continue;
    bool ok = false;
    const long long k = dir.mid(prefix.size()).toLongLong(&ok);
    if (ok && k > highest) highest = k;
  }
  return deviceFolder + QLatin1Char('/') + prefix + QString::number(highest + 1);
}

std::pair<ResponseStatusModel, QString> TestFileService::copyTest(const QString& path,
                                                                  const ChildFiller& fill,
                                                                  const QStringList& filled) {
  const auto failed = [] {
    return std::pair{ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidFile), QString()};
  };
  if (!files_.isFolderExist(path)) return failed();
  QString target = getNewChildTestPath(path);
  const QString deviceFolder = TestFileHelper::getDevicePathFromTestPath(path);
  const QString prefix = TestFileHelper::getTestNumberFromTestPath(path) + QLatin1Char('_');
  long long k = TestFileHelper::getTestVersionFromTestPath(target).toLongLong();
  QString staging;
  for (int attempt = 0; attempt < 100 && staging.isEmpty(); ++attempt, ++k) {
    target = deviceFolder + QLatin1Char('/') + prefix + QString::number(k);
    if (!files_.isValidAppFolder(target)) {
      return {ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder), QString()};
    }
    if (QFileInfo::exists(target)) continue;
    // Created exclusively: a folder made meanwhile by someone else is never written into.
    const QString candidate = target + QLatin1String(TestVersionFiles::kStagingSuffix);
    bool existed = false;
    const ResponseStatusModel made = files_.createNewFolder(candidate, &existed);
    if (made.isSuccess()) {
      staging = candidate;
    } else if (!existed) {
      return {made, QString()};  // says why: read-only, full, gone
    }
  }
  if (staging.isEmpty()) return failed();
  // A ".partial" file is the rest of an unfinished download, never part of a version.
  // A file that `fill` writes is not copied first.
  const QString top = QFileInfo(path).absoluteFilePath();
  const auto partial = [&](const QFileInfo& entry) {
    if (!entry.isFile()) return false;
    if (entry.fileName().endsWith(QLatin1String(TestVersionFiles::kPartialSuffix))) return true;
    return fill && filled.contains(entry.fileName()) && entry.absolutePath() == top;
  };
  ResponseStatusModel status = files_.copyAllFromPath(path, staging, partial);
  if (status.isSuccess() && fill) status = fill(staging, target);
  if (status.isSuccess() && !QDir().rename(staging, target)) status = failed().first;
  if (!status.isSuccess()) {
    QDir(staging).removeRecursively();
    return {status, QString()};
  }
  return {status, target};
}

QString TestFileService::getDevicePathFromTypeAndId(DeviceTypeEnum type, const QString& deviceId) const {
  const QString name = type.folderPrefix() + QLatin1Char('_') + deviceId;
  if (!TestFileHelper::isValidDeviceFolderName(name)) return QString();
  return files_._testsFolder() + QLatin1Char('/') + name;
}

std::pair<bool, QString> TestFileService::checkIfTestExistsFromId(const QString& id,
                                                                  DeviceTypeEnum type) const {
  const QStringList parts = id.split(QLatin1Char(':'));
  if (parts.size() < 2) return {false, QString()};
  const QString suffix =
      parts.size() == 3 && parts[2] != QLatin1String("0") ? QLatin1Char('_') + parts[2] : QString();
  const QString device = getDevicePathFromTypeAndId(type, parts[0]);
  const QString testFolder = parts[1] + suffix;
  if (device.isEmpty() || !TestFileHelper::isValidTestFolderName(testFolder)) return {false, QString()};
  const QString path = device + QLatin1Char('/') + testFolder;
  // A father folder counts once its download is whole.
  const bool exists =
      files_.isFolderExist(path) && (!suffix.isEmpty() || TestVersionFiles::isWholeDownload(path));
  return {exists, path};
}

QString TestFileService::findStoredTest(const TestModel& listed) const {
  std::map<QString, QStringList> listings;
  const std::optional<TestModel> stored = storedCopy(listed, listings);
  return stored ? stored->path : QString();
}

std::optional<TestModel> TestFileService::storedCopy(const TestModel& listed,
                                                     std::map<QString, QStringList>& listings) const {
  const QStringList parts = listed.id.value_or(QString()).split(QLatin1Char(':'));
  const auto number = TestFileHelper::getTestIdFromTestUniqueId(listed.id.value_or(QString()));
  if (parts.size() < 2 || !number) return std::nullopt;
  const QString deviceFolder = getDevicePathFromTypeAndId(listed.deviceType, parts[0]);
  if (deviceFolder.isEmpty()) return std::nullopt;
  auto listing = listings.find(deviceFolder);
  if (listing == listings.end()) {
    QStringList entries;
    if (files_.isFolderExist(deviceFolder)) entries = deviceFolderEntries(deviceFolder);
    listing = listings.emplace(deviceFolder, std::move(entries)).first;
  }
  for (const QString& name : numberFolders(listing->second, *number)) {
    const QString folder = deviceFolder + QLatin1Char('/') + name;
    if (!QFileInfo(folder).isDir() || !TestVersionFiles::isWholeDownload(folder)) continue;
    std::optional<TestModel> stored = readableTest(folder);
    if (stored && isInstrumentTest(*stored, *number, listed.createdAt, listed.name)) return stored;
  }
  return std::nullopt;
}

void TestFileService::markStoredTests(std::vector<TestModel>& listed) const {
  // An instrument's tests share its folder: it is listed once for the whole list, not once a test.
  std::map<QString, QStringList> listings;
  for (TestModel& test : listed) {
    const std::optional<TestModel> stored = storedCopy(test, listings);
    test.path = stored ? stored->path : QString();
    test.isSavedLocal = stored.has_value();
    if (stored) test.duration = stored->duration;
  }
}

QString TestFileService::downloadTargetFor(const QString& staging, const QString& deviceFolder,
                                           qint64 number) const {
  const std::optional<TestModel> downloaded = storedHeader(staging);
  const auto isThisTest = [&](const QString& folder, bool child) {
    const std::optional<TestModel> stored = storedHeader(folder);
    if (!stored || !downloaded) return false;
    // A child version's name carries its copy number; its start is its father's.
    return child ? stored->createdAt == downloaded->createdAt
                 : isInstrumentTest(*stored, number, downloaded->createdAt, downloaded->name);
  };
  const QStringList entries = deviceFolderEntries(deviceFolder);
  constexpr int kMostTestsOfOneNumber = 1000;
  for (int g = 1; g <= kMostTestsOfOneNumber; ++g) {
    const QString name = TestFileHelper::numberFolderName(number, g);
    const QString folder = deviceFolder + QLatin1Char('/') + name;
    // A folder holding another test's log, or whose log says nothing, keeps it: it may be the only
    // copy. One without a log (an unfinished download) or with this test's is replaced.
    bool taken = false;
    if (entries.contains(name)) {
      taken = !QFileInfo(folder).isDir() ||
              (QFileInfo::exists(folder + QLatin1Char('/') + kLogName) && !isThisTest(folder, false));
    }
    // Child versions left without their father would be taken for this test's.
    for (const QString& entry : entries) {
      if (taken) break;
      if (!entry.startsWith(name + QLatin1Char('_'))) continue;
      const QString child = deviceFolder + QLatin1Char('/') + entry;
      if (TestVersionFiles::isStagingFolder(child)) continue;
      if (!QFileInfo::exists(child + QLatin1Char('/') + kLogName)) continue;
      taken = !isThisTest(child, true);
    }
    if (!taken) return folder;
  }
  return QString();
}
