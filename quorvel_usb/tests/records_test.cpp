/*
 * Checks the small value types of the USB library: how enums are read from text, which JSON a
 * record accepts and writes, and what a new task starts with. The cases share no state and call
 * the types directly, without a fake channel. Failed lookups come in two kinds: device and
 * callback types fall back to a fixed value, while handshake text and bad record fields throw.
 * Only the task case depends on time, so it installs its own virtual scheduler.
 */
#include <gtest/gtest.h>

#include "fake_usb_channel.h"
#include "quorvel_usb/core/helpers/conversion_helper.h"
#include "quorvel_usb/core/helpers/error_helper.h"
#include "quorvel_usb/domain/enums/usb_callback_type_enum.h"
#include "quorvel_usb/domain/enums/usb_device_type_enum.h"
#include "quorvel_usb/domain/enums/usb_handshake_enum.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"
#include "quorvel_usb/domain/models/usb_task_model.h"

using quorvel_usb::Json;

namespace {

// Keeps the keys in iteration order, so comparing the result with a vector checks the order too.
// The expected lists below are not alphabetical, so they match only if Json does not sort its
// keys.
std::vector<std::string> keys(const Json& json) {
  std::vector<std::string> out;
  for (const auto& [k, v] : json.items()) {
    out.push_back(k);
  }
  return out;
}

}  // namespace

TEST(UsbRecords, DeviceTypeFromIdentifier) {
  // The part before the colon has to match a known name exactly, including case. The colon itself
  // is optional, so "KAVEL" is accepted, but a longer name ("KAVELX:1") or an empty one (":KAVEL")
  // gives unknown.
  const std::vector<std::pair<QString, UsbDeviceTypeEnum>> cases = {
      {"KAVEL:0042", UsbDeviceTypeEnum::kavel},   {"KAVEL", UsbDeviceTypeEnum::kavel},
      {"kavel:0042", UsbDeviceTypeEnum::unknown}, {"", UsbDeviceTypeEnum::unknown},
      {"FENDRA:1", UsbDeviceTypeEnum::fendra},    {"KAVELX:1", UsbDeviceTypeEnum::unknown},
      {":KAVEL", UsbDeviceTypeEnum::unknown},
  };
  for (const auto& [id, type] : cases) {
    EXPECT_EQ(UsbDeviceTypeEnum::fromUsbId(id), type) << id.toStdString();
  }
  EXPECT_EQ(UsbDeviceTypeEnum(UsbDeviceTypeEnum::unknown).byte(), 255);
  EXPECT_EQ(UsbDeviceTypeEnum(UsbDeviceTypeEnum::dunmarl).byte(), 3);
}

TEST(UsbRecords, CallbackTypesAndHandshakeValues) {
  // These names are the ones CallbackNotifier sends, so a change to one has to be made on both
  // sides. Matching is case-sensitive, and a name that does not match gives invalid instead of
  // throwing.
  EXPECT_EQ(UsbCallbackTypeEnum::fromIdentifier("downloadFinishedCallback"),
            UsbCallbackTypeEnum::downloadFinished);
  EXPECT_EQ(UsbCallbackTypeEnum::fromIdentifier("updateErrorCallback"), UsbCallbackTypeEnum::updateError);
  EXPECT_EQ(UsbCallbackTypeEnum::fromIdentifier("DownloadFinishedCallback"), UsbCallbackTypeEnum::invalid);
  EXPECT_EQ(UsbCallbackTypeEnum::fromIdentifier(""), UsbCallbackTypeEnum::invalid);
  // A callback name carries two facts, the kind of task and how it ended: downloadError stands for
  // a downloadingTest task that failed.
  EXPECT_EQ(UsbCallbackTypeEnum(UsbCallbackTypeEnum::downloadError).taskType(),
            UsbTaskTypeEnum::downloadingTest);
  EXPECT_EQ(UsbCallbackTypeEnum(UsbCallbackTypeEnum::downloadError).status(), UsbStatusEnum::failed);
  EXPECT_EQ(UsbCallbackTypeEnum(UsbCallbackTypeEnum::updateFinished).taskType(),
            UsbTaskTypeEnum::updatingFirmware);
  EXPECT_EQ(UsbCallbackTypeEnum(UsbCallbackTypeEnum::updateFinished).status(), UsbStatusEnum::completed);

  // The accepted texts are those SendHandshake returns. Unlike the lookups above there is no
  // fallback value, so a difference in case alone throws.
  EXPECT_EQ(UsbHandshakeEnum::fromValue("Bootloader"), UsbHandshakeEnum::bootloader);
  EXPECT_EQ(UsbHandshakeEnum::fromValue("MainFirmware"), UsbHandshakeEnum::mainFirmware);
  EXPECT_THROW(UsbHandshakeEnum::fromValue("mainfirmware"), std::exception);
}

TEST(UsbRecords, ConnectionRecordJson) {
  // lastSeenAt alone is enough for a record; the fields left out take the defaults checked here.
  Json minimal = {{"lastSeenAt", 17}};
  const UsbConnectedDeviceModel read = UsbConnectedDeviceModel::fromJson(minimal);
  EXPECT_EQ(read.name, "");
  EXPECT_EQ(read.status, UsbConnectionStatusEnum::initial);
  EXPECT_EQ(read.deviceType, UsbDeviceTypeEnum::unknown);
  EXPECT_FALSE(read.usbId.has_value());
  EXPECT_EQ(read.lastSeenAt, 17);

  // A missing optional key gets its default, but a key that is present with a bad value throws.
  // The rejected inputs are, in turn, no lastSeenAt, lastSeenAt as text, an unknown status and a
  // device type in the wrong case.
  EXPECT_THROW(UsbConnectedDeviceModel::fromJson(Json{{"name", "x"}}), std::exception);
  EXPECT_THROW(UsbConnectedDeviceModel::fromJson(Json{{"lastSeenAt", "17"}}), std::exception);
  EXPECT_THROW(UsbConnectedDeviceModel::fromJson(Json{{"lastSeenAt", 1}, {"status", "gone"}}),
               std::exception);
  EXPECT_THROW(UsbConnectedDeviceModel::fromJson(Json{{"lastSeenAt", 1}, {"deviceType", "Kavel"}}),
               std::exception);

  // lastSeenAt is not set here, so the round trip below compares it with what the record holds and
  // not with a fixed number.
  UsbConnectedDeviceModel record(UsbConnectedDeviceModelArgs{.usbId = "KAVEL:7",
                                                             .uuid = "0AFF",
                                                             .name = "ROOM",
                                                             .status = UsbConnectionStatusEnum::ready,
                                                             .deviceType = UsbDeviceTypeEnum::kavel});
  const Json written = record.toJson();
  EXPECT_EQ(keys(written),
            (std::vector<std::string>{"usbId", "uuid", "name", "status", "lastSeenAt", "deviceType"}));
  EXPECT_EQ(written["status"], "ready");
  EXPECT_EQ(written["deviceType"], "kavel");
  const UsbConnectedDeviceModel again = UsbConnectedDeviceModel::fromJson(written);
  EXPECT_EQ(again.usbId, record.usbId);
  EXPECT_EQ(again.uuid, record.uuid);
  EXPECT_EQ(again.status, record.status);
  EXPECT_EQ(again.lastSeenAt, record.lastSeenAt);
}

TEST(UsbRecords, TaskRecordAndHelpers) {
  // The scheduler has to be in place before the task is built, because the task takes its expiry
  // from that clock: 1000 + 10000 = 11000.
  quorvel::VirtualScheduler scheduler(1000);
  quorvel::ScopedSchedulerInstance scope(scheduler);
  UsbTaskModel task(UsbDeviceTypeEnum::kavel, UsbTaskTypeEnum::downloadingTest, "KAVEL:1");
  EXPECT_EQ(task.expireAt, 11000);
  EXPECT_EQ(task.totalSteps, 1);
  EXPECT_EQ(keys(task.toJson()),
            (std::vector<std::string>{"usbId", "step", "totalSteps", "expireAt", "status", "percentage",
                                      "type", "deviceType", "data"}));
  EXPECT_EQ(task.toJson()["type"], "downloadingTest");

  // Each byte becomes two uppercase hex digits with the leading zero kept, so three bytes give six
  // characters.
  EXPECT_EQ(quorvel_usb::ConversionHelper::getStringConcatenateFromByteList({0x0A, 0xFF, 0x00}), "0AFF00");
  EXPECT_EQ(quorvel_usb::ConversionHelper::getStringConcatenateFromByteList({}), "");

  const ResponseStatusModel failure = quorvel_usb::ErrorHelper::usbResponse();
  EXPECT_TRUE(failure.isFailed());
  EXPECT_EQ(failure.message, "Success");
  EXPECT_TRUE(failure.hasCode(ZorpExceptionCodesEnum::exceptionDefault));
}
