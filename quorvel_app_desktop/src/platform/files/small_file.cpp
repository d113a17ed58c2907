/*
 * Reads a whole file into memory under a size bound. readSmallFile gets a descriptor and its fstat
 * result from openRegularFile, checks the size in that result, then reads from the same
 * descriptor, so the checks and the bytes concern one file even if the path changes meanwhile.
 * Once the open succeeds, readSmallFile owns the descriptor and closes it on each way out.
 */
#include "platform/files/small_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

RegularFile openRegularFile(const QString& path) {
  RegularFile file;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const int flags = fd < 0 || ::fstat(fd, &file.status) != 0 ? -1 : ::fcntl(fd, F_GETFL);
  if (flags < 0 || !S_ISREG(file.status.st_mode) || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // errno is taken before close, which could overwrite it. A regular file gets here only through
    // a failed fcntl, so errno is that call's.
    file.error = flags < 0 || S_ISREG(file.status.st_mode) ? errno : 0;
    if (fd >= 0) ::close(fd);
    return file;
  }
  file.fd = fd;
  return file;
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  const RegularFile file = openRegularFile(path);
  if (file.fd < 0 && file.error != 0) {
    if (file.error != ENOENT) qWarning("cannot read %s: %s", name.constData(), std::strerror(file.error));
    return std::nullopt;
  }
  const int fd = file.fd;
  const struct stat& s = file.status;
  if (fd < 0 || s.st_size > maxBytes) {
    qWarning("not read %s: %s", name.constData(),
             fd >= 0 ? qPrintable(QStringLiteral("%1 bytes, more than %2").arg(s.st_size).arg(maxBytes))
                     : "not a regular file");
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  // The file may grow while it is read: never more than the bound.
  QByteArray bytes(static_cast<qsizetype>(s.st_size), Qt::Uninitialized);
  qsizetype filled = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full. An end met
  // early, when the file shrank, leaves `filled` short and the truncate drops the uninitialized
  // tail.
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      qWarning("cannot read %s: %s", name.constData(), std::strerror(errno));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    filled += n;
  }
  ::close(fd);
  bytes.truncate(filled);
  return bytes;
}
