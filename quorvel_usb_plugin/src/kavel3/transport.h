#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zc {
class DeviceManager;
}

namespace kavel3 {

inline constexpr uint8_t kFrameStart = 0x5A;
inline constexpr uint8_t kFrameEnd = 0xA5;
inline constexpr uint8_t kAck = 0x11;
inline constexpr uint8_t kRefusal = 0xFF;
inline constexpr uint16_t kReadBufferSize = 1024;

struct Reply {
  std::vector<uint8_t> payload;  // the echoed command first
  uint8_t status = 0;
};

// A reply, or a failure code: the first payload byte of a frame that was read but not accepted,
// 0 when nothing usable came.
using ReceiveOutcome = std::variant<Reply, uint8_t>;

std::vector<uint8_t> BuildPacket(uint8_t command, const uint8_t* payload, uint16_t length);

// Parses the bytes of one read: the first frame in them, stray bytes skipped.
ReceiveOutcome ParseReply(std::span<const uint8_t> bytes, uint8_t expected);

bool SendCommand(const std::string& id, zc::DeviceManager& devices, uint8_t command, const uint8_t* payload,
                 uint16_t length, unsigned timeoutMs);
inline bool SendCommand(const std::string& id, zc::DeviceManager& devices, uint8_t command,
                        const std::vector<uint8_t>& payload, unsigned timeoutMs) {
  return SendCommand(id, devices, command, payload.data(), static_cast<uint16_t>(payload.size()), timeoutMs);
}

// Reads until a frame that echoes `expected` arrives or the time-out is spent; frames answering
// other commands (late replies to earlier ones) are passed over. A refusal (0xFF) ends at once.
ReceiveOutcome ReceiveReply(uint8_t expected, const std::string& id, zc::DeviceManager& devices,
                            unsigned timeoutMs);

bool WaitAck(zc::DeviceManager& devices, const std::string& id, unsigned count);

}  // namespace kavel3
