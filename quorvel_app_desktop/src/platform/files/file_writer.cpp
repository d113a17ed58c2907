#include "platform/files/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>

#include "i18n/translations.h"
#include "platform/services/file_service.h"

namespace {

FileWriter::Fault& writerFault() {
  static FileWriter::Fault fault;
  return fault;
}

int injected(const QString& path, FileWriter::Step step) {
  const auto& fault = writerFault();
  return fault ? fault(path, step) : 0;
}

// Hidden, in a pattern no user's file has, so that one a kill left is known as ours.
constexpr std::string_view kTemporaryPrefix = ".quorvel-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryDigits = 16;

QByteArray temporaryName() {
  std::uint64_t bits = QRandomGenerator::system()->generate64();
  char digits[kTemporaryDigits];
  for (char& d : digits) {
    d = "0123456789abcdef"[bits & 15];
    bits >>= 4;
  }
  return QByteArray(kTemporaryPrefix.data(), kTemporaryPrefix.size()) + QByteArray(digits, kTemporaryDigits) +
         QByteArray(kTemporarySuffix.data(), kTemporarySuffix.size());
}

QByteArray folderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
}

bool isOwn(const struct stat& st) { return st.st_uid == ::geteuid(); }

// The regular file of the user's own that `link` names through links of the user's own only; empty
// when the chain holds anything else (another user's link, another user's file, nothing, a loop).
QByteArray ownLinksTarget(QByteArray link) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(link.constData(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return isOwn(st) ? link : QByteArray();
    if (!S_ISLNK(st.st_mode) || !isOwn(st)) return {};
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return {};
    QByteArray next(target, n);
    if (!next.startsWith('/')) next = folderOf(link) + '/' + next;
    link = std::move(next);
  }
  return {};
}

}  // namespace

FileWriter::FileWriter(const QString& path, Access access)
    : shown_(path), place_(QFile::encodeName(path)), access_(access) {
  folder_ = folderOf(place_);
}

FileWriter::~FileWriter() {
  if (!named_.isEmpty() && !committed_) ::unlink(named_.constData());
  if (fd_ >= 0) ::close(fd_);
}

void FileWriter::setFault(Fault fault) { writerFault() = std::move(fault); }

bool FileWriter::fail(int osError) {
  if (error_ == 0) error_ = osError != 0 ? osError : EIO;
  return false;
}

bool FileWriter::isTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
    return false;
  const std::string_view digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void FileWriter::removeLeftTemporaries(const QString& folder) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporaryName(entry->d_name)) continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // A live writer holds its file locked until the file is in place.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && isOwn(st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// Decides what the write replaces and which mode the file gets.
bool FileWriter::choosePlace() {
  struct stat st {};
  if (::lstat(place_.constData(), &st) != 0) return errno == ENOENT ? true : fail(errno);
  if (S_ISLNK(st.st_mode)) {
    const QByteArray target = ownLinksTarget(place_);
    // Any other link is replaced by a file of the user's own, with a mode of its own.
    if (target.isEmpty()) return true;
    place_ = target;
    folder_ = folderOf(place_);
    if (::stat(place_.constData(), &st) != 0) return fail(errno);
  }
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (S_ISREG(st.st_mode)) {
    // A file that the user may not write is not replaced behind their back (QSaveFile's rule).
    if (::access(place_.constData(), W_OK) != 0) {
      heldByAnotherUser_ = !isOwn(st);
      return fail(errno);
    }
    if (isOwn(st)) keptMode_ = static_cast<int>(st.st_mode & 07777);
  }
  return true;
}

bool FileWriter::makeTemporary() {
  const mode_t mode = access_ == Access::ownerOnly ? 0600 : 0666;  // the umask applies
  if (injected(shown_, Step::unnamed) == 0)
    fd_ = ::open(folder_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_EX | LOCK_NB);
    return true;
  }
  // No unnamed files here: a hidden name of ours, that no other file has.
  for (int attempt = 0; attempt < 16; ++attempt) {
    named_ = folder_ + '/' + temporaryName();
    fd_ = ::open(named_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd_ < 0) {
      if (errno == EEXIST) continue;
      const int error = errno;
      named_.clear();
      return fail(error);
    }
    // Locked, so that another writer's cleaning leaves it; one that got in first made us lose the
    // name, so another is taken.
    struct stat mine {
    }, named{};
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &mine) == 0 &&
        ::lstat(named_.constData(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev)
      return true;
    ::close(fd_);
    fd_ = -1;
  }
  named_.clear();
  return fail(EEXIST);
}

bool FileWriter::open() {
  if (const int fault = injected(shown_, Step::open)) return fail(fault);
  if (!choosePlace()) return false;
  removeLeftTemporaries(QFile::decodeName(folder_));
  if (!makeTemporary()) return false;
  if (access_ == Access::ownerOnly) {
    if (::fchmod(fd_, 0600) != 0) return fail(errno);
  } else if (keptMode_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(keptMode_)) != 0) {
    return fail(errno);
  }
  return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FileWriter::writeData(const char* data, qint64 size) {
  if (error_ != 0 || fd_ < 0) return -1;
  if (const int fault = injected(shown_, Step::write)) {
    fail(fault);
    return -1;
  }
  qint64 at = pos();
  for (qint64 left = size; left > 0;) {
    const ssize_t n = ::pwrite(fd_, data, static_cast<std::size_t>(left), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      return -1;
    }
    // A file system that takes no byte more without saying why is full.
    if (n == 0) {
      fail(ENOSPC);
      return -1;
    }
    data += n;
    at += n;
    left -= n;
  }
  end_ = std::max(end_, at);
  return size;
}

// The unnamed file gets a name of ours beside its place, then takes the place.
bool FileWriter::nameTemporary() {
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QByteArray name = folder_ + '/' + temporaryName();
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
      named_ = name;
      return true;
    }
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

bool FileWriter::commit() {
  QIODevice::close();
  if (error_ != 0) return false;
  if (fd_ < 0) return fail(EBADF);
  // The data on the disk before the rename; a file system that cannot sync still holds it once closed.
  if (::fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
  if (const int fault = injected(shown_, Step::rename)) return fail(fault);
  if (named_.isEmpty() && !nameTemporary()) return false;
  if (::rename(named_.constData(), place_.constData()) != 0) {
    const int error = errno;
    struct stat st {};
    heldByAnotherUser_ =
        (error == EPERM || error == EACCES) && ::lstat(place_.constData(), &st) == 0 && !isOwn(st);
    return fail(error);
  }
  committed_ = true;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(errno);
  // The new name on the disk too; only advice where the folder cannot be synced.
  if (const int dir = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

ResponseStatusModel FileWriter::failure(const std::string& what) const {
  ResponseStatusModel status = FileService::_fileSystemFailure(what, shown_, error_);
  if (heldByAnotherUser_)
    status.message = t().warnings.zorpException.fileOfAnotherUser({.file = QDir::toNativeSeparators(shown_)});
  return status;
}

ResponseStatusModel FileWriter::writeFile(const QString& path, const Producer& produce, Access access) {
  FileWriter file(path, access);
  bool ok = file.open();
  if (ok) {
    const int error = produce([&file](const char* data, qint64 size) {
      return file.write(data, size) == size ? 0 : file.osError();
    });
    if (error != 0) file.fail(error);
    ok = file.commit();
  }
  return ok ? ResponseStatusModel{} : file.failure("Cannot write file");
}

ResponseStatusModel FileWriter::writeFile(const QString& path, const char* data, qint64 size, Access access) {
  return writeFile(
      path, [data, size](const Sink& sink) { return sink(data, size); }, access);
}
