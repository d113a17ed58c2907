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
#include <utility>
#include <vector>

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

bool isOwn(const struct stat& st) { return st.st_uid == ::geteuid(); }

// A link on the way to a folder is followed when the user or the system made it; another user's could
// be swapped to name any folder of the user's.
bool trustedFolderLink(const struct stat& st) { return isOwn(st) || st.st_uid == 0; }

class WriterFd {
 public:
  explicit WriterFd(int fd = -1) : fd_(fd) {}
  WriterFd(const WriterFd&) = delete;
  WriterFd& operator=(const WriterFd&) = delete;
  ~WriterFd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kWriterMaxLinks = 40;

// The folder `path` names from `from` (a folder's descriptor or AT_FDCWD), opened one component at a
// time so that every link on the way is seen and checked; -1 with errno set, `foreign` when another
// user's link stood in the way.
int openFolderChecked(int from, const QByteArray& path, bool& foreign) {
  std::vector<QByteArray> left;  // the components still to walk, the next one last
  const auto push = [&left](const QByteArray& part) {
    const QList<QByteArray> names = part.split('/');
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      if (!it->isEmpty() && *it != ".") left.push_back(*it);
  };
  const auto root = [] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); };
  WriterFd dir(path.startsWith('/') ? root() : ::openat(from, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return -1;
  push(path);
  for (int links = 0; !left.empty();) {
    const QByteArray name = std::move(left.back());
    left.pop_back();
    // A link fails here (not followed), and is then looked at.
    if (const int next = ::openat(dir.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        next >= 0) {
      dir.reset(next);
      continue;
    }
    const int error = errno;
    struct stat st {};
    if ((error != ENOTDIR && error != ELOOP) ||
        ::fstatat(dir.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      errno = error;
      return -1;
    }
    if (!trustedFolderLink(st)) {
      foreign = true;
      errno = EACCES;
      return -1;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(dir.get(), name.constData(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target || ++links > kWriterMaxLinks) {
      errno = n < 0 ? errno : ELOOP;
      return -1;
    }
    if (target[0] == '/') {
      dir.reset(root());
      if (dir.get() < 0) return -1;
    }
    push(QByteArray(target, n));
  }
  return dir.release();
}

// Splits a path into its folder and last component.
std::pair<QByteArray, QByteArray> splitWriterPath(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return {QByteArray("."), path};
  return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

// Follows the link `name` in `dir` to the regular file of the user's own it names through links of
// the user's own only: true with that file's folder and name; false when the chain holds anything
// else (another user's link, another user's file, nothing, a loop).
bool ownLinksTarget(int dir, QByteArray name, WriterFd& targetDir, QByteArray& targetName) {
  WriterFd at(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  for (int hops = 0; at.get() >= 0 && hops < kWriterMaxLinks; ++hops) {
    struct stat st {};
    if (::fstatat(at.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode)) {
      if (!isOwn(st)) return false;
      targetDir.reset(at.release());
      targetName = name;
      return true;
    }
    if (!S_ISLNK(st.st_mode) || !isOwn(st)) return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(at.get(), name.constData(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
    auto [folder, last] = splitWriterPath(QByteArray(target, n));
    if (last.isEmpty() || last == "." || last == "..") return false;
    bool foreign = false;
    at.reset(openFolderChecked(at.get(), folder, foreign));
    name = std::move(last);
  }
  return false;
}

// Whether an unnamed file can be given a name: through /proc, which a system may lack.
bool canNameUnnamed(int fd) {
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  struct stat viaProc {
  }, mine{};
  return ::stat(self.constData(), &viaProc) == 0 && ::fstat(fd, &mine) == 0 &&
         viaProc.st_ino == mine.st_ino && viaProc.st_dev == mine.st_dev;
}

// Removes the temporaries of killed writers in `dirFd` (a descriptor of the folder, kept open).
void removeLeftTemporariesAt(int dirFd) {
  const int listed = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!FileWriter::isTemporaryName(entry->d_name)) continue;
    WriterFd fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !isOwn(st)) continue;
    // A live writer holds its file locked until the file is in place.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(dirFd, entry->d_name, 0);
      continue;
    }
    // A live writer's file is the user's alone; one that others could open (left by an older
    // version) and that is held, is held by someone else: it loses the user's bytes and its name.
    if ((st.st_mode & 077) == 0 || ::fchmod(fd.get(), 0600) != 0) continue;
    WriterFd writable(::openat(dirFd, entry->d_name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat again {};
    if (writable.get() >= 0 && ::fstat(writable.get(), &again) == 0 && again.st_ino == st.st_ino &&
        again.st_dev == st.st_dev && ::ftruncate(writable.get(), 0) == 0)
      ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

FileWriter::FileWriter(const QString& path, Access access)
    : shown_(path), path_(QFile::encodeName(path)), access_(access) {}

FileWriter::~FileWriter() {
  if (!named_.isEmpty() && !committed_) ::unlinkat(dir_, named_.constData(), 0);
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) ::close(dir_);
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
  const WriterFd dir(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) removeLeftTemporariesAt(dir.get());
}

// Resolves the place's folder once and decides what the write replaces and which mode the file gets.
bool FileWriter::choosePlace() {
  auto [folder, name] = splitWriterPath(path_);
  if (name.isEmpty() || name == "." || name == "..") return fail(EISDIR);
  bool foreign = false;
  dir_ = openFolderChecked(AT_FDCWD, folder, foreign);
  if (dir_ < 0) {
    heldByAnotherUser_ = foreign;
    return fail(errno);
  }
  name_ = std::move(name);
  struct stat st {};
  if (::fstatat(dir_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? true : fail(errno);
  if (S_ISLNK(st.st_mode)) {
    WriterFd targetDir;
    QByteArray targetName;
    // Any other link is replaced by a file of the user's own, with a mode of its own.
    if (!ownLinksTarget(dir_, name_, targetDir, targetName)) return true;
    ::close(dir_);
    dir_ = targetDir.release();
    name_ = std::move(targetName);
    if (::fstatat(dir_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  }
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (S_ISREG(st.st_mode)) {
    // A file that the user may not write is not replaced behind their back (QSaveFile's rule).
    if (::faccessat(dir_, name_.constData(), W_OK, 0) != 0) {
      heldByAnotherUser_ = !isOwn(st);
      return fail(errno);
    }
    if (isOwn(st)) keptMode_ = static_cast<int>(st.st_mode & 07777);
  }
  return true;
}

bool FileWriter::makeTemporary() {
  const mode_t asked = access_ == Access::ownerOnly ? 0600 : 0666;  // the umask applies
  if (injected(shown_, Step::unnamed) == 0) {
    fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, asked);
    // Nobody else can open a file without a name: it tells the new file's mode, then is the user's
    // alone before it gets a name.
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || ::fchmod(fd_, 0600) != 0)) return fail(errno);
    if (fd_ >= 0) newMode_ = static_cast<int>(st.st_mode & 07777);
    if (fd_ >= 0 && canNameUnnamed(fd_)) {
      ::flock(fd_, LOCK_EX | LOCK_NB);
      return true;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // No unnamed files here, or no way to name them: a hidden name of ours, that no other file has.
  for (int attempt = 0; attempt < 16; ++attempt) {
    named_ = temporaryName();
    // The first one, empty, tells the new file's mode where no unnamed file did.
    const bool probe = newMode_ < 0;
    fd_ = ::openat(dir_, named_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                   probe ? asked : 0600);
    if (fd_ < 0) {
      if (errno == EEXIST) continue;
      const int error = errno;
      named_.clear();
      return fail(error);
    }
    if (probe) {
      struct stat st {};
      const bool known = ::fstat(fd_, &st) == 0;
      const int error = errno;
      ::unlinkat(dir_, named_.constData(), 0);
      ::close(fd_);
      fd_ = -1;
      if (!known) {
        named_.clear();
        return fail(error);
      }
      newMode_ = static_cast<int>(st.st_mode & 07777);
      continue;
    }
    // Locked, so that another writer's cleaning leaves it; one that got in first made us lose the
    // name, so another is taken.
    struct stat mine {
    }, named{};
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &mine) == 0 &&
        ::fstatat(dir_, named_.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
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
  removeLeftTemporariesAt(dir_);
  if (!makeTemporary()) return false;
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
    const QByteArray name = temporaryName();
    if (::linkat(AT_FDCWD, self.constData(), dir_, name.constData(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(fd_, "", dir_, name.constData(), AT_EMPTY_PATH) == 0)) {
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
  if (::renameat(dir_, named_.constData(), dir_, name_.constData()) != 0) {
    const int error = errno;
    struct stat st {};
    heldByAnotherUser_ = (error == EPERM || error == EACCES) &&
                         ::fstatat(dir_, name_.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !isOwn(st);
    return fail(error);
  }
  committed_ = true;
  // In place, the file gets its mode: the replaced file's, or a new file's.
  const int mode = access_ == Access::ownerOnly ? 0600 : keptMode_ >= 0 ? keptMode_ : newMode_;
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) return fail(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(errno);
  // The new name on the disk too; only advice where the folder cannot be synced.
  if (const int dir = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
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
