/*
 * Implements the instrument interface by turning each call into a named method with an argument
 * map and sending it over the channel. arguments() builds the map, starting from the id, and the
 * reply is then checked for its type and converted to the declared result. Calls without a result
 * wait for the reply and drop its value, so only an exception tells of a failure. The class holds
 * no data of its own; everything a call needs is in its arguments.
 */
#pragma once

#include <initializer_list>
#include <utility>

#include "plugin_embedding/encodable_value.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"

// The instrument's platform interface over the channel "quorvel_usb". Each call sends a map with "id"
// and the method's further keys.
class KavelUsbMethodChannel : public KavelUsbPlatFormInterface {
 public:
  // Reads that need only the id are mostly generated by one macro in platform_interfaces.cpp, so a
  // new one takes a line there besides its declarations.
  Maybe<QString> kavel3SendHandshake(QString id) override;
  Maybe<std::vector<std::uint8_t>> kavel3GetUuid(QString id) override;
  Maybe<QString> kavel3GetName(QString id) override;
  // Written out by hand, like the calibration dates, because its reply is checked more strictly
  // than that of the other map reads.
  Maybe<Json> kavel3GetFwVersion(QString id) override;
  Maybe<std::int64_t> kavel3GetPassword(QString id) override;
  Maybe<std::int64_t> kavel3GetLanguage(QString id) override;
  Maybe<std::int64_t> kavel3GetBrightness(QString id) override;
  Maybe<std::int64_t> kavel3GetTheme(QString id) override;
  Maybe<std::int64_t> kavel3GetInactivityTime(QString id) override;
  Maybe<std::int64_t> kavel3GetScreenTime(QString id) override;
  Maybe<Json> kavel3GetCalibrationDates(QString id) override;
  Maybe<std::int64_t> kavel3GetSdCardUsed(QString id) override;
  Maybe<std::int64_t> kavel3GetSdCardSize(QString id) override;
  Maybe<Json> kavel3GetDateTime(QString id) override;
  Maybe<QString> kavel3GetSerialNumber(QString id) override;
  Maybe<Json> kavel3GetRawRecordingSettings(QString id) override;
  Maybe<Json> kavel3GetDefaultTestSettings(QString id) override;
  Maybe<std::int64_t> kavel3GetNumberOfTests(QString id) override;
  // The one read with an argument besides the id, so the macro does not fit it.
  Maybe<Json> kavel3RequestTestInfo(QString id, std::int64_t testNumber) override;
  Maybe<std::int64_t> kavel3GetTamper(QString id) override;
  Maybe<Json> kavel3GetTaskStatus(QString id) override;
  QCoro::Task<void> kavel3DownloadTest(QString id, std::int64_t testId, QString path) override;
  QCoro::Task<void> kavel3CancelDownload(QString id) override;
  QCoro::Task<void> kavel3DeleteTest(QString id, std::int64_t testId) override;
  // Both paths are always sent, an empty one included.
  QCoro::Task<void> kavel3UpdateFW(QString id, QString binaryPath, QString touchBinaryPath) override;
  QCoro::Task<void> kavel3SetName(QString id, QString name) override;
  QCoro::Task<void> kavel3SetLanguage(QString id, std::int64_t language) override;
  QCoro::Task<void> kavel3SetBrightness(QString id, std::int64_t brightness) override;
  QCoro::Task<void> kavel3SetTheme(QString id, std::int64_t theme) override;
  QCoro::Task<void> kavel3SetScreenTime(QString id, std::int64_t screenTime) override;
  QCoro::Task<void> kavel3SetInactivityTime(QString id, std::int64_t inactivityTime) override;
  QCoro::Task<void> kavel3SetPassword(QString id, std::int64_t password) override;
  QCoro::Task<void> kavel3SetDateTime(QString id, std::int64_t hour, std::int64_t minute,
                                      std::int64_t seconds, std::int64_t day, std::int64_t month,
                                      std::int64_t year) override;
  // enabled goes out as a channel boolean, the other three as integers.
  QCoro::Task<void> kavel3SetRawRecordingSettings(QString id, bool enabled, std::int64_t frequencyWeight,
                                                  std::int64_t timeWeight, std::int64_t threshold) override;
  // The name is sent as given; cutting and upper case are done beforehand by setTestSettings().
  QCoro::Task<void> kavel3SetDefaultTestSettings(QString id, QString name, std::int64_t duration,
                                                 std::int64_t delay, std::int64_t channel) override;

  using Args = std::vector<std::pair<const char*, plugin_embedding::EncodableValue>>;
  // The argument map of an instrument call: "id" and the further keys.
  static plugin_embedding::EncodableValue arguments(const QString& id, const Args& more = {});
};
