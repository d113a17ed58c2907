// The data folders' lock: one per folder whatever its name, what stands where a lock is kept, and who
// can keep a start out or hold one.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/data_folder_lock.h"
#include "platform_test_support.h"

namespace {

using platform_test::readFile;
using platform_test::writeFile;

constexpr uid_t kOtherUser = 65534;

std::unique_ptr<DataFolderLock> take(const QString& folder, DataFolderLock::Result* result) {
  return DataFolderLock::take({folder}, result);
}

QByteArray nameOf(const QString& path) { return QFile::encodeName(path); }

// Every test keeps its locks in a home of its own.
class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    home_ = dir_.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home_));
    DataFolderLock::setAccountHome(home_);
  }
  void TearDown() override {
    DataFolderLock::setAccountHome({});
    DataFolderLock::setBeforeFolderCall({});
  }
  QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
  // Entries beside the lock folder or the lock files that a start moved aside.
  QStringList movedAside() const {
    QStringList found;
    for (const QString& folder :
         {QFileInfo(DataFolderLock::userLockFolder()).path(), DataFolderLock::userLockFolder()})
      found << QDir(folder).entryList({QStringLiteral("*.aside-*")},
                                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return found;
  }

  QTemporaryDir dir_;
  QString home_;
};

// A gate that a start waits at inside its call into a data folder, as at a share that does not answer.
class StalledFolder {
 public:
  explicit StalledFolder(QString folder) : folder_(std::move(folder)) {
    DataFolderLock::setBeforeFolderCall([this](const QString& f) {
      if (f != folder_) return;
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    });
  }
  ~StalledFolder() {
    release();
    DataFolderLock::setBeforeFolderCall({});
  }
  void waitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  QString folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Whether `work` ended while something else stands still; a start or end that waits for the stalled
// one never would, so the limit only decides how long a failure takes to show.
template <typename T>
bool endsOnItsOwn(std::future<T>& work) {
  return work.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

}  // namespace

// One program per folder, however the folder is reached or fares: each row a holder and a second start,
// with what the second start must make of it.
TEST_F(LockTest, OneProgramPerDataFolder) {
  using Outcome = DataFolderLock::Outcome;
  struct Row {
    const char* name;
    std::function<void()> run;
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Row> rows{
      {"the same library through a bind mount",
       [&] {
         if (!root) {
           std::cout << "skipped the bind mount: mounts are made as root\n";
           return;
         }
         const QString library = path("library");
         const QString mounted = path("mounted");
         ASSERT_TRUE(QDir().mkpath(library) && QDir().mkpath(mounted));
         if (::mount(nameOf(library).constData(), nameOf(mounted).constData(), nullptr, MS_BIND, nullptr) !=
             0) {
           std::cout << "skipped the bind mount: " << std::strerror(errno) << "\n";
           return;
         }
         DataFolderLock::Result result;
         {
           auto holder = take(library, &result);
           ASSERT_TRUE(holder);
           EXPECT_FALSE(take(mounted, &result)) << "a second program through the mount";
           EXPECT_EQ(result.outcome, Outcome::heldByAnother);
         }
         EXPECT_TRUE(take(mounted, &result)) << "once the holder is gone";
         ::umount2(nameOf(mounted).constData(), MNT_DETACH);
       }},
      {"the data folder renamed while held",
       [&] {
         const QString data = path("data");
         ASSERT_TRUE(QDir().mkpath(data));
         DataFolderLock::Result result;
         auto holder = take(data, &result);
         ASSERT_TRUE(holder);
         ASSERT_EQ(::rename(nameOf(data).constData(), nameOf(path("data renamed")).constData()), 0);
         EXPECT_FALSE(take(path("data renamed"), &result)) << "a second program by the new name";
         EXPECT_EQ(result.outcome, Outcome::heldByAnother);
         EXPECT_TRUE(take(data, &result)) << "a new folder at the old name is other data";
       }},
      {"a wrong entry where the lock folder goes",
       [&] {
         const QString lockFolder = DataFolderLock::userLockFolder();
         const QString parent = QFileInfo(lockFolder).path();
         ASSERT_TRUE(QDir().mkpath(parent));
         ASSERT_EQ(::chmod(nameOf(parent).constData(), 0755), 0) << "a parent only the user can write to";
         writeFile(lockFolder, "the user's own file");
         // Two starts that both find it: neither moves it, so neither can move the other's folder away.
         for (int start = 0; start < 2; ++start) {
           DataFolderLock::Result result;
           EXPECT_FALSE(take(path("data"), &result));
           EXPECT_EQ(result.outcome, Outcome::entryInTheWay);
           EXPECT_EQ(result.entry, lockFolder);
           EXPECT_EQ(result.owner, ::geteuid());
         }
         EXPECT_EQ(readFile(lockFolder), "the user's own file");
         EXPECT_EQ(movedAside(), QStringList());
         ASSERT_TRUE(QFile::remove(lockFolder));
         DataFolderLock::Result result;
         EXPECT_TRUE(take(path("data"), &result)) << "once it is gone";
       }},
      {"a stalled data folder beside another start and a program's end",
       [&] {
         DataFolderLock::Result result;
         auto ending = take(path("ending"), &result);
         ASSERT_TRUE(ending);
         StalledFolder stalled(path("share"));
         auto stalledStart = std::async(std::launch::async, [&] {
           DataFolderLock::Result r;
           return take(path("share"), &r) != nullptr;
         });
         stalled.waitUntilEntered();
         auto other = std::async(std::launch::async, [&] {
           DataFolderLock::Result r;
           return take(path("other"), &r) != nullptr;
         });
         auto end = std::async(std::launch::async, [&] { ending.reset(); });
         const bool otherEnded = endsOnItsOwn(other);
         const bool endEnded = endsOnItsOwn(end);
         stalled.release();
         EXPECT_TRUE(otherEnded) << "another start waited for the stalled one";
         EXPECT_TRUE(endEnded) << "a program's end waited for the stalled start";
         if (otherEnded) {
           EXPECT_TRUE(other.get());
         }
         EXPECT_TRUE(stalledStart.get()) << "the stalled start, once the share answers";
       }},
      {"an account whose home does not exist",
       [&] {
         const QString state = path("state");
         ASSERT_TRUE(QDir().mkpath(state));
         DataFolderLock::setAccountHome(path("nonexistent"));
         const QByteArray before = qgetenv("XDG_STATE_HOME");
         qputenv("XDG_STATE_HOME", nameOf(state));
         const QString data = path("data");
         ASSERT_TRUE(QDir().mkpath(data));
         DataFolderLock::Result result;
         auto holder = take(data, &result);
         EXPECT_TRUE(holder) << int(result.outcome) << " " << std::strerror(result.error) << " "
                             << result.folder.toStdString();
         EXPECT_TRUE(DataFolderLock::lockFileOf(data).startsWith(state + QLatin1Char('/')))
             << DataFolderLock::lockFileOf(data).toStdString();
         EXPECT_TRUE(QFileInfo::exists(DataFolderLock::lockFileOf(data)));
         EXPECT_FALSE(take(data, &result)) << "a second program";
         EXPECT_EQ(result.outcome, Outcome::heldByAnother);
         EXPECT_FALSE(QFileInfo::exists(path("nonexistent"))) << "the account's home was made";
         holder.reset();
         if (before.isNull()) {
           qunsetenv("XDG_STATE_HOME");
         } else {
           qputenv("XDG_STATE_HOME", before);
         }
         DataFolderLock::setAccountHome(home_);
       }},
      {"a read-only parent",
       [&] {
         const QString readOnly = path("read-only home");
         ASSERT_TRUE(QDir().mkpath(readOnly));
         int expected = EACCES;
         if (root) {
           // The superuser writes into any folder of a writable file system.
           if (::mount("tmpfs", nameOf(readOnly).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
             std::cout << "skipped the read-only parent: " << std::strerror(errno) << "\n";
             return;
           }
           expected = EROFS;
         } else {
           ASSERT_EQ(::chmod(nameOf(readOnly).constData(), 0555), 0);
         }
         DataFolderLock::setAccountHome(readOnly);
         DataFolderLock::Result result;
         EXPECT_FALSE(take(path("data"), &result));
         EXPECT_EQ(result.outcome, Outcome::unavailable);
         EXPECT_EQ(result.error, expected) << std::strerror(result.error);
         EXPECT_EQ(result.folder, DataFolderLock::userLockFolder());
         DataFolderLock::setAccountHome(home_);
         if (root) ::umount2(nameOf(readOnly).constData(), MNT_DETACH);
         ::chmod(nameOf(readOnly).constData(), 0755);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.run();
    QDir(DataFolderLock::userLockFolder()).removeRecursively();
  }
}

// Whatever stands at a lock file's name: a file of the user's of any mode is the lock file (made the
// user's alone); anything else (a folder, a link, a FIFO, another user's file) is named with its owner
// and left as it is, and nothing is written through a link. Only the user and the superuser can put
// anything into the 0700 lock folder.
TEST_F(LockTest, WhatStandsAtALockFilesName) {
  struct Row {
    const char* name;
    std::function<bool(const QString& lockFile, const QString& usersFile)> plant;
    bool isTheLockFile;
    uid_t owner = ::geteuid();
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Row> rows{
      {"an own 0644 file",
       [](const QString& l, const QString&) {
         writeFile(l, "1 old\n");
         return ::chmod(nameOf(l).constData(), 0644) == 0;
       },
       true},
      {"another user's 0600 file",
       [root](const QString& l, const QString&) {
         if (!root) return false;
         writeFile(l, "");
         return ::chmod(nameOf(l).constData(), 0600) == 0 &&
                ::chown(nameOf(l).constData(), kOtherUser, kOtherUser) == 0;
       },
       false, kOtherUser},
      {"a folder",
       [](const QString& l, const QString&) { return QDir().mkpath(l + QStringLiteral("/inside")); }, false},
      {"a link to a file of the user's",
       [](const QString& l, const QString& users) { return QFile::link(users, l); }, false},
      {"a dangling link",
       [](const QString& l, const QString& users) { return QFile::link(users + QStringLiteral(".gone"), l); },
       false},
      {"a FIFO", [](const QString& l, const QString&) { return ::mkfifo(nameOf(l).constData(), 0600) == 0; },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString folder = path("Quorvel");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString usersFile = path("note.txt");
    writeFile(usersFile, "the user's note");
    const QString lockFile = DataFolderLock::lockFileOf(folder);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lockFile).path()));
    if (!row.plant(lockFile, usersFile)) {
      std::cout << "skipped " << row.name << ": it cannot be made here (needs root)\n";
      continue;
    }
    DataFolderLock::Result result;
    auto first = take(folder, &result);
    EXPECT_EQ(readFile(usersFile), "the user's note") << "written through a link";
    EXPECT_EQ(movedAside(), QStringList());
    struct stat s {};
    ASSERT_EQ(::lstat(nameOf(lockFile).constData(), &s), 0) << "the entry was removed";
    if (row.isTheLockFile) {
      ASSERT_TRUE(first) << int(result.outcome) << " " << result.entry.toStdString();
      EXPECT_EQ(s.st_mode & 0777, 0600u);
      EXPECT_FALSE(take(folder, &result));
      EXPECT_EQ(result.outcome, DataFolderLock::Outcome::heldByAnother);
      first.reset();
      EXPECT_FALSE(QFileInfo::exists(lockFile)) << "the lock file stays after its holder";
    } else {
      EXPECT_FALSE(first);
      EXPECT_EQ(result.outcome, DataFolderLock::Outcome::entryInTheWay);
      EXPECT_EQ(result.entry, lockFile);
      EXPECT_EQ(result.owner, row.owner);
      if (S_ISDIR(s.st_mode)) {
        QDir(lockFile).removeRecursively();
      } else {
        ASSERT_EQ(::unlink(nameOf(lockFile).constData()), 0);
      }
    }
    EXPECT_TRUE(take(folder, &result)) << "with nothing in the way";
  }
}

// The same folder by two names (a link to it) is one lock; another folder's is its own.
TEST_F(LockTest, OneLockPerFolderWhateverItsName) {
  const QString folder = path("library");
  const QString other = path("other");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(folder, path("by a link")));
  DataFolderLock::Result result;
  auto first = DataFolderLock::take({folder, path("by a link")}, &result);
  ASSERT_TRUE(first) << "the same folder twice in one take";
  EXPECT_FALSE(take(path("by a link"), &result));
  EXPECT_EQ(result.outcome, DataFolderLock::Outcome::heldByAnother);
  EXPECT_TRUE(take(other, &result));
  // All or none: a take whose second folder is held keeps no lock of its first.
  EXPECT_FALSE(DataFolderLock::take({other, folder}, &result));
  EXPECT_TRUE(take(other, &result));
}
