#include "platform/files/small_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) qWarning("cannot read %s: %s", name.constData(), std::strerror(errno));
    return std::nullopt;
  }
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_size > maxBytes) {
    qWarning("not read %s: %s", name.constData(),
             S_ISREG(s.st_mode)
                 ? qPrintable(QStringLiteral("%1 bytes, more than %2").arg(s.st_size).arg(maxBytes))
                 : "not a regular file");
    ::close(fd);
    return std::nullopt;
  }
  // The file may grow while it is read: never more than the bound.
  QByteArray bytes(static_cast<qsizetype>(s.st_size), Qt::Uninitialized);
  qsizetype filled = 0;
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
