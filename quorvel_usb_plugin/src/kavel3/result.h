#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kavel3 {

// A failure: one of the fixed texts below.
struct Error {
  std::string_view text;
};

inline constexpr std::string_view kUnableToSend = "Unable to send packet to device.";
inline constexpr std::string_view kNoAnswer = "No answer received from device.";
inline constexpr std::string_view kPathNotDirectory = "Path is not a directory.";
inline constexpr std::string_view kDownloadTaskRefused = "Failed to create download task.";
inline constexpr std::string_view kBinaryNotFile = "Binary path is not a regular file.";
inline constexpr std::string_view kTouchBinaryNotFile =
    "Touch binary path is not empty, but it's not a regular file.";
inline constexpr std::string_view kUpdateTaskRefused = "Failed to create update firmware task.";
inline constexpr std::string_view kNoTask = "No task running for this device.";
inline constexpr std::string_view kTaskEnded = "The task has already ended.";
inline constexpr std::string_view kDeviceBusy = "Device busy.";

// Why a task could not write its files, by the result codes the program shows for its own file
// failures; `none` for any other ending.
enum class FileFailure : uint8_t { none, diskFull, readOnly, fileMissing };

// The program's code name of a failure, empty for none.
inline std::string_view FileFailureCode(FileFailure failure) {
  switch (failure) {
    case FileFailure::diskFull:
      return "ioExceptionDiskFull";
    case FileFailure::readOnly:
      return "ioExceptionReadOnly";
    case FileFailure::fileMissing:
      return "ioExceptionFileMissing";
    case FileFailure::none:
      break;
  }
  return {};
}

// The failure a file call's errno stands for, grouped as the program groups its own file errors;
// none where the program has no code of its own.
inline FileFailure FileFailureOf(int osError) {
  switch (osError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileFailure::diskFull;
    case EROFS:
    case EACCES:
    case EPERM:
      return FileFailure::readOnly;
    case ENOENT:
    case ENOTDIR:
      return FileFailure::fileMissing;
    default:
      return FileFailure::none;
  }
}

struct FwVersion {
  uint8_t major = 0;
  uint8_t minor = 0;
  uint8_t patch = 0;
};

using Identifier = std::array<uint8_t, 12>;

struct CalibrationDates {
  int64_t last = 0;
  int64_t next = 0;
};

struct DefaultTestSettings {
  std::string name;
  uint16_t duration = 0;
  uint8_t delay = 0;
  uint8_t channel = 0;
};

struct TestInfo {
  int64_t startTimestamp = 0;
  uint32_t id = 0;
  uint16_t duration = 0;
  std::string name;
};

struct DateTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t seconds = 0;
  uint8_t day = 0;
  uint8_t month = 0;
  uint8_t year = 0;
};

struct RawRecordingSettings {
  uint8_t frequencyWeight = 0;
  uint8_t timeWeight = 0;
  uint8_t threshold = 0;
  bool enabled = false;
};

}  // namespace kavel3

// Progress of one task, as a copy (the live fields are atomics in the task manager).
struct TaskStatus {
  float percentage = 0.0f;
  bool canceled = false;
  bool finished = false;
  uint8_t type = 0;  // 0 test download, 1 firmware update
  uint8_t step = 1;
  uint8_t max_steps = 1;
};

namespace kavel3 {

using Result =
    std::variant<std::monostate, std::string, int64_t, Error, FwVersion, Identifier, CalibrationDates,
                 DefaultTestSettings, TestInfo, TaskStatus, DateTime, RawRecordingSettings>;

}  // namespace kavel3
