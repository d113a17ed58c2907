// The full-read map into the instrument model, and the three raw-reading rules.
#include <gtest/gtest.h>

#include <QDateTime>

#include "device_link_app/adapters/kavel_usb_adapter.h"
#include "device_link_app/adapters/usb_adapter.h"
#include "quorvel_async/virtual_scheduler.h"

namespace {

using Json = nlohmann::ordered_json;

// The adapters take the present from the installed scheduler. Nothing here advances it, so results
// that depend on the present can be compared exactly. The scope refers to the scheduler and must
// be declared after it.
class AdaptersTest : public ::testing::Test {
 protected:
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance scope{scheduler};
};

// The rows show where the line lies: four x's in a row make "12345xxxx678" a placeholder, while
// the three in "12xxx3" leave it a real number. A missing value counts as a placeholder too.
TEST_F(AdaptersTest, SerialNumberPlaceholdersBecomeNotAvailable) {
  const std::vector<std::pair<std::optional<QString>, QString>> cases = {
      {std::nullopt, "N/A"},   {"N/A", "N/A"},       {"xxxxxxxxxxxx", "N/A"},
      {"12345xxxx678", "N/A"}, {"ABC123", "ABC123"}, {"12xxx3", "12xxx3"}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(UsbAdapter::getSerialNumberFromString(in), out) << out.toStdString();
}

// The fallback replaces the version as a whole: major 2 and minor 1 without a patch give 1.0.0,
// not 2.1.0.
TEST_F(AdaptersTest, FirmwareVersionNeedsAllThreeParts) {
  const Json partial = {{"major", 2}, {"minor", 1}};
  EXPECT_EQ(UsbAdapter::getFwVersionFromMap(&partial).getVersion(), "1.0.0");
  // A null part counts the same as a missing one.
  const Json withNull = {{"major", 2}, {"minor", 1}, {"patch", nullptr}};
  EXPECT_EQ(UsbAdapter::getFwVersionFromMap(&withNull).getVersion(), "1.0.0");
  const Json full = {{"major", 3}, {"minor", 10}, {"patch", 2}};
  EXPECT_EQ(UsbAdapter::getFwVersionFromMap(&full).getVersion(), "3.10.2");
  EXPECT_EQ(UsbAdapter::getFwVersionFromMap(nullptr).getVersion(), "1.0.0");
}

TEST_F(AdaptersTest, DeviceClockIsLocalTimeAndFallsBackToAYearAgo) {
  // The instrument sends two digits for the year, counted from 2000, so 24 means 2024.
  const Json clock = {{"year", 24}, {"month", 3}, {"day", 5}, {"hour", 14}, {"minute", 7}, {"seconds", 9}};
  EXPECT_EQ(UsbAdapter::getDeviceDateTimestampFromMap(&clock),
            QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch());
  Json thisYear = clock;
  // Year 0 is taken as the scheduler's current year and not as 2000.
  thisYear["year"] = 0;
  const int year = QDateTime::fromMSecsSinceEpoch(scheduler.nowMs()).date().year();
  EXPECT_EQ(UsbAdapter::getDeviceDateTimestampFromMap(&thisYear),
            QDateTime(QDate(year, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch());
  const Json onlyRetrieved = {{"retrievedAt", 5}};
  // The time of reading alone is no clock. The fallback lies 365 days back: 365 * 86400 * 1000 =
  // 31536000000 ms.
  EXPECT_EQ(UsbAdapter::getDeviceDateTimestampFromMap(&onlyRetrieved), scheduler.nowMs() - 31536000000LL);
}

// Two reads go into the same model, and what the second one lacks has to survive from the first.
TEST_F(AdaptersTest, FullReadMapFillsTheModelAndKeepsWhatIsAbsent) {
  KavelModel kavel;
  // These values are set beforehand so that a field left alone can be told from one that was
  // overwritten.
  kavel.info.password = "4321";
  kavel.info.nextCalibrationAt = 777;
  kavel.testConfig.recordTriggerLevel = 95;
  kavel.testConfig.isRecordEnabled = true;
  const Json map = {
      {"uuid", "30002B00"},
      {"name", "ROOM"},
      {"password", nullptr},  // what a failed PIN read leaves
      {"languageByte", 2},
      {"brightness", 40},
      {"isDarkTheme", true},
      {"screenTimeout", 30},
      {"inactivityTimeout", nullptr},
      {"calibrationInfo", {{"last", 1600000000000}}},
      {"storageInfo", {{"total", 16384}, {"used", 1000}}},
      {"deviceDateTime", {{"retrievedAt", 123456}}},
      {"serialNumber", "KV1"},
      {"rawRecordingSettings", Json::object()},
      {"testSettings", {{"name", "LINE \xC5\x81"}, {"duration", 60}, {"channel", 2}}},
      {"numberOfTests", 1},
      {"tests",
       Json::array({{{"id", 7}, {"name", "LINE 3"}, {"duration", 3600}, {"startTimestamp", 1700000000000}}})},
  };
  KavelUsbAdapter::fromUsbConnectedDevice(map, kavel);
  EXPECT_EQ(kavel.id, "30002B00");
  EXPECT_EQ(kavel.name, "ROOM");
  EXPECT_EQ(kavel.info.password, "4321");
  EXPECT_EQ(kavel.info.language, LanguageEnum::spanish);
  EXPECT_EQ(kavel.info.brightness, 40);
  EXPECT_TRUE(kavel.info.isDarkTheme);
  EXPECT_EQ(kavel.info.displayTimeout, 30);
  EXPECT_EQ(kavel.info.inactivityTimeout, 1);
  EXPECT_EQ(kavel.info.lastCalibrationAt, 1600000000000);
  // calibrationInfo brought only the last date, so the next one keeps its earlier value.
  EXPECT_EQ(kavel.info.nextCalibrationAt, 777);
  // Free space is worked out from the two figures: 16384 - 1000 = 15384.
  EXPECT_EQ(kavel.info.freeStorage, 15384);
  EXPECT_EQ(kavel.retrievedAt, 123456);
  // deviceDateTime held only retrievedAt, so the clock falls back to a year ago.
  EXPECT_EQ(kavel.deviceTimeAt, scheduler.nowMs() - 31536000000LL);
  EXPECT_EQ(kavel.serialNumber, "KV1");
  // An empty settings object switches recording off, yet the trigger level keeps its 95.
  EXPECT_FALSE(kavel.testConfig.isRecordEnabled);
  EXPECT_EQ(kavel.testConfig.recordTriggerLevel, 95);
  // One byte per character: the Latin capital L with stroke (321) keeps its low byte, 65.
  EXPECT_EQ(kavel.testConfig.name, "LINE A");
  EXPECT_EQ(kavel.testConfig.enabledChannel, ActiveChannelEnum::micAndMire);
  ASSERT_EQ(kavel.tests.size(), 1u);
  // The identifier is put together from the instrument's id, the test's id and a last part that is
  // 0 here.
  EXPECT_EQ(kavel.tests[0].id, "30002B00:7:0");
  // The duration arrives in seconds: 3600 make one hour.
  EXPECT_EQ(kavel.tests[0].duration, std::chrono::hours(1));
  EXPECT_EQ(kavel.tests[0].createdAt, 1700000000000);
  EXPECT_EQ(kavel.tests[0].deviceType, DeviceTypeEnum::kavel);
  EXPECT_FALSE(kavel.tests[0].isSavedLocal);

  // A second read in which the identifier, firmware, clock, serial number, PIN and tests failed keeps them.
  const Json failed = {{"uuid", nullptr},     {"fwVersion", nullptr},      {"name", "ROOM 2"},
                       {"password", nullptr}, {"deviceDateTime", nullptr}, {"serialNumber", nullptr},
                       {"tests", nullptr},    {"brightness", 55}};
  // The first map had no firmware, so a version is set by hand. It differs from the fallback
  // 1.0.0, which would show if the null replaced it.
  kavel.version = VersionModel{.major = 3, .minor = 1, .patch = 0};
  const std::int64_t deviceTimeAt = kavel.deviceTimeAt;
  KavelUsbAdapter::fromUsbConnectedDevice(failed, kavel);
  EXPECT_EQ(kavel.name, "ROOM 2");
  EXPECT_EQ(kavel.info.brightness, 55);
  EXPECT_EQ(kavel.id, "30002B00");
  EXPECT_EQ(kavel.version.getVersion(), "3.1.0");
  EXPECT_EQ(kavel.info.password, "4321");
  EXPECT_EQ(kavel.deviceTimeAt, deviceTimeAt);
  EXPECT_EQ(kavel.retrievedAt, 123456);
  EXPECT_EQ(kavel.serialNumber, "KV1");
  // Null tests mean a failed read, not an instrument without tests, so the list is not emptied.
  EXPECT_EQ(kavel.tests.size(), 1u);
}

}  // namespace
