/*
 * Wraps a plain enum so that a code can be switched on like a number and still give its name and
 * status. An object holds only the value; the name and status are looked up from it on request.
 */
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "zorp_exception/enums/response_status_enum.h"

// The application's own result codes. Each carries a fixed status. The numbers are ordinal places only;
// nothing stores or sends them.
class AppResponseCodesEnum {
 public:
  // The numbers have gaps, such as 10 and 13, so a value must not be used as an array index.
  enum Value : std::uint8_t {
    appUpdateAvailable = 1,
    appSystemUnderMaintenance = 2,
    appNoInternetConnection = 3,
    appLanguageChange = 4,
    appConnectionRestored = 5,
    fileInvalidAppFolder = 6,
    fileInvalidFile = 7,
    fileInvalidFolder = 8,
    testNotFound = 9,
    testDeleted = 11,
    testFailedToLoad = 12,
    deviceNotAvailable = 14,
    deviceNotReadyToSendData = 15,
    deviceConnected = 16,
    deviceConnectedNeedFirmwareUpdate = 17,
    deviceConnectionRestored = 18,
    deviceDisconnected = 19,
    deviceHistoryMode = 20,
    accountSupportCreated = 25,
    reportGeneratedFile = 27,
    reportInvalidPathForFile = 28,
    httpFailedToDownload = 29,
  };
  // The number of enumerators, not the highest value, which is 29. It sizes the arrays and must
  // change with the list.
  static constexpr int kCount = 22;

  constexpr AppResponseCodesEnum(Value v) : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }     // NOLINT(google-explicit-constructor)

  static const std::array<AppResponseCodesEnum, kCount>& values();
  int number() const { return static_cast<int>(value_); }
  ResponseStatusEnum status() const;
  QString name() const;
  // "AppResponseCodesEnum.testDeleted"
  QString text() const;
  static std::optional<AppResponseCodesEnum> fromName(const QString& name);

 private:
  Value value_;
};
