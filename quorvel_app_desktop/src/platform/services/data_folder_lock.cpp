#include "platform/services/data_folder_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

DataFolderLock::WriteOpenFault& writeOpenFault() {
  static DataFolderLock::WriteOpenFault fault;
  return fault;
}

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // no link followed, no FIFO waited on

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only a regular file of the user's that no one else can open is a lock entry.
bool isLockEntry(const struct stat& s) {
  return S_ISREG(s.st_mode) && s.st_uid == ::geteuid() && (s.st_mode & 077) == 0;
}

// Who holds it and for which folder, for a person looking; nothing reads it back.
void sayWhoHolds(int fd, const QString& folder) {
  const QByteArray text = QByteArray::number(qint64(::getpid())) + ' ' +
                          QSysInfo::machineHostName().toUtf8() + '\n' + QFile::encodeName(folder) + '\n';
  if (::ftruncate(fd, 0) != 0) return;
  const ssize_t written = ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0);
  Q_UNUSED(written);
}

// Serialises the starts (and ends) of the user's programs while they look at and set aside entries of
// the lock folder. The folder is the user's alone, so no one else can hold this. Where the file system
// has no locks of folders (some network ones), the starts go on without it.
class FolderGuard {
 public:
  explicit FolderGuard(int dirFd) : fd_(dirFd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderGuard() { ::flock(fd_, LOCK_UN); }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

 private:
  int fd_;
};

QByteArray lockName(const QString& canonicalFolder) {
  return QCryptographicHash::hash(canonicalFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32) +
         ".lock";
}

QString canonicalOf(const QString& folder) {
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

}  // namespace

void DataFolderLock::setWriteOpenFault(WriteOpenFault fault) { writeOpenFault() = std::move(fault); }

QString DataFolderLock::userLockFolder() {
  // The account's home, not $HOME: starts from any session or environment of the user's meet here.
  QString home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    home = QFile::decodeName(found->pw_dir);
  if (home.isEmpty()) home = QDir::homePath();
  return QDir(home).filePath(QStringLiteral(".local/state/quorvel_halvix/locks"));
}

QString DataFolderLock::lockFileOf(const QString& folder) {
  return QDir(userLockFolder()).filePath(QString::fromLatin1(lockName(canonicalOf(folder))));
}

DataFolderLock::~DataFolderLock() {
  if (dirFd_ < 0) return;
  {
    FolderGuard guard(dirFd_);
    for (const Held& h : held_) {
      // Removed only while it is still the one the name gives, so a later holder's stays.
      struct stat mine {};
      struct stat named {};
      if (h.removable && ::fstat(h.fd, &mine) == 0 &&
          ::fstatat(dirFd_, h.name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(mine, named))
        ::unlinkat(dirFd_, h.name.constData(), 0);
      ::close(h.fd);
    }
  }
  ::close(dirFd_);
}

std::unique_ptr<DataFolderLock> DataFolderLock::take(const QStringList& folders, Result* result) {
  Result outcome;
  std::unique_ptr<DataFolderLock> lock(new DataFolderLock());
  const auto fail = [&](Result why) -> std::unique_ptr<DataFolderLock> {
    if (result) *result = why;
    return nullptr;  // the locks taken so far go with `lock`
  };
  const QString lockFolder = userLockFolder();
  const QByteArray lockFolderName = QFile::encodeName(lockFolder);
  const auto unavailable = [&](int error) { return fail({Outcome::unavailable, lockFolder, error, {}, 0}); };
  const auto inTheWay = [&](const QString& entry, const struct stat& s) {
    return fail({Outcome::entryInTheWay, lockFolder, 0, entry, s.st_uid});
  };

  // The lock folder: a folder of the user's that only the user can enter. Anything else in its place (a
  // link, a file, someone else's folder) is set aside.
  QDir().mkpath(QFileInfo(lockFolder).path());
  for (int attempt = 0; lock->dirFd_ < 0; ++attempt) {
    if (::mkdir(lockFolderName.constData(), 0700) != 0 && errno != EEXIST) return unavailable(errno);
    const int fd = ::open(lockFolderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat s {};
    if (fd >= 0 && ::fstat(fd, &s) == 0 && s.st_uid == ::geteuid()) {
      if ((s.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return unavailable(errno);
      }
      lock->dirFd_ = fd;
      break;
    }
    if (fd >= 0) ::close(fd);
    if (::lstat(lockFolderName.constData(), &s) != 0) return unavailable(errno);
    const QByteArray aside = lockFolderName + ".aside-" + QByteArray::number(qint64(::getpid()));
    if (attempt > 0 || ::rename(lockFolderName.constData(), aside.constData()) != 0)
      return inTheWay(lockFolder, s);
    qWarning("set aside %s as %s: not a lock folder of the user's", lockFolderName.constData(),
             aside.constData());
  }

  FolderGuard guard(lock->dirFd_);
  int asideCount = 0;
  // Moves the entry at `name` out of the way, under a name no lock uses.
  const auto setAside = [&](const QByteArray& name) {
    const QByteArray aside =
        name + ".aside-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++asideCount);
    if (::renameat(lock->dirFd_, name.constData(), lock->dirFd_, aside.constData()) != 0) return false;
    qWarning("set aside %s/%s as %s: not a lock file of the user's", lockFolderName.constData(),
             name.constData(), aside.constData());
    return true;
  };

  QStringList seen;
  for (const QString& given : folders) {
    QDir().mkpath(given);
    // A second lock of the same file from this process would be refused by the first.
    const QString folder = canonicalOf(given);
    if (seen.contains(folder)) continue;
    seen << folder;
    const QByteArray name = lockName(folder);
    const QString path = QDir(lockFolder).filePath(QString::fromLatin1(name));
    bool locked = false;
    for (int attempt = 0; attempt < 8 && !locked; ++attempt) {
      int fd = -1;
      int writeError = 0;
      if (const auto& fault = writeOpenFault()) writeError = fault(path);
      if (writeError == 0) {
        fd = ::openat(lock->dirFd_, name.constData(), O_RDWR | O_CREAT | kOpenFlags, 0600);
        if (fd < 0) writeError = errno;
      }
      bool writable = fd >= 0;
      if (fd < 0) {
        struct stat s {};
        if (::fstatat(lock->dirFd_, name.constData(), &s, AT_SYMLINK_NOFOLLOW) != 0)
          return unavailable(writeError);
        if (!isLockEntry(s)) {
          if (!setAside(name)) return inTheWay(path, s);
          continue;
        }
        // A read-only or full folder: the lock file there still takes a lock opened for reading.
        fd = ::openat(lock->dirFd_, name.constData(), O_RDONLY | kOpenFlags);
        if (fd < 0) return unavailable(writeError);
      }
      struct stat opened {};
      if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return unavailable(error);
      }
      if (!isLockEntry(opened)) {
        ::close(fd);
        if (!setAside(name)) return inTheWay(path, opened);
        continue;
      }
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return fail({Outcome::heldByAnother, folder, error, {}, 0});
        return unavailable(error);
      }
      // The lock counts only for the file the name gives now.
      struct stat named {};
      if (::fstatat(lock->dirFd_, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !sameFile(opened, named)) {
        ::close(fd);
        continue;
      }
      if (writable) sayWhoHolds(fd, folder);
      lock->held_.push_back({fd, name, writable});
      locked = true;
    }
    if (!locked) return unavailable(EAGAIN);
  }
  if (result) *result = outcome;
  return lock;
}
