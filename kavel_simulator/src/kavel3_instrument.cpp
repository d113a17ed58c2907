/*
 * Models the instrument behind the simulated bulk pipes. Host writes collect in pending_, are cut
 * into frames and go to the main firmware or the bootloader, as state_.inBootloader says; answers
 * go back through reply, which applies the switches in faults_. Work that waits for time or for
 * queue space, such as further stream packets and a scheduled restart, is done in Poll on the
 * virtual clock. A download runs as 0x4E to pick a test, then 0x50 for each announced file. The
 * accessors take the bus lock and hand out copies, while the bus callbacks already run under it.
 */
#include "kavel_simulator/kavel3_instrument.h"

#include "kavel_simulator/test_log.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace kavel_sim {

namespace {

using Bytes = std::vector<uint8_t>;
using Guard = std::lock_guard<std::recursive_mutex>;

// A frame is the start byte, a status byte, the payload length low byte first, the payload and the
// end byte. The payload's first byte is the command, so command 0x40 with data 41 42 is 5A 00 03
// 00 40 41 42 A5.
constexpr uint8_t kStart = 0x5A;
constexpr uint8_t kEnd = 0xA5;

// Low byte first. Bits above the width are dropped: 70000 in two bytes is stored as 4464.
void putLe(Bytes& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Bytes past the end of the span count as zero, so a short payload still decodes: the single byte
// 0x34 read at width 2 gives 0x34.
uint64_t getLe(std::span<const uint8_t> p, size_t offset, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width && offset + static_cast<size_t>(i) < p.size(); ++i) {
    v |= static_cast<uint64_t>(p[offset + static_cast<size_t>(i)]) << (8 * i);
  }
  return v;
}

// Appends exactly width bytes, cut or zero-filled. A text that fills the field has no terminating
// zero.
void putText(Bytes& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Ends at the first zero, at the width or at the end of the span, whichever comes first.
std::string text(std::span<const uint8_t> p, size_t offset, size_t width) {
  std::string s;
  for (size_t i = offset; i < p.size() && i < offset + width && p[i] != 0; ++i)
    s.push_back(static_cast<char>(p[i]));
  return s;
}

// The length field has 16 bits, so a payload must stay within 65535 bytes.
Bytes frame(uint8_t status, const Bytes& payload) {
  Bytes f(payload.size() + 5);
  f[0] = kStart;
  f[1] = status;
  f[2] = static_cast<uint8_t>(payload.size() & 0xFF);
  f[3] = static_cast<uint8_t>(payload.size() >> 8);
  std::copy(payload.begin(), payload.end(), f.begin() + 4);
  f.back() = kEnd;
  return f;
}

}  // namespace

// The sum wraps modulo 2^64, so the checksum is the negated byte sum: bytes 1, 2, 3 need 2^64 - 6.
// An image with no bytes matches only a checksum of zero.
bool ReceivedImage::checksumMatches() const {
  uint64_t sum = checksum;
  for (uint8_t b : bytes) sum += b;
  return sum == 0;
}

std::vector<StoredFile> GeneratedTestFiles(uint32_t testId, size_t logRecords) {
  // A 320-byte header that begins with 0xA5 "ZQ9K", then 224-byte records per second and channel.
  Bytes log(320 + 224 * logRecords, 0);
  log[0] = 0xA5;
  log[1] = 'Z';
  log[2] = 'Q';
  log[3] = '9';
  log[4] = 'K';
  // Past the magic the log is a plain pattern, not header fields. It varies with testId, so logs
  // of different tests can be told apart: for test 1, byte 5 is 5 * 31 + 1 = 156.
  for (size_t i = 5; i < log.size(); ++i) log[i] = static_cast<uint8_t>((i * 31 + testId) & 0xFF);
  Bytes dir(64);
  for (size_t i = 0; i < dir.size(); ++i) dir[i] = static_cast<uint8_t>(i ^ testId);
  Bytes mic0(2500), mic1(1999);
  for (size_t i = 0; i < mic0.size(); ++i) mic0[i] = static_cast<uint8_t>((i * 7) & 0xFF);
  for (size_t i = 0; i < mic1.size(); ++i) mic1[i] = static_cast<uint8_t>((i * 13 + 5) & 0xFF);
  return {{"TEST.LOG", log}, {"AUDIO.DIR", dir}, {"MIC0.BIN", mic0}, {"MIC1.BIN", mic1}};
}

// Members are initialised in declaration order, so usbSerial_ must be declared before state_;
// otherwise it would copy the serial from a state already moved from.
Kavel3Instrument::Kavel3Instrument(Kavel3State state)
    : usbSerial_(state.serialNumber), state_(std::move(state)) {}

// Plugging in needs shared_from_this, which works only once a shared_ptr owns the object, so it
// happens here and not in the constructor.
std::shared_ptr<Kavel3Instrument> Kavel3Instrument::Plug(const std::string& serial, Kavel3State state) {
  state.serialNumber = serial;
  auto instrument = std::make_shared<Kavel3Instrument>(std::move(state));
  instrument->PlugIn();
  return instrument;
}

DeviceSpec Kavel3Instrument::spec() const {
  DeviceSpec s;
  // Uses the serial from construction, not state_.serialNumber, so command 0x5E does not alter the
  // USB descriptor, even after a restart.
  s.serial = usbSerial_;
  return s;
}

DeviceId Kavel3Instrument::PlugIn(uint32_t appearAfterMs) {
  Guard g(Lock());
  return kavel_sim::Plug(spec(), shared_from_this(), appearAfterMs);
}

Kavel3State Kavel3Instrument::State() const {
  Guard g(Lock());
  return state_;
}
// The change runs under the bus lock, so no transfer sees it half done. The reference must not be
// kept after the call.
void Kavel3Instrument::Update(const std::function<void(Kavel3State&)>& change) {
  Guard g(Lock());
  change(state_);
}
Kavel3Faults Kavel3Instrument::Faults() const {
  Guard g(Lock());
  return faults_;
}
void Kavel3Instrument::SetFaults(const Kavel3Faults& faults) {
  Guard g(Lock());
  faults_ = faults;
}
std::vector<ReceivedFrame> Kavel3Instrument::Frames() const {
  Guard g(Lock());
  return frames_;
}
std::vector<ReceivedFrame> Kavel3Instrument::FramesWith(uint8_t command) const {
  Guard g(Lock());
  std::vector<ReceivedFrame> out;
  for (const auto& f : frames_) {
    if (f.command == command) out.push_back(f);
  }
  return out;
}
// Holds images still being received as well as finished ones; checksumMatches tells them apart.
std::vector<ReceivedImage> Kavel3Instrument::Images() const {
  Guard g(Lock());
  return images_;
}
int Kavel3Instrument::Restarts() const {
  Guard g(Lock());
  return restarts_;
}

// Transfers need not line up with frames: one write may hold several frames, and a frame may be
// spread over several writes.
Function::OutOutcome Kavel3Instrument::OnOut(Port& port, std::span<const uint8_t> data) {
  // A restart that is due must come before the new bytes, since it clears pending_ and changes
  // which firmware handles them.
  Poll(port);
  // A write the instrument refuses fails as a stalled pipe, and nothing of it is taken.
  if (data.size() >= 5 && faults_.refusedWrites.count(data[4])) return {LIBUSB_ERROR_PIPE, 0};
  pending_.insert(pending_.end(), data.begin(), data.end());
  for (;;) {
    // Drops everything before the next start byte; with none found, the whole buffer goes.
    auto start = std::find(pending_.begin(), pending_.end(), kStart);
    pending_.erase(pending_.begin(), start);
    if (pending_.size() < 5) break;
    // The length counts the command byte, so the data is length - 1 bytes and the end byte sits at
    // index 4 + length.
    const size_t length = pending_[2] | (pending_[3] << 8);
    if (length == 0) {
      // Such a frame has no command. Only its start byte is dropped, and the search goes on behind
      // it.
      pending_.erase(pending_.begin());
      continue;
    }
    if (pending_.size() < 4 + length + 1) break;
    const uint8_t command = pending_[4];
    const Bytes payload(pending_.begin() + 5, pending_.begin() + static_cast<std::ptrdiff_t>(4 + length));
    const bool complete = pending_[4 + length] == kEnd;
    // Without the end byte in place, only the start byte goes, so a real frame inside the
    // misjudged stretch is still found. The erase must come before handling, because a restart
    // clears pending_; command and payload are copies for the same reason.
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(complete ? 5 + length : 1));
    if (complete) {
      // Recorded before it is handled, so commands the firmware ignores are listed too.
      frames_.push_back({command, payload});
      handleFrame(port, command, payload);
    }
  }
  return {};
}

void Kavel3Instrument::Poll(Port& port) {
  // Each poll refills what the host has read since the last one, which keeps a long download
  // moving.
  pumpStream(port);
  if (rebootAt_ && port.NowMs() >= *rebootAt_) {
    rebootAt_.reset();
    // The version changes only if a matching 0x10 image and a matching 0x14 image were both
    // received. Otherwise the instrument still returns to the main firmware, with its old version.
    const bool bothImages =
        std::any_of(images_.begin(), images_.end(),
                    [](const auto& i) { return i.header == 0x10 && i.checksumMatches(); }) &&
        std::any_of(images_.begin(), images_.end(),
                    [](const auto& i) { return i.header == 0x14 && i.checksumMatches(); });
    if (bothImages) state_.firmware = state_.firmwareAfterUpdate;
    restart(port, false);
  }
}

// Drops any download, open image and partial frame, then leaves the bus. Settings, tests and
// received images survive, and the same object serves the next enumeration.
void Kavel3Instrument::restart(Port& port, bool intoBootloader) {
  ++restarts_;
  state_.inBootloader = intoBootloader;
  downloadTest_.reset();
  streamOffset_.reset();
  imageOpen_ = false;
  pending_.clear();
  port.Reenumerate(spec(), faults_.reenumerationDelayMs);
}

void Kavel3Instrument::reply(Port& port, uint8_t command, Bytes data, uint8_t status, uint32_t delayMs) {
  // The command here is the one in the answer, so silencing a download packet takes 0x51, not the
  // 0x50 that asked for it.
  if (faults_.silent || faults_.silentCommands.count(command)) return;
  Bytes payload;
  payload.push_back(faults_.wrongEcho.value_or(command));
  payload.insert(payload.end(), data.begin(), data.end());
  // Applied after the echo is added, so the set length includes it: 1 leaves the echo alone and 0
  // leaves an empty payload.
  if (faults_.replyPayloadLength) payload.resize(*faults_.replyPayloadLength, 0);
  Bytes f = frame(status, payload);
  f.insert(f.begin(), faults_.strayPrefix.begin(), faults_.strayPrefix.end());
  // Both halves fall due together, so the host has to join transfers to get the frame: 9 bytes
  // arrive as 4 and 5.
  if (faults_.splitReplies && f.size() > 1) {
    const auto half = static_cast<std::ptrdiff_t>(f.size() / 2);
    port.QueueIn(Bytes(f.begin(), f.begin() + half), faults_.replyLatencyMs + delayMs);
    port.QueueIn(Bytes(f.begin() + half, f.end()), faults_.replyLatencyMs + delayMs);
    return;
  }
  port.QueueIn(std::move(f), faults_.replyLatencyMs + delayMs);
}

// Adds the whole seconds since the clock was set and lets the calendar carry over: 23:59:58 on 31
// December 2023, read 3500 ms later, gives 00:00:01 on 1 January 2024.
std::array<uint8_t, 6> Kavel3Instrument::clockNow(uint64_t nowMs) const {
  using namespace std::chrono;
  const auto& c = state_.clock;
  // The six bytes are hour, minute, second, day, month and year since 2000.
  const year_month_day date{year{2000 + c[5]}, month{c[4]}, day{c[3]}};
  sys_seconds t = sys_days(date) + hours(c[0]) + minutes(c[1]) + seconds(c[2]);
  // The min keeps the unsigned difference from wrapping when the set time lies ahead of now; the
  // elapsed time is then zero.
  t += seconds((nowMs - std::min(nowMs, state_.clockSetAtMs)) / 1000);
  const auto dayPoint = floor<days>(t);
  const year_month_day ymd{dayPoint};
  const hh_mm_ss hms{t - dayPoint};
  return {static_cast<uint8_t>(hms.hours().count()),   static_cast<uint8_t>(hms.minutes().count()),
          static_cast<uint8_t>(hms.seconds().count()), static_cast<uint8_t>(unsigned(ymd.day())),
          static_cast<uint8_t>(unsigned(ymd.month())), static_cast<uint8_t>(int(ymd.year()) - 2000)};
}

// The two firmwares share some command numbers but not the rest: settings and downloads get no
// answer in the bootloader.
void Kavel3Instrument::handleFrame(Port& port, uint8_t command, std::span<const uint8_t> payload) {
  if (state_.inBootloader) {
    bootloader(port, command, payload);
  } else {
    mainFirmware(port, command, payload);
  }
}

void Kavel3Instrument::mainFirmware(Port& port, uint8_t command, std::span<const uint8_t> p) {
  auto& s = state_;
  Bytes out;
  switch (command) {
    // Writes: applied, never answered.
    case 0x40:
      // The full text is kept here; the cut to 12 bytes happens when 0x45 reads it.
      s.name = text(p, 0, p.size());
      return;
    case 0x41:
      if (!p.empty()) s.language = p[0];
      return;
    case 0x42:
      if (!p.empty()) s.brightness = p[0];
      return;
    case 0x55:
      if (!p.empty()) s.screenTime = p[0];
      return;
    case 0x57:
      if (!p.empty()) s.inactivityTime = p[0];
      return;
    case 0x59:
      s.password = static_cast<uint16_t>(getLe(p, 0, 2));
      return;
    case 0x5B:
      s.lastCalibration = static_cast<int64_t>(getLe(p, 0, 8));
      s.nextCalibration = static_cast<int64_t>(getLe(p, 8, 8));
      return;
    case 0x5C:
      if (p.size() >= 6) {
        std::copy(p.begin(), p.begin() + 6, s.clock.begin());
        // clockNow counts on from this moment, so it must change together with the clock bytes.
        s.clockSetAtMs = port.NowMs();
      }
      return;
    case 0x5E:
      s.serialNumber = std::string(p.begin(), p.end());
      return;
    case 0x62:
      if (p.size() >= 4) {
        s.frequencyWeight = p[0];
        s.timeWeight = p[1];
        s.threshold = p[2];
        s.rawEnabled = p[3] != 0;
      }
      return;
    case 0x64: {
      const auto id = static_cast<uint32_t>(getLe(p, 0, 4));
      std::erase_if(s.tests, [&](const StoredTest& t) { return t.id == id; });
      return;
    }
    case 0x65:
      s.tests.clear();
      return;
    case 0x66:
      if (p.size() >= 4) {
        s.testDelay = p[0];
        // The layout is delay, duration in two bytes, channel, then name: 05 2C 01 03 41 means
        // delay 5, duration 300, channel 3 and name "A".
        s.testDuration = static_cast<uint16_t>(getLe(p, 1, 2));
        s.testChannel = p[3];
        s.testName = text(p, 4, p.size());
      }
      return;
    case 0x67: {
      // Only the settings below go back. Stored tests, calibration, serial number, clock,
      // weightings and tamper state stay as they are.
      const Kavel3State defaults;
      s.name = defaults.name;
      s.language = defaults.language;
      s.brightness = defaults.brightness;
      s.theme = defaults.theme;
      s.screenTime = defaults.screenTime;
      s.inactivityTime = defaults.inactivityTime;
      s.password = defaults.password;
      s.testDuration = defaults.testDuration;
      s.testDelay = defaults.testDelay;
      s.testChannel = defaults.testChannel;
      s.testName = defaults.testName;
      return;
    }
    case 0x68:
      s.tamper = 0;
      return;
    case 0x6A:
      if (!p.empty()) s.theme = p[0];
      return;

    // Reads.
    case 0x00:
      // The main firmware answers 1 and the bootloader 2, which lets the host tell which one is
      // running.
      reply(port, command, {faults_.handshakeState.value_or(1)});
      return;
    case 0x01:
      reply(port, command, {s.firmware[0], s.firmware[1], s.firmware[2]});
      return;
    case 0x02:
      reply(port, command, Bytes(s.uuid.begin(), s.uuid.end()));
      return;
    case 0x45:
      // At most 12 bytes, zero-terminated when shorter.
      out.assign(s.name.begin(),
                 s.name.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(s.name.size(), 12)));
      // The answer varies in length: "TEST" takes five bytes, while a name of 12 or more takes 12
      // with no zero.
      if (out.size() < 12) out.push_back(0);
      reply(port, command, out);
      return;
    case 0x46:
      reply(port, command, {s.language});
      return;
    case 0x47:
      reply(port, command, {s.brightness});
      return;
    case 0x48:
      // The count travels in one byte, so it stops at 255 instead of wrapping.
      reply(port, command, {static_cast<uint8_t>(std::min<size_t>(s.tests.size(), 255))});
      return;
    case 0x49:
      putLe(out, static_cast<uint64_t>(s.lastCalibration), 8);
      putLe(out, static_cast<uint64_t>(s.nextCalibration), 8);
      reply(port, command, out);
      return;
    case 0x4A:
      putLe(out, s.sdCardSize, 2);
      reply(port, command, out);
      return;
    case 0x4B:
      putLe(out, s.sdCardUsed, 2);
      reply(port, command, out);
      return;
    case 0x4C:
      putLe(out, s.testDuration, 2);
      out.push_back(s.testDelay);
      out.push_back(s.testChannel);
      putText(out, s.testName, 17);
      reply(port, command, out);
      return;
    case 0x4D: {
      // An index past the stored tests gets no answer.
      if (p.empty() || p[0] >= s.tests.size()) return;
      const StoredTest& t = s.tests[p[0]];
      // The record has a fixed 31 bytes: start time 8, number 4, duration 2 and name 17.
      putLe(out, static_cast<uint64_t>(t.startTimestamp), 8);
      putLe(out, t.id, 4);
      putLe(out, t.duration, 2);
      putText(out, t.name, 17);
      reply(port, command, out);
      return;
    }
    case 0x56:
      reply(port, command, {s.screenTime});
      return;
    case 0x58:
      reply(port, command, {s.inactivityTime});
      return;
    case 0x5A:
      putLe(out, s.password, 2);
      reply(port, command, out);
      return;
    case 0x5D: {
      const auto c = clockNow(port.NowMs());
      reply(port, command, Bytes(c.begin(), c.end()));
      return;
    }
    case 0x5F:
      putText(out, s.serialNumber, 12);
      reply(port, command, out);
      return;
    case 0x63:
      reply(port, command,
            {s.frequencyWeight, s.timeWeight, s.threshold, static_cast<uint8_t>(s.rawEnabled)});
      return;
    case 0x69:
      reply(port, command, {s.tamper});
      return;
    case 0x6B:
      reply(port, command, {s.theme});
      return;

    // Test download.
    case 0x4E: {
      const auto id = static_cast<uint32_t>(getLe(p, 0, 4));
      auto it = std::find_if(s.tests.begin(), s.tests.end(), [&](const StoredTest& t) { return t.id == id; });
      if (it == s.tests.end()) return;  // unknown test: silence
      // A new request starts over at the first file and abandons a running stream. Packets already
      // queued stay there; only 0x52 clears them.
      downloadTest_ = static_cast<size_t>(it - s.tests.begin());
      downloadFile_ = 0;
      packetsSent_ = 0;
      streamOffset_.reset();
      announceNext(port);
      return;
    }
    case 0x50:
      streamFile(port);
      return;
    case 0x52:
      downloadTest_.reset();
      streamOffset_.reset();
      // Up to a window of packets may already be queued; without this the host would still read
      // them after cancelling.
      port.ClearIn();
      return;

    case 0x54:
      // No answer is sent. The host notices the switch by the device leaving the bus and coming
      // back.
      if (!faults_.ignoreBootloaderRequest) restart(port, true);
      return;
    default:
      return;  // unknown commands are ignored
  }
}

void Kavel3Instrument::announceNext(Port& port) {
  if (!downloadTest_) return;
  const StoredTest& t = state_.tests[*downloadTest_];
  // After the last file nothing is sent, so the host learns of the download's end by the silence.
  if (downloadFile_ >= t.files.size() || static_cast<int>(downloadFile_) >= faults_.filesToAnnounce) return;
  const StoredFile& f = t.files[downloadFile_];
  Bytes out;
  // The overrides touch only the announcement of the first file; the content streamed is not
  // changed by them.
  putLe(out, downloadFile_ == 0 && faults_.announcedSize ? *faults_.announcedSize : f.content.size(), 4);
  putText(out, downloadFile_ == 0 && faults_.announcedName ? *faults_.announcedName : f.name, 11);
  reply(port, 0x4F, out);
}

void Kavel3Instrument::streamFile(Port& port) {
  // A repeated 0x50 during a stream is ignored, so it cannot rewind the file.
  if (!downloadTest_ || streamOffset_) return;
  if (downloadFile_ >= state_.tests[*downloadTest_].files.size()) return;
  streamOffset_ = 0;
  streamStartMs_ = port.NowMs();
  pumpStream(port);
}

// Tops the queue up to the window, each packet due at the stream's pace; the file's end queues
// the next announcement.
void Kavel3Instrument::pumpStream(Port& port) {
  // A window of 0 is treated as 1, or nothing would ever be sent. The end of a file clears
  // streamOffset_ and so ends the loop until the next 0x50.
  while (streamOffset_ && downloadTest_ && port.QueuedIn() < std::max<size_t>(faults_.streamWindow, 1)) {
    const StoredTest& t = state_.tests[*downloadTest_];
    if (downloadFile_ >= t.files.size()) {
      streamOffset_.reset();
      return;
    }
    // packetsSent_ runs across all files of the download. The stream stays open but sends nothing
    // more.
    if (faults_.stallAfterPackets && packetsSent_ >= *faults_.stallAfterPackets) return;
    const Bytes& content = t.files[downloadFile_].content;
    // With this switch the first file ends one byte short of its content size.
    const size_t total =
        content.size() - (downloadFile_ == 0 && faults_.lastPacketShort && !content.empty() ? 1 : 0);
    // 1018 data bytes plus the command and five framing bytes make a 1024-byte frame. The lower
    // bound of 1 makes each step advance.
    const size_t step = std::clamp<size_t>(faults_.packetSize, 1, 1018);
    // Refers into the optional, so it must not be used once streamOffset_ is reset below.
    size_t& offset = *streamOffset_;
    // A packet is due when the bytes before it would have been sent: offset 5000 at 100 bytes per
    // ms is 50 ms after the file's start.
    const uint64_t dueAt = streamStartMs_ + offset / std::max<uint32_t>(faults_.streamBytesPerMs, 1);
    const uint64_t now = port.NowMs();
    const auto delay = static_cast<uint32_t>(dueAt > now ? dueAt - now : 0);
    // Stays true for an empty file, which then ends without any packet unless emptyLastPacket asks
    // for one.
    bool fileDone = true;
    if (offset < total) {
      const size_t n = std::min(step, total - offset);
      // Status 0x01 marks the last packet: 2500 bytes in steps of 1018 go out as 1018, 1018 and
      // 464, the third marked. With emptyLastPacket no data packet is marked, and the next pass
      // sends an empty one that is.
      const bool last = offset + n >= total && !faults_.emptyLastPacket;
      reply(port, 0x51,
            Bytes(content.begin() + static_cast<std::ptrdiff_t>(offset),
                  content.begin() + static_cast<std::ptrdiff_t>(offset + n)),
            last ? 0x01 : 0x00, delay);
      offset += n;
      ++packetsSent_;
      fileDone = last;
    } else if (faults_.emptyLastPacket) {
      reply(port, 0x51, {}, 0x01, delay);
      ++packetsSent_;
    }
    if (fileDone) {
      streamOffset_.reset();
      // Must come before the announcement, which describes the file at downloadFile_.
      ++downloadFile_;
      announceNext(port);
    }
  }
}

// An image is a 0x10 or 0x14 header followed by 0x12 chunks. Each is answered with 0x11 when taken
// or 0xFF when refused, in place of the echoed command.
void Kavel3Instrument::bootloader(Port& port, uint8_t command, std::span<const uint8_t> p) {
  switch (command) {
    case 0x00:
      reply(port, command, {faults_.handshakeState.value_or(2)});
      return;
    // The identifier stays readable in the bootloader: the program reads it after the handshake
    // and probes with it, and an instrument that did not answer would seem to leave and come back.
    case 0x02:
      reply(port, command, Bytes(state_.uuid.begin(), state_.uuid.end()));
      return;
    case 0x54:
      restart(port, true);
      return;
    case 0x10:
    case 0x14: {
      // Any new header cancels a scheduled restart, so another image can follow within the 100 ms.
      rebootAt_.reset();
      if (faults_.refuseHeader || p.size() < 8) {
        reply(port, 0xFF, {});
        return;
      }
      images_.push_back({command, getLe(p, 0, 8), {}});
      imageOpen_ = true;
      chunkIndex_ = 0;
      // Raised for this one answer and then put back. The lock is held throughout, so Faults never
      // shows the interim value.
      const uint32_t saved = faults_.replyLatencyMs;
      faults_.replyLatencyMs += faults_.headerAckDelayMs;
      reply(port, 0x11, {});
      faults_.replyLatencyMs = saved;
      return;
    }
    case 0x12: {
      const size_t length = getLe(p, 1, 2);
      // A chunk is one byte that is not checked, a two-byte length and exactly that many data
      // bytes, 1 to 1024. The size test comes before the subtraction, which would wrap for fewer
      // than three bytes.
      if (!imageOpen_ || p.size() < 3 || p.size() - 3 != length || length == 0 || length > 1024 ||
          (faults_.refuseChunk && *faults_.refuseChunk == chunkIndex_)) {
        reply(port, 0xFF, {});
        return;
      }
      // Counts accepted chunks only, so a chunk refused through refuseChunk is refused again when
      // resent, as long as the switch is set.
      ++chunkIndex_;
      auto& image = images_.back();
      image.bytes.insert(image.bytes.end(), p.begin() + 3, p.end());
      reply(port, 0x11, {});
      // No end command exists: the touch image is done when its sum meets the checksum; restart
      // into the main firmware shortly after, unless more chunks come.
      if (image.header == 0x14 && image.checksumMatches()) rebootAt_ = port.NowMs() + 100;
      return;
    }
    default:
      return;
  }
}

// A log without a header keeps the folder's name and a number of its own.
std::vector<StoredTest> TestsFromFolder(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list and not an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_directory()) folders.push_back(e.path());
  }
  // Directory order is unspecified; sorting keeps the assigned numbers and dates the same from run
  // to run.
  std::sort(folders.begin(), folders.end());
  std::vector<StoredTest> tests;
  std::set<uint32_t> numbers;
  for (const auto& folder : folders) {
    // Fallback values, with start times one day apart. The zero id means that no number has been
    // chosen yet.
    StoredTest t{1700000000000 + static_cast<int64_t>(tests.size()) * 86400000LL,
                 0,
                 600,
                 folder.filename().string().substr(0, 17),
                 {}};
    for (const char* name : {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"}) {
      std::ifstream in(folder / name, std::ios::binary);
      // One missing file leaves fewer than four, and the folder is then skipped.
      if (!in) break;
      t.files.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    if (t.files.size() != 4) continue;
    if (const auto header = ReadTestLogHeader(t.files[0].content)) {
      // Numbers must be unique, since downloads and deletions look tests up by them. The first
      // folder keeps a shared number and a later one gets the lowest free: two logs numbered 7
      // become 7 and 1.
      if (header->number != 0 && !numbers.count(header->number)) t.id = header->number;
      if (!header->name.empty()) t.name = header->name;
      t.startTimestamp = header->createdAtMs;
      t.duration = header->seconds;
    }
    if (t.id == 0) {
      uint32_t next = 1;
      while (numbers.count(next)) ++next;
      t.id = next;
    }
    numbers.insert(t.id);
    tests.push_back(std::move(t));
  }
  return tests;
}

namespace {

// Small tests the program decodes: three minutes on both channels, the second with a recording.
std::vector<StoredTest> defaultTests(const Kavel3State& state, uint32_t firstNumber) {
  std::vector<StoredTest> tests;
  for (uint32_t k = 0; k < 3; ++k) {
    GeneratedTest g;
    g.number = firstNumber + k;
    g.name = "TEST " + std::to_string(k + 1);
    g.createdAtMs = 1700000000000 + static_cast<int64_t>(k + 1) * 86400000LL;
    // The three tests last 180, 240 and 300 seconds.
    g.seconds = static_cast<uint16_t>(180 + 60 * k);
    g.withAudio = k == 1;
    g.deviceId = state.uuid;
    tests.push_back({g.createdAtMs, g.number, g.seconds, g.name, DecodableTestFiles(g)});
  }
  return tests;
}

}  // namespace

// Takes effect once per process; later calls do nothing, even if the environment has changed.
void PlugFromEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* list = std::getenv("KAVEL_SIMULATOR_INSTRUMENTS");
    if (!list) return;
    const char* testsDir = std::getenv("KAVEL_SIMULATOR_TESTS_DIR");
    // Keeps the instruments alive until the process ends, whatever the bus does with its own
    // references.
    static std::vector<std::shared_ptr<Kavel3Instrument>> keep;
    std::stringstream in(list);
    std::string serial;
    uint32_t n = 0;
    while (std::getline(in, serial, ',')) {
      // Empty entries do not use up a number: "A,,B" gives A tests from 1 and B tests from 101.
      if (serial.empty()) continue;
      Kavel3State state;
      // Instruments of one run are told apart by their identifier too.
      state.uuid[11] = static_cast<uint8_t>(state.uuid[11] + n);
      // The identifier must be final by now, because the generated tests carry it as their device
      // id.
      state.tests = testsDir ? TestsFromFolder(testsDir) : defaultTests(state, n * 100 + 1);
      keep.push_back(Kavel3Instrument::Plug(serial.substr(0, 63), state));
      ++n;
    }
  });
}

}  // namespace kavel_sim
