// Body of a firmware update: the main image, then the touch image, each through the bootloader
// with a checksummed header and acknowledged chunks.

#include <fstream>
#include <vector>

#include "callback_notifier.h"
#include "kavel3/commands.h"
#include "kavel3/task_manager.h"
#include "kavel3/transport.h"
#include "utils/clock.h"
#include "zc/device_manager.h"

namespace kavel3 {

namespace {

constexpr uint8_t kHandshake = 0x00;
constexpr uint8_t kMainHeader = 0x10;
constexpr uint8_t kChunk = 0x12;
constexpr uint8_t kTouchHeader = 0x14;
constexpr uint8_t kEnterBootloader = 0x54;
constexpr unsigned kWriteTimeoutMs = 10;
constexpr unsigned kHandshakeTimeoutMs = 150;
// Rounds of WaitAck at up to 10 ms each: about 100 s of silence is tolerated after a header, about
// 10 s after a chunk.
constexpr unsigned kHeaderAckReads = 10000;
constexpr unsigned kChunkAckReads = 1000;
// Image bytes per chunk; with the 3-byte prefix and 6 bytes of framing, a full chunk is a frame of
// 1033 bytes.
constexpr size_t kChunkSize = 1024;

// Takes the size from the end position. An empty file (0) and a failed tellg (-1) both give
// nullopt, so a returned image holds at least one byte.
std::optional<std::vector<uint8_t>> ReadImageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) return std::nullopt;
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> image(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(image.data()), size)) return std::nullopt;
  return image;
}

bool EnterBootloader(TaskParams& p) {
  const std::string& id = p.command.deviceId;
  if (!SendCommand(id, p.devices, kEnterBootloader, nullptr, 0, kWriteTimeoutMs)) return false;
  utils::SleepMs(1000);
  // Listing also rescans: a restarted instrument is opened again and its record replaced under the
  // same id, so the handshake below uses the new handle.
  const auto ids = p.devices.ListDevices();
  if (!ids || std::find(ids->begin(), ids->end(), id) == ids->end()) return false;
  if (!SendCommand(id, p.devices, kHandshake, nullptr, 0, kWriteTimeoutMs)) return false;
  auto outcome = ReceiveReply(kHandshake, id, p.devices, kHandshakeTimeoutMs);
  const auto* reply = std::get_if<Reply>(&outcome);
  // The echo alone is not enough: payload[0] is the handshake code, and the byte after it must be
  // 2.
  return reply && reply->payload.size() >= 2 && reply->payload[1] == 2;
}

// Sends one chunk at a time, the next only after an acknowledgement. An image of 2500 bytes goes
// as 1024, 1024 and 452, the last with the prefix 00 C4 01.
bool SendFirmwareChunks(TaskParams& p, const std::vector<uint8_t>& image) {
  const std::string& id = p.command.deviceId;
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunkSize + 3);
  size_t offset = 0;
  while (offset < image.size()) {
    // A canceled update fails rather than end with a truncated image.
    if (p.status.canceled) return false;
    const size_t length = std::min(kChunkSize, image.size() - offset);
    chunk.assign({0x00, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)});
    chunk.insert(chunk.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.begin() + static_cast<std::ptrdiff_t>(offset + length));
    if (!SendCommand(id, p.devices, kChunk, chunk, kWriteTimeoutMs)) return false;
    if (!WaitAck(p.devices, id, kChunkAckReads)) return false;
    // Computed before the offset moves on, so it shows the start of the chunk just acknowledged:
    // 0, 40.96 and 81.92 for 2500 bytes.
    p.status.percentage = static_cast<float>(offset) / static_cast<float>(image.size()) * 100.0f;
    offset += length;
  }
  return true;
}

// The file is read before the bootloader command goes out, so an unreadable image does not restart
// the instrument.
bool SendFirmwareImage(TaskParams& p, uint8_t headerCode, const std::string& path) {
  const std::string& id = p.command.deviceId;
  if (p.status.canceled) return false;
  const auto image = ReadImageFile(path);
  if (!image) return false;
  if (!EnterBootloader(p)) return false;
  uint64_t sum = 0;
  for (uint8_t b : *image) sum += b;
  // Two's complement of the byte sum in 64 bits, so sum and checksum add up to 0: a sum of 0x300
  // gives 0xFFFFFFFFFFFFFD00.
  const uint64_t checksum = ~sum + 1;
  std::vector<uint8_t> header;
  PutLe(header, checksum, 8);
  if (!SendCommand(id, p.devices, headerCode, header, kWriteTimeoutMs)) return false;
  if (!WaitAck(p.devices, id, kHeaderAckReads)) return false;
  if (!SendFirmwareChunks(p, *image)) return false;
  return true;
}

}  // namespace

TaskEnd UpdateFirmware(TaskParams& p) {
  // A copy, as are the ids in the callbacks: those run after the task has ended, when its entry
  // and these params may already be gone.
  const std::string id = p.command.deviceId;
  const TaskEnd failed{false, [id](CallbackNotifier& n) { n.UpdateError(id); }};
  // Header, chunks and their acknowledgements are one conversation; the id's lock outlives the
  // record that the rescan replaces when the instrument restarts into its bootloader.
  zc::DeviceManager::Exchange exchange(p.devices, id);
  if (!SendFirmwareImage(p, kMainHeader, p.command.Text("binaryPath"))) return failed;
  utils::SleepMs(500);
  p.status.NextStep();
  // Enters the bootloader again for itself; a failure here reports an error although the main
  // image has already been sent.
  if (!SendFirmwareImage(p, kTouchHeader, p.command.Text("touchBinaryPath"))) return failed;
  // Catches a cancel that came after the last chunk's check: it still wins, and the update is
  // reported as failed even though both images were sent.
  if (!p.status.Settle()) return failed;  // canceled before its end
  return TaskEnd{true, [id](CallbackNotifier& n) { n.UpdateFinished(id); }};
}

}  // namespace kavel3
