#include "platform/services/data_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace {

DataFolderLock::WriteOpenFault& writeOpenFault() {
  static DataFolderLock::WriteOpenFault fault;
  return fault;
}

DataFolderLock::FolderCall& beforeFolderCall() {
  static DataFolderLock::FolderCall call;
  return call;
}

QString& accountHomeOverride() {
  static QString home;
  return home;
}

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // no link followed, no FIFO waited on

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Who holds it and for which folder, for a person looking; nothing reads it back.
void sayWhoHolds(int fd, const QString& folder) {
  const QByteArray text = QByteArray::number(qint64(::getpid())) + ' ' +
                          QSysInfo::machineHostName().toUtf8() + '\n' + QFile::encodeName(folder) + '\n';
  if (::ftruncate(fd, 0) != 0) return;
  const ssize_t written = ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0);
  Q_UNUSED(written);
}

// The lock's name follows the folder itself, not a name of it.
QByteArray lockNameOf(const struct stat& folder) {
  return "dev-" + QByteArray::number(quint64(folder.st_dev), 16) + "-ino-" +
         QByteArray::number(quint64(folder.st_ino), 16) + ".lock";
}

// Makes `path` and the folders above it; 0 or the errno of the first that cannot be made.
int makeFolders(const QByteArray& path, mode_t mode) {
  for (qsizetype at = path.indexOf('/', 1);; at = path.indexOf('/', at + 1)) {
    const QByteArray part = at < 0 ? path : path.left(at);
    if (!part.isEmpty() && ::mkdir(part.constData(), mode) != 0 && errno != EEXIST) return errno;
    if (at < 0) return 0;
  }
}

// A folder of the user's own, given by an absolute path from the environment.
QString ownFolderFrom(const char* variable) {
  const QString path = qEnvironmentVariable(variable);
  struct stat s {};
  if (!QDir::isAbsolutePath(path) || ::stat(QFile::encodeName(path).constData(), &s) != 0 ||
      !S_ISDIR(s.st_mode) || s.st_uid != ::geteuid())
    return {};
  return path;
}

// Only the user (and the superuser) can make entries in a folder of the user's that no one else can
// write to.
bool onlyTheUsers(int folderFd) {
  struct stat s {};
  return ::fstat(folderFd, &s) == 0 && s.st_uid == ::geteuid() && (s.st_mode & 022) == 0;
}

}  // namespace

void DataFolderLock::setWriteOpenFault(WriteOpenFault fault) { writeOpenFault() = std::move(fault); }
void DataFolderLock::setBeforeFolderCall(FolderCall call) { beforeFolderCall() = std::move(call); }
void DataFolderLock::setAccountHome(const QString& home) { accountHomeOverride() = home; }

QString DataFolderLock::userLockFolder() {
  // The account's home, not $HOME: starts from any session or environment of the user's meet here.
  QString home = accountHomeOverride();
  if (home.isEmpty()) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
      home = QFile::decodeName(found->pw_dir);
  }
  const auto under = [](const QString& base, const char* rest) {
    return QDir(base).filePath(QString::fromLatin1(rest));
  };
  if (!home.isEmpty() && QFileInfo(home).isDir()) return under(home, ".local/state/quorvel_halvix/locks");
  // Service, kiosk and container accounts whose home does not exist: a folder of the user's own that
  // the environment names.
  if (const QString state = ownFolderFrom("XDG_STATE_HOME"); !state.isEmpty())
    return under(state, "quorvel_halvix/locks");
  if (const QString runtime = ownFolderFrom("XDG_RUNTIME_DIR"); !runtime.isEmpty())
    return under(runtime, "quorvel_halvix/locks");
  if (const QString own = ownFolderFrom("HOME"); !own.isEmpty())
    return under(own, ".local/state/quorvel_halvix/locks");
  return under(home.isEmpty() ? QDir::homePath() : home, ".local/state/quorvel_halvix/locks");
}

QString DataFolderLock::lockFileOf(const QString& folder) {
  struct stat s {};
  if (::stat(QFile::encodeName(folder).constData(), &s) != 0) return {};
  return QDir(userLockFolder()).filePath(QString::fromLatin1(lockNameOf(s)));
}

// No guard: a holder is the only one that removes its file, and a start that locked a file its name no
// longer gives tries again.
DataFolderLock::~DataFolderLock() {
  if (dirFd_ < 0) return;
  for (const Held& h : held_) {
    struct stat mine {};
    struct stat named {};
    if (h.removable && ::fstat(h.fd, &mine) == 0 &&
        ::fstatat(dirFd_, h.name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(mine, named))
      ::unlinkat(dirFd_, h.name.constData(), 0);
    ::close(h.fd);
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

  // The lock folder: a folder of the user's that only the user can enter. What else stands in its place
  // is named; only where another user could have put it there is it set aside.
  if (const int error = makeFolders(QFile::encodeName(QFileInfo(lockFolder).path()), 0755); error != 0)
    return unavailable(error);
  const int parentFd =
      ::open(QFile::encodeName(QFileInfo(lockFolder).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return unavailable(errno);
  const bool parentIsTheUsers = onlyTheUsers(parentFd);
  ::close(parentFd);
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
    if (parentIsTheUsers || attempt > 0 || ::rename(lockFolderName.constData(), aside.constData()) != 0)
      return inTheWay(lockFolder, s);
    qWarning("set aside %s as %s: not a lock folder of the user's", lockFolderName.constData(),
             aside.constData());
  }

  std::vector<std::pair<dev_t, ino_t>> seen;
  for (const QString& folder : folders) {
    // A share that does not answer holds this start here, and nothing else.
    if (const auto& call = beforeFolderCall()) call(folder);
    QDir().mkpath(folder);
    struct stat what {};
    if (::stat(QFile::encodeName(folder).constData(), &what) != 0) {
      const int error = errno;
      return fail({Outcome::unavailable, folder, error, {}, 0});
    }
    // A second lock of the same file from this process would be refused by the first.
    if (std::find(seen.begin(), seen.end(), std::pair(what.st_dev, what.st_ino)) != seen.end()) continue;
    seen.emplace_back(what.st_dev, what.st_ino);
    const QByteArray name = lockNameOf(what);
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
      const bool writable = fd >= 0;
      if (fd < 0) {
        struct stat s {};
        if (::fstatat(lock->dirFd_, name.constData(), &s, AT_SYMLINK_NOFOLLOW) != 0)
          return unavailable(writeError);
        if (!S_ISREG(s.st_mode) || s.st_uid != ::geteuid()) return inTheWay(path, s);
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
      // No one else can enter the folder, so any regular file of the user's there is a lock file.
      if (!S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
        ::close(fd);
        return inTheWay(path, opened);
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
      if (writable) {
        if ((opened.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
        sayWhoHolds(fd, folder);
      }
      lock->held_.push_back({fd, name, writable});
      locked = true;
    }
    if (!locked) return unavailable(EAGAIN);
  }
  if (result) *result = outcome;
  return lock;
}
