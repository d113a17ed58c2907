// Body of a test download: the instrument announces four files one after the other and streams
// each after 0x50. Each file is written under a temporary name and renamed when complete, so a
// failed download leaves no truncated file under a name the program would read. The folder is
// opened once and every file made, renamed and removed relative to it; a staging file is made
// afresh (whatever was planted at its name goes, and is never written through) and is the user's
// alone until it is whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "callback_notifier.h"
#include "kavel3/commands.h"
#include "kavel3/task_manager.h"
#include "kavel3/transport.h"
#include "zc/device_manager.h"

namespace kavel3 {

namespace {

constexpr uint8_t kStartDownload = 0x4E;
constexpr uint8_t kFileInfo = 0x4F;
constexpr uint8_t kSendFile = 0x50;
constexpr uint8_t kFileData = 0x51;
constexpr uint8_t kStopDownload = 0x52;
constexpr unsigned kWriteTimeoutMs = 10;
constexpr unsigned kReadTimeoutMs = 200;
constexpr int kReadTries = 1000;
constexpr size_t kFileInfoSize = 16;
constexpr size_t kFileNameField = 11;
// No file of a test comes near this; a larger announcement is a corrupt one.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 31;
constexpr uint64_t kFreeSpaceMargin = uint64_t{16} << 20;

struct FileInfo {
  uint32_t size = 0;
  std::string name;
};

bool plainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Files the program itself writes into a test folder; an instrument must not replace them.
bool programFileName(const std::string& name) {
  const std::string lower = lowerCase(name);
  return lower == "data.json" || lower.rfind("record-", 0) == 0 ||
         (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".wav") == 0);
}

// Whether `size` more bytes fit the folder's file system, with some room left for the program.
bool fitsFolder(int folder, uint64_t size) {
  struct statvfs space {};
  // A file system that cannot tell its free space is not held against the download.
  if (::fstatvfs(folder, &space) != 0) return true;
  return size + kFreeSpaceMargin <= uint64_t{space.f_bavail} * space.f_frsize;
}

// The folder of the download, opened once; -1 and the reason when it cannot be.
struct DownloadFolder {
  explicit DownloadFolder(const std::filesystem::path& path)
      : fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), error(fd < 0 ? errno : 0) {}
  ~DownloadFolder() {
    if (fd >= 0) ::close(fd);
  }
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;

  // A new file's mode there (the umask applied to 0644), told by a file without a name, which
  // nobody else can open; the user's alone where the file system has no such files.
  mode_t NewFileMode() const {
    const int probe = ::openat(fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    struct stat st {};
    const bool known = probe >= 0 && ::fstat(probe, &st) == 0;
    if (probe >= 0) ::close(probe);
    return known ? static_cast<mode_t>(st.st_mode & 07777) : mode_t{0600};
  }

  int fd;
  int error;
};

// Up to kReadTries reads for a frame echoing `code`; gives up early when the task is canceled.
std::optional<Reply> awaitFrame(TaskParams& p, uint8_t code) {
  for (int i = 0; i < kReadTries; ++i) {
    if (p.status.canceled) return std::nullopt;
    auto outcome = ReceiveReply(code, p.command.deviceId, p.devices, kReadTimeoutMs);
    if (auto* reply = std::get_if<Reply>(&outcome)) return std::move(*reply);
  }
  return std::nullopt;
}

// The staging file `name` in the folder `dir`, written through the system's calls so that a failure
// keeps its errno (the reason the program shows). Buffered: one system call per 64 KiB, not per
// packet. Made new and owner-only; it gets `mode` once whole.
class StagingFile {
 public:
  StagingFile(int dir, const std::string& name, mode_t mode) : mode_(mode) {
    // What is at the name (a file of an earlier download, a link someone planted) goes first; one
    // planted again in between fails the exclusive make, and is taken away again.
    for (int attempt = 0; attempt < 3 && fd_ < 0; ++attempt) {
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) break;
      fd_ = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    made_ = fd_ >= 0;
    if (fd_ < 0) error_ = errno;
    buffer_.reserve(kBufferBytes);
  }
  ~StagingFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  bool ok() const { return fd_ >= 0 && error_ == 0; }
  // Whether the file at the name is the one this made.
  bool made() const { return made_; }
  int error() const { return error_; }

  bool Write(const uint8_t* data, size_t size) {
    if (!ok()) return false;
    buffer_.insert(buffer_.end(), data, data + size);
    return buffer_.size() < kBufferBytes || flush();
  }
  bool Close() {
    if (!ok() || !flush()) return false;
    if (::fchmod(fd_, mode_) != 0) {
      error_ = errno;
      return false;
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    // After EINTR the descriptor is gone on Linux and the data was handed over.
    if (rc < 0 && errno != EINTR) error_ = errno;
    return error_ == 0;
  }

 private:
  static constexpr size_t kBufferBytes = size_t{64} << 10;

  bool flush() {
    const uint8_t* at = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return false;
      }
      at += n;
      left -= static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
  }

  mode_t mode_;
  bool made_ = false;
  int fd_ = -1;
  int error_ = 0;
  std::vector<uint8_t> buffer_;
};

// One announced file into `folder`; false on any failure (the partial file is removed). A file
// that could not be written leaves its reason in the task's status.
bool receiveFile(TaskParams& p, const DownloadFolder& folder, mode_t mode, bool lastFile) {
  const std::string& id = p.command.deviceId;
  auto announcement = awaitFrame(p, kFileInfo);
  if (!announcement || announcement->payload.size() < kFileInfoSize) return false;
  const auto& a = announcement->payload;
  FileInfo info;
  info.size = static_cast<uint32_t>(GetLe(a, 1, 4));
  info.name = ReadText(a, 5, kFileNameField);
  if (!plainFileName(info.name) || programFileName(info.name)) return false;
  if (info.size > kMaxFileBytes) return false;
  auto failed = [&](int osError) {
    p.status.fileFailure = FileFailureOf(osError);
    return false;
  };
  if (folder.fd < 0) return failed(folder.error);
  if (!fitsFolder(folder.fd, info.size)) return failed(ENOSPC);

  const std::string partial = "." + info.name + ".partial";
  std::optional<StagingFile> out(std::in_place, folder.fd, partial, mode);
  // Takes the reason first: removing the partial file sets errno of its own.
  auto discard = [&](bool fileFault = false) {
    if (fileFault) p.status.fileFailure = FileFailureOf(out ? out->error() : 0);
    const bool made = out && out->made();
    out.reset();
    // Only a staging file of ours: what another made in its place is not ours to remove.
    if (made) ::unlinkat(folder.fd, partial.c_str(), 0);
    return false;
  };
  if (!out->ok()) return discard(true);
  if (!SendCommand(id, p.devices, kSendFile, nullptr, 0, kWriteTimeoutMs)) return discard();

  uint32_t total = 0;
  // An empty file has no packet to wait for; an empty last packet the instrument may still send
  // is passed over while the next announcement is awaited.
  for (bool last = info.size == 0; !last;) {
    auto packet = awaitFrame(p, kFileData);
    if (!packet || packet->payload.empty()) return discard();
    const auto& data = packet->payload;
    last = (packet->status & 0x01) != 0;
    // Only the last packet may come without data.
    if (data.size() < 2 && !last) return discard();
    const uint64_t received = uint64_t{total} + (data.size() - 1);
    // More than announced: the instrument and the plugin no longer agree on the file.
    if (received > info.size) return discard();
    if (!out->Write(data.data() + 1, data.size() - 1)) return discard(true);
    total = static_cast<uint32_t>(received);
    p.status.percentage = static_cast<float>(total) / static_cast<float>(info.size) * 100.0f;
  }
  if (info.size == 0) p.status.percentage = 100.0f;
  if (total != info.size) return discard();
  if (!out->Close()) return discard(true);
  out.reset();
  if (::renameat(folder.fd, partial.c_str(), folder.fd, info.name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder.fd, partial.c_str(), 0);
    return failed(error);
  }
  if (!lastFile) p.status.NextStep();
  return true;
}

}  // namespace

TaskEnd DownloadTest(TaskParams& p) {
  const std::string id = p.command.deviceId;
  const uint32_t testId = static_cast<uint32_t>(p.command.Int("testId"));
  const DownloadFolder folder(p.command.Text("path"));
  const mode_t mode = folder.fd >= 0 ? folder.NewFileMode() : mode_t{0600};
  auto failed = [&](std::string_view reason = {}) {
    return TaskEnd{false, [id, testId, code = std::string(reason)](CallbackNotifier& n) {
                     n.DownloadError(id, testId, code);
                   }};
  };
  // The instrument streams the files unasked: no other thread's frame may come in between.
  zc::DeviceManager::Exchange exchange(p.devices, id);

  std::vector<uint8_t> start;
  PutLe(start, testId, 4);
  if (!SendCommand(id, p.devices, kStartDownload, start, kWriteTimeoutMs)) return failed();
  bool ok = true;
  for (int file = 0; file < 4 && ok; ++file) {
    if (p.status.canceled) break;
    ok = receiveFile(p, folder, mode, file == 3);
  }
  // All four files whole: the download has ended unless a cancel came first.
  if (!ok || !p.status.Settle()) {
    SendCommand(id, p.devices, kStopDownload, nullptr, 0, kWriteTimeoutMs);
    return failed(FileFailureCode(p.status.fileFailure));
  }
  return TaskEnd{true, [id, testId](CallbackNotifier& n) { n.DownloadFinished(id, testId); }};
}

}  // namespace kavel3
