// Body of a test download: the instrument announces four files one after the other and streams
// each after 0x50. Each file is written under a temporary name and renamed when complete, so a
// failed download leaves no truncated file under a name the program would read.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "callback_notifier.h"
#include "kavel3/commands.h"
#include "kavel3/task_manager.h"
#include "kavel3/transport.h"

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

struct FileInfo {
  uint32_t size = 0;
  std::string name;
};

bool plainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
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

// One announced file into `folder`; false on any failure (the partial file is removed).
bool receiveFile(TaskParams& p, const std::filesystem::path& folder, bool lastFile) {
  const std::string& id = p.command.deviceId;
  auto announcement = awaitFrame(p, kFileInfo);
  if (!announcement || announcement->payload.size() < kFileInfoSize) return false;
  const auto& a = announcement->payload;
  FileInfo info;
  info.size = static_cast<uint32_t>(GetLe(a, 1, 4));
  info.name = ReadText(a, 5, kFileNameField);
  if (!plainFileName(info.name)) return false;

  const std::filesystem::path target = folder / info.name;
  const std::filesystem::path partial = folder / ("." + info.name + ".partial");
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  auto discard = [&] {
    out.close();
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    return false;
  };
  if (!out) return discard();
  if (!SendCommand(id, p.devices, kSendFile, nullptr, 0, kWriteTimeoutMs)) return discard();

  uint32_t total = 0;
  for (;;) {
    auto packet = awaitFrame(p, kFileData);
    if (!packet || packet->payload.size() < 2) return discard();
    const auto& data = packet->payload;
    out.write(reinterpret_cast<const char*>(data.data() + 1), static_cast<std::streamsize>(data.size() - 1));
    if (!out) return discard();
    total += static_cast<uint32_t>(data.size() - 1);
    p.status.percentage = info.size == 0 ? 100.0f
                                         : static_cast<float>(total) / static_cast<float>(info.size) * 100.0f;
    if (packet->status & 0x01) break;
  }
  if (total != info.size) return discard();
  out.close();
  if (!out) return discard();
  std::error_code ec;
  std::filesystem::rename(partial, target, ec);
  if (ec) return discard();
  if (!lastFile) p.status.NextStep();
  return true;
}

}  // namespace

void DownloadTest(TaskParams& p) {
  const std::string& id = p.command.deviceId;
  const uint32_t testId = static_cast<uint32_t>(p.command.Int("testId"));
  const std::filesystem::path folder = p.command.Text("path");
  CallbackNotifier& notifier = CallbackNotifier::Instance();

  std::vector<uint8_t> start;
  PutLe(start, testId, 4);
  if (!SendCommand(id, p.devices, kStartDownload, start, kWriteTimeoutMs)) {
    notifier.DownloadError(id, testId);
    p.status.canceled = true;
    return;
  }
  bool ok = true;
  for (int file = 0; file < 4 && ok; ++file) {
    if (p.status.canceled) break;
    ok = receiveFile(p, folder, file == 3);
  }
  if (!ok || p.status.canceled) {
    SendCommand(id, p.devices, kStopDownload, nullptr, 0, kWriteTimeoutMs);
    notifier.DownloadError(id, testId);
    p.status.canceled = true;
    return;
  }
  notifier.DownloadFinished(id, testId);
  p.status.finished = true;
}

}  // namespace kavel3
