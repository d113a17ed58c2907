/*
 * Steps the connection service through finding, handshaking, reading, losing and regaining an
 * instrument, on a virtual clock with a scripted plugin. The fixture's fields are the plugin's
 * state: the scripts read them when a call is made, so a test changes behaviour midway by setting
 * a field and moving the clock on. The checks look at the service's live records, the number of
 * list publications and the times at which calls were made. Times count from the start of the
 * test, and a scripted reply adds 10 ms, hence values such as 2510 and 8520.
 */
#include <gtest/gtest.h>

#include "fake_usb_channel.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/services/quorvel_usb_comm_service.h"

using namespace quorvel_usb::test;

namespace {

class ConnectionStateMachineTest : public DeviceLinkTest {
 protected:
  // The service is first used at the end, once start is taken and the scripts are in place, so its
  // first calls find their answers.
  void SetUp() override {
    start = scheduler.nowMs();
    channel->on("ZorpCommListDevices", [this](const EncodableValue&) {
      if (listingFails) {
        return FakeReply::error("error_zorp_comm_list_devices", "");
      }
      EncodableList ids;
      for (const auto& id : plugged) {
        ids.push_back(EncodableValue(id));
      }
      return FakeReply::value(EncodableValue(ids));
    });
    channel->on("Kavel3SendHandshake", [this](const EncodableValue&) { return handshake; });
    channel->on("Kavel3GetUuid", [this](const EncodableValue&) {
      // Busy is tested first and so wins over uuidAnswers; a test that wants a plain failure must
      // clear it.
      if (uuidBusy) return FakeReply::io("Device busy.");
      return uuidAnswers ? FakeReply::value(EncodableValue(std::vector<uint8_t>{0xAB, 0x01}))
                         : FakeReply::io("No answer received from device.");
    });
    channel->on("Kavel3GetName", FakeReply::value("ROOM"));
    channel->on("Kavel3GetTaskStatus", FakeReply::value(map({{"step", 1}, {"max_steps", 4}})));
    subscription = QuorvelUsbCommService::instance().streamConnectedDevices().listen(
        [this](const QuorvelUsbCommService::ListPtr&) { ++published; });
  }

  // Moves the virtual clock to `ms` after the service started.
  void at(std::int64_t ms) { scheduler.advanceTo(start + ms); }

  // Hands out the service's own record, not a copy, so a test can set its status through the
  // pointer; an index past the end gives null.
  std::shared_ptr<UsbConnectedDeviceModel> record(std::size_t i) {
    auto list = QuorvelUsbCommService::instance().connectedDevices();
    return i < list->size() ? (*list)[i] : nullptr;
  }
  std::size_t recordCount() { return QuorvelUsbCommService::instance().connectedDevices()->size(); }

  std::vector<std::int64_t> callTimes(const QString& method, const std::string& id) {
    std::vector<std::int64_t> times;
    for (const auto& c : channel->callsOf(method)) {
      if (arg(c, "id") == EncodableValue(id)) {
        times.push_back(c.atMs - start);
      }
    }
    return times;
  }

  std::int64_t start = 0;
  std::vector<std::string> plugged{"KAVEL:1"};
  bool listingFails = false;
  bool uuidAnswers = true;
  bool uuidBusy = false;
  FakeReply handshake = FakeReply::value("MainFirmware");
  int published = 0;
  quorvel::Subscription subscription;
};

}  // namespace

TEST_F(ConnectionStateMachineTest, NewInstrumentIsHandshakenAt5sAndReadAt6s) {
  plugged = {"KAVEL:1", "FENDRA:2", "KAVEL:1"};
  // The listing reply arrives at 2510, so the stops at 2509 and 2511 lie 1 ms on either side of
  // it.
  at(2509);
  EXPECT_EQ(recordCount(), 0u);
  at(2511);
  // De-duplicated, first position kept.
  ASSERT_EQ(recordCount(), 2u);
  EXPECT_EQ(record(0)->usbId, "KAVEL:1");
  EXPECT_EQ(record(1)->usbId, "FENDRA:2");
  EXPECT_EQ(record(1)->deviceType, UsbDeviceTypeEnum::fendra);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::waitingHandShake);
  EXPECT_EQ(published, 0);

  // From the record at 2510 the handshake follows 5000 ms later, at 7510, and is answered at 7520.
  // Another 1000 ms lead to the identifier read at 8520, whose reply at 8530 starts the name read,
  // answered at 8540.
  at(8600);
  EXPECT_EQ(callTimes("Kavel3SendHandshake", "KAVEL:1"), (std::vector<std::int64_t>{7510}));
  EXPECT_EQ(callTimes("Kavel3GetUuid", "KAVEL:1"), (std::vector<std::int64_t>{8520}));
  EXPECT_EQ(callTimes("Kavel3GetName", "KAVEL:1"), (std::vector<std::int64_t>{8530}));
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::waitingData);
  EXPECT_EQ(record(0)->uuid, "AB01");
  EXPECT_EQ(record(0)->name, "ROOM");
  EXPECT_EQ(published, 1);

  // Other families: never a handshake nor a probe, initial for ever.
  at(60000);
  EXPECT_EQ(record(1)->status, UsbConnectionStatusEnum::initial);
  EXPECT_TRUE(callTimes("Kavel3SendHandshake", "FENDRA:2").empty());
  EXPECT_TRUE(callTimes("Kavel3GetUuid", "FENDRA:2").empty());
  EXPECT_EQ(recordCount(), 2u);
}

TEST_F(ConnectionStateMachineTest, BootloaderGetsItsIdentifierButNoName) {
  handshake = FakeReply::value("Bootloader");
  // By this time a main firmware would have been asked for its name, so the count of 0 below is
  // not just a matter of timing.
  at(8600);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::bootloader);
  EXPECT_EQ(record(0)->uuid, "AB01");
  EXPECT_EQ(record(0)->name, "");
  EXPECT_EQ(channel->count("Kavel3GetName"), 0);
  EXPECT_EQ(published, 1);
}

TEST_F(ConnectionStateMachineTest, FailedHandshakeGoesBackToInitialAndIsTriedAgainAfter5s) {
  handshake = FakeReply::io("No answer received from device.");
  // The tries start at 7510, 7520, 7530, 7540 and 7550, and the last fails at 7560. The 5000 ms
  // wait begins there, so the sixth handshake goes out at 12560, 1 ms after the check at 12559.
  at(7600);
  // Five tries of the handshake, then back to initial.
  EXPECT_EQ(callTimes("Kavel3SendHandshake", "KAVEL:1").size(), 5u);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::waitingHandShake);  // the next pass has started
  at(12559);
  EXPECT_EQ(callTimes("Kavel3SendHandshake", "KAVEL:1").size(), 5u);
  handshake = FakeReply::value("MainFirmware");
  at(14000);
  const auto times = callTimes("Kavel3SendHandshake", "KAVEL:1");
  ASSERT_EQ(times.size(), 6u);
  EXPECT_EQ(times[0], 7510);
  EXPECT_EQ(times[5], 12560);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::waitingData);
  EXPECT_EQ(published, 1);
  EXPECT_EQ(recordCount(), 1u);
}

TEST_F(ConnectionStateMachineTest, FailedProbeMarksDisconnectedOnceAndTheRecordStaysUntilListedAgain) {
  at(8600);
  record(0)->status = UsbConnectionStatusEnum::ready;  // as the USB controller does after a full read
  const int before = published;
  scheduler.runPending();
  const std::size_t probesSoFar = callTimes("Kavel3GetUuid", "KAVEL:1").size();

  uuidAnswers = false;
  // The listing must drop the instrument as well, since a listed one would be taken back to
  // initial.
  plugged = {};
  at(12100);  // the liveness tick at 9 s probed: five failed tries
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::disconnected);
  EXPECT_EQ(published, before + 1);
  EXPECT_EQ(callTimes("Kavel3GetUuid", "KAVEL:1").size(), probesSoFar + 5);

  // Disconnected records are not probed; without a listing it stays so.
  at(30000);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::disconnected);
  EXPECT_EQ(callTimes("Kavel3GetUuid", "KAVEL:1").size(), probesSoFar + 5);
  EXPECT_EQ(published, before + 1);

  // Listed again: back to initial and through a new connection step.
  plugged = {"KAVEL:1"};
  uuidAnswers = true;
  // Ten seconds leave room for a new listing followed by the 5 s and 1 s waits.
  at(40000);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::waitingData);
  EXPECT_EQ(recordCount(), 1u);
}

TEST_F(ConnectionStateMachineTest, AnInstrumentWithARunningTaskIsNotProbed) {
  at(8600);
  record(0)->status = UsbConnectionStatusEnum::ready;
  run(UsbTaskController::instance().add("KAVEL:1", UsbTaskTypeEnum::downloadingTest));
  const std::size_t probes = callTimes("Kavel3GetUuid", "KAVEL:1").size();
  // A probe would now fail and disconnect the record, so the ready status below also shows that
  // none ran.
  uuidAnswers = false;
  at(20000);
  EXPECT_EQ(callTimes("Kavel3GetUuid", "KAVEL:1").size(), probes);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::ready);
}

TEST_F(ConnectionStateMachineTest, ABusyAnswerIsAnInstrumentThatIsThere) {
  // The plugin says busy while a task it accepted runs, before the program's queue holds the task.
  at(8600);
  record(0)->status = UsbConnectionStatusEnum::ready;
  scheduler.runPending();
  const int before = published;
  const std::size_t probes = callTimes("Kavel3GetUuid", "KAVEL:1").size();
  uuidBusy = true;
  at(20000);
  // The higher count shows that probes did take place, so the unchanged status is not due to a
  // lack of them.
  EXPECT_GT(callTimes("Kavel3GetUuid", "KAVEL:1").size(), probes);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::ready);
  EXPECT_EQ(published, before);
  // Any other failure is still a lost instrument.
  uuidBusy = false;
  uuidAnswers = false;
  plugged = {};
  at(24000);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::disconnected);
}

TEST_F(ConnectionStateMachineTest, AFailedListingChangesNoRecord) {
  at(8600);
  const std::int64_t seen = record(0)->lastSeenAt;
  listingFails = true;
  // The second instrument is there to be found, but a failed listing must neither add it nor
  // refresh lastSeenAt.
  plugged = {"KAVEL:1", "KAVEL:2"};
  at(20000);
  EXPECT_EQ(recordCount(), 1u);
  EXPECT_EQ(record(0)->lastSeenAt, seen);
  EXPECT_EQ(record(0)->status, UsbConnectionStatusEnum::waitingData);
  listingFails = false;
  at(22600);
  EXPECT_EQ(recordCount(), 2u);
  EXPECT_GT(record(0)->lastSeenAt, seen);
}
