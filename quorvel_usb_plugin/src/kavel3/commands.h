/*
 * Declares the commands for the Kavel3 instrument and the byte and text helpers they are built on.
 * The commands share one signature, so a single function pointer type fits them all: they take the
 * device manager by reference and a utils::Command with the device id and named arguments. Each
 * returns a Result holding either a value or an Error.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kavel3/result.h"
#include "utils/command.h"

namespace zc {
// A forward declaration is enough, as only references to it appear here.
class DeviceManager;
}

namespace kavel3 {

// Little-endian integers of `width` bytes, as the instrument's fields hold them.
void PutLe(std::vector<uint8_t>& out, uint64_t value, int width);
// Does no bounds check: the caller has to make sure that `offset` + `width` lies within `p`.
uint64_t GetLe(std::span<const uint8_t> p, size_t offset, int width);
// Text of a field: from `offset` up to the first zero byte, at most `width` bytes, never past the
// payload's end.
std::string ReadText(std::span<const uint8_t> payload, size_t offset, size_t width);
// The first `width` bytes of `text`, not splitting a UTF-8 sequence.
std::string CutToField(const std::string& text, size_t width);

Result ReadByteValue(zc::DeviceManager& devices, const std::string& id, uint8_t code);

// The writers return std::monostate once the command is sent and wait for no reply. Numbers too
// large for their field are cut, not rejected.
Result SetName(zc::DeviceManager&, utils::Command);
Result SetLanguage(zc::DeviceManager&, utils::Command);
Result SetBrightness(zc::DeviceManager&, utils::Command);
Result SetScreenTime(zc::DeviceManager&, utils::Command);
Result SetInactivityTime(zc::DeviceManager&, utils::Command);
Result SetPassword(zc::DeviceManager&, utils::Command);
Result SetCalibrationDates(zc::DeviceManager&, utils::Command);
Result SetDateTime(zc::DeviceManager&, utils::Command);
Result SetSerialNumber(zc::DeviceManager&, utils::Command);
Result SetRawRecordingSettings(zc::DeviceManager&, utils::Command);
Result DeleteTest(zc::DeviceManager&, utils::Command);
Result DeleteAllTests(zc::DeviceManager&, utils::Command);
Result SetDefaultTestSettings(zc::DeviceManager&, utils::Command);
Result PerformFactoryReset(zc::DeviceManager&, utils::Command);
Result DisableTamper(zc::DeviceManager&, utils::Command);
Result SetTheme(zc::DeviceManager&, utils::Command);

// The readers give kUnableToSend when the command cannot be sent and kNoAnswer when the reply is
// missing or too short; SendHandshake gives kNoAnswer for both.
Result SendHandshake(zc::DeviceManager&, utils::Command);
Result GetFwVersion(zc::DeviceManager&, utils::Command);
Result GetUuid(zc::DeviceManager&, utils::Command);
Result GetName(zc::DeviceManager&, utils::Command);
Result GetLanguage(zc::DeviceManager&, utils::Command);
Result GetBrightness(zc::DeviceManager&, utils::Command);
Result GetNumberOfTests(zc::DeviceManager&, utils::Command);
Result GetCalibrationDates(zc::DeviceManager&, utils::Command);
Result GetSdCardSize(zc::DeviceManager&, utils::Command);
Result GetSdCardUsed(zc::DeviceManager&, utils::Command);
Result GetDefaultTestSettings(zc::DeviceManager&, utils::Command);
// Picks the test by "testNumber", sent as one byte, while DeleteTest takes the four-byte "testId".
Result RequestTestInfo(zc::DeviceManager&, utils::Command);
Result GetScreenTime(zc::DeviceManager&, utils::Command);
Result GetInactivityTime(zc::DeviceManager&, utils::Command);
Result GetPassword(zc::DeviceManager&, utils::Command);
Result GetDateTime(zc::DeviceManager&, utils::Command);
Result GetSerialNumber(zc::DeviceManager&, utils::Command);
Result GetRawRecordingSettings(zc::DeviceManager&, utils::Command);
Result GetTamper(zc::DeviceManager&, utils::Command);
Result GetTheme(zc::DeviceManager&, utils::Command);

}  // namespace kavel3
