// Body of a test download: the instrument announces four files one after the other and streams
// each after 0x50. Each file is written under a temporary name and renamed when complete, so a
// failed download leaves no truncated file under a name the program would read.

#include <fcntl.h>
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
bool fitsFolder(const std::filesystem::path& folder, uint64_t size) {
  std::error_code ec;
  const auto space = std::filesystem::space(folder, ec);
  // A file system that cannot tell its free space is not held against the download.
  if (ec || space.available == static_cast<std::uintmax_t>(-1)) return true;
  return size + kFreeSpaceMargin <= space.available;
}

// Up to kReadTries reads for a frame echoing `code`; gives up early when the task is canceled.
std::optional<Reply> awaitFrame(TaskParams& p, uint8_t code) {
  for (int i = 0; i < kReadTries; ++i) {
    if (p.status.canceled) return std::nullopt;
    auto outcome = ReceiveReply(code, p.command.deviceId, p.devices, kReadTimeoutMs);
    if (auto* reply = std::get_if<Reply>(&outcome)) return std::move(*reply);
  }
  return std::nullopt;
}

// The staging file, written through the system's calls so that a failure keeps its errno (the
// reason the program shows). Buffered: one system call per 64 KiB, not per packet.
class StagingFile {
 public:
  explicit StagingFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ < 0) error_ = errno;
    buffer_.reserve(kBufferBytes);
  }
  ~StagingFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  bool ok() const { return fd_ >= 0 && error_ == 0; }
  int error() const { return error_; }

  bool Write(const uint8_t* data, size_t size) {
    if (!ok()) return false;
    buffer_.insert(buffer_.end(), data, data + size);
    return buffer_.size() < kBufferBytes || flush();
  }
  bool Close() {
    if (!ok() || !flush()) return false;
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

  int fd_ = -1;
  int error_ = 0;
  std::vector<uint8_t> buffer_;
};

// One announced file into `folder`; false on any failure (the partial file is removed). A file
// that could not be written leaves its reason in the task's status.
bool receiveFile(TaskParams& p, const std::filesystem::path& folder, bool lastFile) {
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
  if (!fitsFolder(folder, info.size)) return failed(ENOSPC);

  const std::filesystem::path target = folder / info.name;
  const std::filesystem::path partial = folder / ("." + info.name + ".partial");
  std::optional<StagingFile> out(std::in_place, partial);
  // Takes the reason first: removing the partial file sets errno of its own.
  auto discard = [&](bool fileFault = false) {
    if (fileFault) p.status.fileFailure = FileFailureOf(out ? out->error() : 0);
    out.reset();
    std::error_code ec;
    std::filesystem::remove(partial, ec);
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
  std::error_code ec;
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    discard();
    // The standard library reports the system's errno under either category.
    const bool osError = ec.category() == std::generic_category() || ec.category() == std::system_category();
    return failed(osError ? ec.value() : 0);
  }
  if (!lastFile) p.status.NextStep();
  return true;
}

}  // namespace

TaskEnd DownloadTest(TaskParams& p) {
  const std::string id = p.command.deviceId;
  const uint32_t testId = static_cast<uint32_t>(p.command.Int("testId"));
  const std::filesystem::path folder = p.command.Text("path");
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
    ok = receiveFile(p, folder, file == 3);
  }
  // All four files whole: the download has ended unless a cancel came first.
  if (!ok || !p.status.Settle()) {
    SendCommand(id, p.devices, kStopDownload, nullptr, 0, kWriteTimeoutMs);
    return failed(FileFailureCode(p.status.fileFailure));
  }
  return TaskEnd{true, [id, testId](CallbackNotifier& n) { n.DownloadFinished(id, testId); }};
}

}  // namespace kavel3
