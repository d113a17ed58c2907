/*
 * Declares the calls the program can make to one instrument, each an asynchronous task addressed
 * by the instrument's id. Callers reach the current implementation through instance(), and
 * setInstance() swaps it for another, which affects later lookups only. Values pass through as
 * given: limits, encodings and retries belong to the callers, such as the setters decorator. Reads
 * separate a null reply from a failure, while calls returning a plain task report nothing but
 * success or an exception.
 */
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quorvel_usb/core/helpers/conversion_helper.h"

// Platform interface of the third-generation instrument: one wrapper per plugin method the program uses.
// Reads give an empty optional for a null reply; every failed call throws (error reply, not implemented,
// a reply of the wrong type).
class KavelUsbPlatFormInterface {
 public:
  using Json = quorvel_usb::Json;
  template <typename T>
  using Maybe = QCoro::Task<std::optional<T>>;

  virtual ~KavelUsbPlatFormInterface();

  virtual Maybe<QString> kavel3SendHandshake(QString id) = 0;
  virtual Maybe<std::vector<std::uint8_t>> kavel3GetUuid(QString id) = 0;
  virtual Maybe<QString> kavel3GetName(QString id) = 0;
  // In KavelUsbMethodChannel this reply must be a map with integer values only; any other value in
  // it throws zorp::TypeError.
  virtual Maybe<Json> kavel3GetFwVersion(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetPassword(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetLanguage(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetBrightness(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetTheme(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetInactivityTime(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetScreenTime(QString id) = 0;
  // Held to the same integers-only rule as the firmware version.
  virtual Maybe<Json> kavel3GetCalibrationDates(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetSdCardUsed(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetSdCardSize(QString id) = 0;
  virtual Maybe<Json> kavel3GetDateTime(QString id) = 0;
  virtual Maybe<QString> kavel3GetSerialNumber(QString id) = 0;
  virtual Maybe<Json> kavel3GetRawRecordingSettings(QString id) = 0;
  virtual Maybe<Json> kavel3GetDefaultTestSettings(QString id) = 0;
  virtual Maybe<std::int64_t> kavel3GetNumberOfTests(QString id) = 0;
  // Takes a testNumber, sent under that key, whereas download and deletion send a testId.
  virtual Maybe<Json> kavel3RequestTestInfo(QString id, std::int64_t testNumber) = 0;
  virtual Maybe<std::int64_t> kavel3GetTamper(QString id) = 0;
  virtual Maybe<Json> kavel3GetTaskStatus(QString id) = 0;
  virtual QCoro::Task<void> kavel3DownloadTest(QString id, std::int64_t testId, QString path) = 0;
  virtual QCoro::Task<void> kavel3CancelDownload(QString id) = 0;
  virtual QCoro::Task<void> kavel3DeleteTest(QString id, std::int64_t testId) = 0;
  virtual QCoro::Task<void> kavel3UpdateFW(QString id, QString binaryPath, QString touchBinaryPath) = 0;
  virtual QCoro::Task<void> kavel3SetName(QString id, QString name) = 0;
  virtual QCoro::Task<void> kavel3SetLanguage(QString id, std::int64_t language) = 0;
  // The range 0..100 is kept by the setters decorator, not here.
  virtual QCoro::Task<void> kavel3SetBrightness(QString id, std::int64_t brightness) = 0;
  virtual QCoro::Task<void> kavel3SetTheme(QString id, std::int64_t theme) = 0;
  virtual QCoro::Task<void> kavel3SetScreenTime(QString id, std::int64_t screenTime) = 0;
  virtual QCoro::Task<void> kavel3SetInactivityTime(QString id, std::int64_t inactivityTime) = 0;
  // The PIN travels as a number, so its leading zeros are not part of it.
  virtual QCoro::Task<void> kavel3SetPassword(QString id, std::int64_t password) = 0;
  // Time comes before date and day before month; the six integers share one type, so the compiler
  // will not notice a swap. The setters decorator passes the year less 2000, as 23 for 2023.
  virtual QCoro::Task<void> kavel3SetDateTime(QString id, std::int64_t hour, std::int64_t minute,
                                              std::int64_t seconds, std::int64_t day, std::int64_t month,
                                              std::int64_t year) = 0;
  virtual QCoro::Task<void> kavel3SetRawRecordingSettings(QString id, bool enabled,
                                                          std::int64_t frequencyWeight,
                                                          std::int64_t timeWeight,
                                                          std::int64_t threshold) = 0;
  virtual QCoro::Task<void> kavel3SetDefaultTestSettings(QString id, QString name, std::int64_t duration,
                                                         std::int64_t delay, std::int64_t channel) = 0;

  // Until one is set, a KavelUsbMethodChannel made on first use.
  static KavelUsbPlatFormInterface& instance();
  // Takes a share in the new instance and drops the share in the old one, so a reference got
  // earlier from instance() may dangle. A null pointer makes the next instance() build the default
  // again.
  static void setInstance(std::shared_ptr<KavelUsbPlatFormInterface> instance);
};
