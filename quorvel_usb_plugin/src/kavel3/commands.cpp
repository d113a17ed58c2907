/*
 * Turns named commands into payloads for the instrument and its replies into Result values.
 * Setters build the payload and pass it to write(), which sends it and reads no reply. Getters go
 * through readAndDecode(), which makes one exchange by way of read() and decodes the payload only
 * if it is long enough. The getters take their fields from byte 1 on, and integers wider than a
 * byte are little-endian. Nothing is kept between calls; the device manager is handed in each
 * time.
 */
#include "kavel3/commands.h"

#include <cstring>
#include <optional>
#include <vector>

#include "kavel3/transport.h"
#include "zc/device_manager.h"

namespace kavel3 {

namespace {

// Given to the send and to the receive separately, so one read can use it twice.
constexpr unsigned kTimeoutMs = 10;
// Field widths count bytes, not characters. A text that fills its field has no zero byte after it,
// so readers have to stop at the width as well.
constexpr size_t kNameField = 12;
constexpr size_t kTestNameField = 17;
constexpr size_t kSerialField = 12;

using Bytes = std::vector<uint8_t>;

// Success (std::monostate) means only that the command was sent; whether the instrument accepted
// it is not known here.
Result write(zc::DeviceManager& devices, const std::string& id, uint8_t code, const Bytes& payload) {
  if (!SendCommand(id, devices, code, payload, kTimeoutMs)) return Error{kUnableToSend};
  return std::monostate{};
}

// Sends a read command and returns the reply payload when it holds at least `minimum` bytes.
std::variant<Bytes, Error> read(zc::DeviceManager& devices, const std::string& id, uint8_t code,
                                size_t minimum, const Bytes& request = {}) {
  // The command and its reply are one exchange: another thread's frame in between would take
  // (or be taken for) the reply.
  zc::DeviceManager::Exchange exchange(devices, id);
  if (!SendCommand(id, devices, code, request, kTimeoutMs)) return Error{kUnableToSend};
  auto outcome = ReceiveReply(code, id, devices, kTimeoutMs);
  auto* reply = std::get_if<Reply>(&outcome);
  // A reply that is too short counts as no answer. The decoders rely on this: they index the
  // payload up to `minimum` - 1 without checks of their own.
  if (!reply || reply->payload.size() < minimum) return Error{kNoAnswer};
  return std::move(reply->payload);
}

// Applies `decode` to a reply payload, or passes the error on.
template <typename F>
Result readAndDecode(zc::DeviceManager& devices, const std::string& id, uint8_t code, size_t minimum,
                     F&& decode, const Bytes& request = {}) {
  // The exchange has already ended when `decode` runs. The span points into `r`, which dies on
  // return, so a decoder has to copy whatever it keeps.
  auto r = read(devices, id, code, minimum, request);
  if (auto* e = std::get_if<Error>(&r)) return *e;
  return decode(std::span<const uint8_t>(std::get<Bytes>(r)));
}

// The result is always exactly `width` bytes: "ROOM" in a field of 12 becomes four letters and
// eight zeros.
Bytes paddedText(const std::string& text, size_t width) {
  const std::string cut = CutToField(text, width);
  Bytes out(cut.begin(), cut.end());
  out.resize(width, 0);
  return out;
}

}  // namespace

// Appends the lowest byte first: 0x1234 with width 2 adds 0x34, then 0x12. Bits above `width`
// bytes are dropped without an error.
void PutLe(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetLe(std::span<const uint8_t> p, size_t offset, int width) {
  uint64_t v = 0;
  // The cast to 64 bits has to come before the shift, since a byte would otherwise be shifted as
  // an int, which cannot take the shifts of 32 and more that 8-byte fields need.
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[offset + static_cast<size_t>(i)]) << (8 * i);
  return v;
}

std::string ReadText(std::span<const uint8_t> payload, size_t offset, size_t width) {
  std::string out;
  // The size test has to stand before payload[i]. An offset at or past the end gives an empty
  // string, so getters can accept replies that stop just before their text.
  for (size_t i = offset; i < payload.size() && i < offset + width && payload[i] != 0; ++i) {
    out.push_back(static_cast<char>(payload[i]));
  }
  return out;
}

std::string CutToField(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // text[n] is the first byte left out. If it continues a character, that character straddles the
  // cut and is dropped whole: eleven ASCII letters and a two-byte "é" cut to 12 leave the eleven
  // letters.
  size_t n = width;
  // Step back over continuation bytes so the cut falls between characters.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Needs two bytes because the value is at index 1; the result is 0 to 255.
Result ReadByteValue(zc::DeviceManager& devices, const std::string& id, uint8_t code) {
  return readAndDecode(devices, id, code, 2,
                       [](std::span<const uint8_t> p) -> Result { return static_cast<int64_t>(p[1]); });
}

// ----- writers -----

Result SetName(zc::DeviceManager& d, utils::Command c) {
  return write(d, c.deviceId, 0x40, paddedText(c.Text("name"), kNameField));
}
Result SetLanguage(zc::DeviceManager& d, utils::Command c) {
  // The cast keeps the low eight bits, here and in the other one-byte setters, so callers have to
  // stay within 0 to 255: 300 would go out as 44.
  return write(d, c.deviceId, 0x41, {static_cast<uint8_t>(c.Int("language"))});
}
Result SetBrightness(zc::DeviceManager& d, utils::Command c) {
  return write(d, c.deviceId, 0x42, {static_cast<uint8_t>(c.Int("brightness"))});
}
Result SetScreenTime(zc::DeviceManager& d, utils::Command c) {
  return write(d, c.deviceId, 0x55, {static_cast<uint8_t>(c.Int("screenTime"))});
}
Result SetInactivityTime(zc::DeviceManager& d, utils::Command c) {
  return write(d, c.deviceId, 0x57, {static_cast<uint8_t>(c.Int("inactivityTime"))});
}
Result SetPassword(zc::DeviceManager& d, utils::Command c) {
  Bytes p;
  PutLe(p, static_cast<uint64_t>(c.Int("password")), 2);
  return write(d, c.deviceId, 0x59, p);
}
Result SetCalibrationDates(zc::DeviceManager& d, utils::Command c) {
  Bytes p;
  // Two 8-byte values, last before next, the order in which GetCalibrationDates reads them back.
  PutLe(p, static_cast<uint64_t>(c.Int("lastCalibration")), 8);
  PutLe(p, static_cast<uint64_t>(c.Int("nextCalibration")), 8);
  return write(d, c.deviceId, 0x5B, p);
}
Result SetDateTime(zc::DeviceManager& d, utils::Command c) {
  Bytes p;
  // The order of the keys is the order of the bytes sent. The year gets one byte too, so it has to
  // be passed in a form that fits: 2024 would go out as 232.
  for (const char* key : {"hour", "minute", "seconds", "day", "month", "year"}) {
    p.push_back(static_cast<uint8_t>(c.Int(key)));
  }
  return write(d, c.deviceId, 0x5C, p);
}
Result SetSerialNumber(zc::DeviceManager& d, utils::Command c) {
  // Cut to the field but not padded, unlike the names, so the payload is as long as the serial.
  const std::string serial = CutToField(c.Text("serialNumber"), kSerialField);
  return write(d, c.deviceId, 0x5E, Bytes(serial.begin(), serial.end()));
}
Result SetRawRecordingSettings(zc::DeviceManager& d, utils::Command c) {
  return write(d, c.deviceId, 0x62,
               {static_cast<uint8_t>(c.Int("frequencyWeight")), static_cast<uint8_t>(c.Int("timeWeight")),
                static_cast<uint8_t>(c.Int("threshold")), static_cast<uint8_t>(c.Bool("enabled") ? 1 : 0)});
}
Result DeleteTest(zc::DeviceManager& d, utils::Command c) {
  Bytes p;
  PutLe(p, static_cast<uint64_t>(c.Int("testId")), 4);
  return write(d, c.deviceId, 0x64, p);
}
Result DeleteAllTests(zc::DeviceManager& d, utils::Command c) { return write(d, c.deviceId, 0x65, {}); }
Result SetDefaultTestSettings(zc::DeviceManager& d, utils::Command c) {
  Bytes p;
  // The payload is 1 + 2 + 1 + 17 = 21 bytes with the delay first. The reply decoded in
  // GetDefaultTestSettings has the duration first, so the two layouts cannot share code.
  p.push_back(static_cast<uint8_t>(c.Int("delay")));
  PutLe(p, static_cast<uint64_t>(c.Int("duration")), 2);
  p.push_back(static_cast<uint8_t>(c.Int("channel")));
  const Bytes name = paddedText(c.Text("name"), kTestNameField);
  p.insert(p.end(), name.begin(), name.end());
  return write(d, c.deviceId, 0x66, p);
}
Result PerformFactoryReset(zc::DeviceManager& d, utils::Command c) { return write(d, c.deviceId, 0x67, {}); }
Result DisableTamper(zc::DeviceManager& d, utils::Command c) { return write(d, c.deviceId, 0x68, {}); }
Result SetTheme(zc::DeviceManager& d, utils::Command c) {
  return write(d, c.deviceId, 0x6A, {static_cast<uint8_t>(c.Int("theme"))});
}

// ----- readers -----

Result SendHandshake(zc::DeviceManager& d, utils::Command c) {
  // Just 1 and 2 are known states. Other values, and errors from the read itself, end as
  // kNoAnswer, so a failed send cannot be told apart here.
  const Result r = ReadByteValue(d, c.deviceId, 0x00);
  if (const auto* state = std::get_if<int64_t>(&r)) {
    if (*state == 1) return std::string("MainFirmware");
    if (*state == 2) return std::string("Bootloader");
  }
  return Error{kNoAnswer};
}

Result GetFwVersion(zc::DeviceManager& d, utils::Command c) {
  return readAndDecode(d, c.deviceId, 0x01, 4, [](std::span<const uint8_t> p) -> Result {
    return FwVersion{p[1], p[2], p[3]};
  });
}

Result GetUuid(zc::DeviceManager& d, utils::Command c) {
  return readAndDecode(d, c.deviceId, 0x02, 13, [](std::span<const uint8_t> p) -> Result {
    Identifier id{};
    // The minimum of 13 covers byte 0 and twelve more, so Identifier cannot grow past twelve bytes
    // unless the minimum is raised with it.
    std::memcpy(id.data(), p.data() + 1, id.size());
    return id;
  });
}

Result GetName(zc::DeviceManager& d, utils::Command c) {
  // A minimum of 1 lets a reply without any text through as an empty name instead of an error.
  return readAndDecode(d, c.deviceId, 0x45, 1,
                       [](std::span<const uint8_t> p) -> Result { return ReadText(p, 1, kNameField); });
}

Result GetLanguage(zc::DeviceManager& d, utils::Command c) { return ReadByteValue(d, c.deviceId, 0x46); }
Result GetBrightness(zc::DeviceManager& d, utils::Command c) { return ReadByteValue(d, c.deviceId, 0x47); }
Result GetNumberOfTests(zc::DeviceManager& d, utils::Command c) { return ReadByteValue(d, c.deviceId, 0x48); }

Result GetCalibrationDates(zc::DeviceManager& d, utils::Command c) {
  return readAndDecode(d, c.deviceId, 0x49, 17, [](std::span<const uint8_t> p) -> Result {
    return CalibrationDates{static_cast<int64_t>(GetLe(p, 1, 8)), static_cast<int64_t>(GetLe(p, 9, 8))};
  });
}

Result GetSdCardSize(zc::DeviceManager& d, utils::Command c) {
  return readAndDecode(d, c.deviceId, 0x4A, 3, [](std::span<const uint8_t> p) -> Result {
    return static_cast<int64_t>(GetLe(p, 1, 2));
  });
}

Result GetSdCardUsed(zc::DeviceManager& d, utils::Command c) {
  return readAndDecode(d, c.deviceId, 0x4B, 3, [](std::span<const uint8_t> p) -> Result {
    return static_cast<int64_t>(GetLe(p, 1, 2));
  });
}

Result GetDefaultTestSettings(zc::DeviceManager& d, utils::Command c) {
  // The minimum of 5 covers the numbers only. The name starts at byte 5 and may be short or
  // absent, which gives a shorter or empty text.
  return readAndDecode(d, c.deviceId, 0x4C, 5, [](std::span<const uint8_t> p) -> Result {
    DefaultTestSettings s;
    s.duration = static_cast<uint16_t>(GetLe(p, 1, 2));
    s.delay = p[3];
    s.channel = p[4];
    s.name = ReadText(p, 5, kTestNameField);
    return s;
  });
}

Result RequestTestInfo(zc::DeviceManager& d, utils::Command c) {
  const Bytes request = {static_cast<uint8_t>(c.Int("testNumber"))};
  // Byte 0 and the fixed fields make 1 + 8 + 4 + 2 = 15 bytes; the name follows and may be
  // missing.
  return readAndDecode(
      d, c.deviceId, 0x4D, 15,
      [](std::span<const uint8_t> p) -> Result {
        TestInfo t;
        t.startTimestamp = static_cast<int64_t>(GetLe(p, 1, 8));
        t.id = static_cast<uint32_t>(GetLe(p, 9, 4));
        t.duration = static_cast<uint16_t>(GetLe(p, 13, 2));
        t.name = ReadText(p, 15, kTestNameField);
        return t;
      },
      request);
}

Result GetScreenTime(zc::DeviceManager& d, utils::Command c) { return ReadByteValue(d, c.deviceId, 0x56); }
Result GetInactivityTime(zc::DeviceManager& d, utils::Command c) {
  return ReadByteValue(d, c.deviceId, 0x58);
}

Result GetPassword(zc::DeviceManager& d, utils::Command c) {
  return readAndDecode(d, c.deviceId, 0x5A, 3, [](std::span<const uint8_t> p) -> Result {
    return static_cast<int64_t>(GetLe(p, 1, 2));
  });
}

Result GetDateTime(zc::DeviceManager& d, utils::Command c) {
  return readAndDecode(d, c.deviceId, 0x5D, 7, [](std::span<const uint8_t> p) -> Result {
    return DateTime{p[1], p[2], p[3], p[4], p[5], p[6]};
  });
}

Result GetSerialNumber(zc::DeviceManager& d, utils::Command c) {
  // Any reply that echoes the command answers; only an exact 13-byte payload carries a serial.
  return readAndDecode(d, c.deviceId, 0x5F, 1, [](std::span<const uint8_t> p) -> Result {
    // "N/A" is returned as an ordinary text value, not as an Error, so a caller that tests only
    // for errors will take it for a serial.
    if (p.size() != 13) return std::string("N/A");
    return ReadText(p, 1, kSerialField);
  });
}

Result GetRawRecordingSettings(zc::DeviceManager& d, utils::Command c) {
  return readAndDecode(d, c.deviceId, 0x63, 5, [](std::span<const uint8_t> p) -> Result {
    // Any nonzero byte counts as true for the last setting, though the setter sends only 0 or 1.
    return RawRecordingSettings{p[1], p[2], p[3], p[4] != 0};
  });
}

Result GetTamper(zc::DeviceManager& d, utils::Command c) { return ReadByteValue(d, c.deviceId, 0x69); }
Result GetTheme(zc::DeviceManager& d, utils::Command c) { return ReadByteValue(d, c.deviceId, 0x6B); }

}  // namespace kavel3
