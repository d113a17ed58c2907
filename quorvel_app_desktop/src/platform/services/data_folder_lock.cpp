#include "platform/services/data_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace {

DataFolderLock::WriteOpenFault& writeOpenFault() {
  static DataFolderLock::WriteOpenFault fault;
  return fault;
}

int openForWriting(const QString& path) {
  if (const auto& fault = writeOpenFault()) {
    if (const int error = fault(path)) {
      errno = error;
      return -1;
    }
  }
  return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Who holds it, for a person looking; nothing reads it back.
void sayWhoHolds(int fd) {
  const QByteArray text =
      QByteArray::number(qint64(::getpid())) + ' ' + QSysInfo::machineHostName().toUtf8() + '\n';
  if (::ftruncate(fd, 0) != 0) return;
  const ssize_t written = ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0);
  Q_UNUSED(written);
}

}  // namespace

void DataFolderLock::setWriteOpenFault(WriteOpenFault fault) { writeOpenFault() = std::move(fault); }

DataFolderLock::~DataFolderLock() {
  for (const int fd : fds_) ::close(fd);
}

std::unique_ptr<DataFolderLock> DataFolderLock::take(const QStringList& folders, Result* result) {
  Result outcome;
  std::unique_ptr<DataFolderLock> lock(new DataFolderLock());
  const auto fail = [&](Outcome why, const QString& folder, int error) -> std::unique_ptr<DataFolderLock> {
    outcome = {why, folder, error};
    if (result) *result = outcome;
    return nullptr;  // the locks taken so far go with `lock`
  };
  QStringList seen;
  for (const QString& given : folders) {
    QDir().mkpath(given);
    // A second lock of the same file from this process would wait for the first.
    const QString canonical = QFileInfo(given).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir::cleanPath(given) : canonical;
    if (seen.contains(folder)) continue;
    seen << folder;
    const QString path = QDir(folder).filePath(QLatin1String(kFileName));
    bool writable = true;
    int fd = openForWriting(path);
    if (fd < 0 &&
        (errno == EROFS || errno == EACCES || errno == EPERM || errno == ENOSPC || errno == EDQUOT)) {
      // A read-only or full folder: an existing lock file still takes a lock opened for reading.
      const int writeError = errno;
      fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) return fail(Outcome::unavailable, folder, writeError);
      writable = false;
    }
    if (fd < 0) return fail(Outcome::unavailable, folder, errno);
    lock->fds_.push_back(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      return fail(errno == EWOULDBLOCK ? Outcome::heldByAnother : Outcome::unavailable, folder, errno);
    }
    if (writable) sayWhoHolds(fd);
  }
  if (result) *result = outcome;
  return lock;
}
