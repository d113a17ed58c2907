/*
 * Frames commands for the instrument and takes its replies apart. A command leaves as one frame in
 * one write; replies come back through separate reads, each parsed on its own, until one echoes
 * the expected command. No state is kept between calls, so a caller that must not have its command
 * and reply mixed with another thread's holds the device's Exchange around both.
 */
#include "kavel3/transport.h"

#include "utils/clock.h"
#include "zc/device_manager.h"

namespace kavel3 {

namespace {
// Bounds the frames one receive passes over, for an instrument that floods the pipe.
constexpr int kMaxReadsPerReceive = 64;
}  // namespace

// The length field counts the command byte plus the payload, low byte first: a payload of 3 gives
// 04 00 and a frame of 9 bytes.
std::vector<uint8_t> BuildPacket(uint8_t command, const uint8_t* payload, uint16_t length) {
  const uint16_t frameLength = static_cast<uint16_t>(length + 1);
  std::vector<uint8_t> frame;
  frame.reserve(static_cast<size_t>(length) + 6);
  frame.push_back(kFrameStart);
  frame.push_back(0x00);
  frame.push_back(static_cast<uint8_t>(frameLength & 0xFF));
  frame.push_back(static_cast<uint8_t>(frameLength >> 8));
  frame.push_back(command);
  if (payload && length) frame.insert(frame.end(), payload, payload + length);
  frame.push_back(kFrameEnd);
  return frame;
}

// Walks the bytes with a state per field; the payload, and so its length, includes the echoed
// command. With 0x11 expected, 5A 00 02 00 11 07 A5 yields status 0 and payload 11 07.
ReceiveOutcome ParseReply(std::span<const uint8_t> bytes, uint8_t expected) {
  int state = 0;
  Reply reply;
  uint16_t length = 0;
  for (uint8_t b : bytes) {
    switch (state) {
      case 0:
        if (b == kFrameStart) state = 1;
        break;
      case 1:
        reply.status = b;
        state = 2;
        break;
      case 2:
        length = b;
        state = 3;
        break;
      case 3:
        length = static_cast<uint16_t>(length | (b << 8));
        state = 4;
        break;
      case 4:
        reply.payload.push_back(b);
        if (reply.payload.size() == length) state = 5;
        break;
      case 5:
        if (b == kFrameEnd) state = 6;
        break;
    }
    if (state == 6) break;
  }
  // State 6 is reached only after at least one payload byte was stored, so payload[0] exists here.
  if (state == 6 && reply.payload[0] == expected) return reply;
  return reply.payload.empty() ? uint8_t{0} : reply.payload[0];
}

bool SendCommand(const std::string& id, zc::DeviceManager& devices, uint8_t command, const uint8_t* payload,
                 uint16_t length, unsigned timeoutMs) {
  if (length > 0xFFFF - 6) return false;  // the whole frame must fit one transfer's length
  const std::vector<uint8_t> frame = BuildPacket(command, payload, length);
  return devices.Write(id, frame.data(), static_cast<uint16_t>(frame.size()), timeoutMs).has_value();
}

ReceiveOutcome ReceiveReply(uint8_t expected, const std::string& id, zc::DeviceManager& devices,
                            unsigned timeoutMs) {
  const uint64_t start = utils::NowMs();
  uint8_t failure = 0;
  // One buffer for all reads: only the bytes a read returns are parsed.
  std::vector<uint8_t> buffer(kReadBufferSize, 0);
  for (int i = 0; i < kMaxReadsPerReceive; ++i) {
    const uint64_t elapsed = utils::NowMs() - start;
    if (i > 0 && elapsed >= timeoutMs) break;
    // After the first read this is at least 1, which matters because libusb takes 0 as no limit.
    // With 40 of 150 ms spent, 110 remain.
    const unsigned remaining = elapsed >= timeoutMs ? timeoutMs : timeoutMs - static_cast<unsigned>(elapsed);
    const auto n = devices.Read(id, buffer.data(), kReadBufferSize, remaining);
    // A read that timed out counts as failed too; the code of the last rejected frame is then
    // returned.
    if (!n) return failure;
    auto outcome = ParseReply(std::span(buffer.data(), static_cast<size_t>(*n)), expected);
    if (std::holds_alternative<Reply>(outcome)) return outcome;
    failure = std::get<uint8_t>(outcome);
    if (failure == kRefusal) return failure;
  }
  return failure;
}

// Each round lasts about 10 ms at most when the instrument is silent, so `count` sets the
// patience: 1000 rounds are roughly 10 s. Only a refusal ends the wait early without an
// acknowledgement.
bool WaitAck(zc::DeviceManager& devices, const std::string& id, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const auto outcome = ReceiveReply(kAck, id, devices, 10);
    if (std::holds_alternative<Reply>(outcome)) return true;
    if (std::get<uint8_t>(outcome) == kRefusal) return false;
  }
  return false;
}

}  // namespace kavel3
