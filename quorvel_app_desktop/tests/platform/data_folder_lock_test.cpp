// The data folders' lock: what stands at a lock file's name, and who can keep a start out.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "platform/services/data_folder_lock.h"
#include "platform_test_support.h"

namespace {

using platform_test::readFile;
using platform_test::writeFile;

constexpr uid_t kOtherUser = 65534;

// The entries set aside from `lockFile`'s name; removed with `remove`.
QStringList setAside(const QString& lockFile, bool remove = false) {
  QDir folder(QFileInfo(lockFile).path());
  const QStringList found =
      folder.entryList({QFileInfo(lockFile).fileName() + QStringLiteral(".aside-*")},
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (remove)
    for (const QString& name : found) {
      const QString path = folder.filePath(name);
      if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
        QDir(path).removeRecursively();
      } else {
        QFile::remove(path);
      }
    }
  return found;
}

std::unique_ptr<DataFolderLock> take(const QString& folder, DataFolderLock::Result* result) {
  return DataFolderLock::take({folder}, result);
}

}  // namespace

// Whatever stands at the lock file's name that is not a 0600 file of the user's (an older version's
// 0644 file, another user's file, a folder, a link to a file of the user's, a dangling link, a FIFO) is
// set aside, untouched: the start takes the lock, and a second start is still kept out.
TEST(DataFolderLock, AnEntryThatIsNoLockFileIsSetAsideAndTheLockStillExcludes) {
  struct Row {
    const char* name;
    std::function<bool(const QString& lockFile, const QString& usersFile)> plant;
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Row> rows{
      {"an own 0644 file",
       [](const QString& l, const QString&) {
         writeFile(l, "1 old\n");
         return ::chmod(QFile::encodeName(l).constData(), 0644) == 0;
       }},
      {"another user's 0600 file",
       [root](const QString& l, const QString&) {
         if (!root) return false;
         writeFile(l, "");
         return ::chmod(QFile::encodeName(l).constData(), 0600) == 0 &&
                ::chown(QFile::encodeName(l).constData(), kOtherUser, kOtherUser) == 0;
       }},
      {"a folder",
       [](const QString& l, const QString&) { return QDir().mkpath(l + QStringLiteral("/inside")); }},
      {"a link to a file of the user's",
       [](const QString& l, const QString& users) { return QFile::link(users, l); }},
      {"a dangling link",
       [](const QString& l, const QString& users) {
         return QFile::link(users + QStringLiteral(".gone"), l);
       }},
      {"a FIFO", [](const QString& l,
                    const QString&) { return ::mkfifo(QFile::encodeName(l).constData(), 0600) == 0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("Quorvel"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString usersFile = dir.filePath(QStringLiteral("note.txt"));
    writeFile(usersFile, "the user's note");
    const QString lockFile = DataFolderLock::lockFileOf(folder);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lockFile).path()));
    if (!row.plant(lockFile, usersFile)) {
      std::cout << "skipped " << row.name << ": it cannot be made here (needs root)\n";
      continue;
    }
    DataFolderLock::Result result;
    auto first = take(folder, &result);
    ASSERT_TRUE(first) << int(result.outcome) << " " << result.error << " " << result.entry.toStdString();
    EXPECT_EQ(setAside(lockFile).size(), 1) << "the entry was not set aside";
    EXPECT_EQ(readFile(usersFile), "the user's note") << "written through a link";
    struct stat s {};
    ASSERT_EQ(::lstat(QFile::encodeName(lockFile).constData(), &s), 0);
    EXPECT_TRUE(S_ISREG(s.st_mode));
    EXPECT_EQ(s.st_uid, ::geteuid());
    EXPECT_EQ(s.st_mode & 0777, 0600u);

    auto second = take(folder, &result);
    EXPECT_FALSE(second);
    EXPECT_EQ(result.outcome, DataFolderLock::Outcome::heldByAnother);
    EXPECT_EQ(result.folder, QFileInfo(folder).canonicalFilePath());

    first.reset();
    EXPECT_FALSE(QFileInfo::exists(lockFile)) << "the lock file stays after its holder";
    EXPECT_TRUE(take(folder, &result));
    setAside(lockFile, true);
  }
}

// The same folder by two names (a link to it) is one lock; another folder's is its own.
TEST(DataFolderLock, OneLockPerFolderWhateverItsName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("library"));
  const QString other = dir.filePath(QStringLiteral("other"));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(folder, dir.filePath(QStringLiteral("by a link"))));
  DataFolderLock::Result result;
  auto first = DataFolderLock::take({folder, dir.filePath(QStringLiteral("by a link"))}, &result);
  ASSERT_TRUE(first) << "the same folder twice in one take";
  EXPECT_FALSE(take(dir.filePath(QStringLiteral("by a link")), &result));
  EXPECT_EQ(result.outcome, DataFolderLock::Outcome::heldByAnother);
  EXPECT_TRUE(take(other, &result));
  // All or none: a take whose second folder is held keeps no lock of its first.
  EXPECT_FALSE(DataFolderLock::take({other, folder}, &result));
  EXPECT_TRUE(take(other, &result));
}

// An entry that cannot be set aside (here an immutable file) is named with its owner.
TEST(DataFolderLock, AnEntryThatCannotBeSetAsideIsNamed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("Quorvel"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString lockFile = DataFolderLock::lockFileOf(folder);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(lockFile).path()));
  writeFile(lockFile, "");
  ASSERT_EQ(::chmod(QFile::encodeName(lockFile).constData(), 0644), 0);
  const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    ::close(fd);
    QFile::remove(lockFile);
    GTEST_SKIP() << "no immutable files here (the file system or the capability)";
  }
  DataFolderLock::Result result;
  EXPECT_FALSE(take(folder, &result));
  EXPECT_EQ(result.outcome, DataFolderLock::Outcome::entryInTheWay);
  EXPECT_EQ(result.entry, lockFile);
  EXPECT_EQ(result.owner, ::geteuid());
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_TRUE(take(folder, &result)) << "once it could be set aside";
  setAside(lockFile, true);
}
