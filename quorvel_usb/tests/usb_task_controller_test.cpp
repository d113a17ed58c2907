#include <gtest/gtest.h>

#include "fake_usb_channel.h"
#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"

using namespace quorvel_usb::test;

namespace {

class UsbTaskControllerTest : public DeviceLinkTest {
 protected:
  void SetUp() override {
    KavelUsbPlatFormInterface::instance();  // the incoming handler
    start = scheduler.nowMs();
    channel->on("Kavel3GetTaskStatus", [this](const EncodableValue& args) {
      const std::string id = args.Get<EncodableMap>().at(EncodableValue("id")).Get<std::string>();
      auto it = status.find(id);
      return it != status.end() ? it->second : FakeReply::io("No task running for this device.");
    });
    subscription = controller().streamTasks().listen(
        [this](const UsbTaskController::TaskListPtr& list) { publishedSizes.push_back(list->size()); });
  }

  UsbTaskController& controller() { return UsbTaskController::instance(); }
  void at(std::int64_t ms) { scheduler.advanceTo(start + ms); }
  void add(const QString& id, UsbTaskTypeEnum type = UsbTaskTypeEnum::downloadingTest) {
    run(controller().add(id, type));
  }
  std::vector<QString> ids() {
    std::vector<QString> out;
    const auto list = controller().tasks();
    for (const auto& t : *list) {
      out.push_back(t.usbId);
    }
    return out;
  }
  std::optional<UsbTaskModel> task(std::size_t i) {
    auto list = controller().tasks();
    return i < list->size() ? std::optional<UsbTaskModel>((*list)[i]) : std::nullopt;
  }

  std::int64_t start = 0;
  std::map<std::string, FakeReply> status;
  std::vector<std::size_t> publishedSizes;
  quorvel::Subscription subscription;
};

}  // namespace

TEST_F(UsbTaskControllerTest, SilentTasksExpireOnePerTickAndTheEmptyListIsNeverPublished) {
  add("KAVEL:1");  // at t = 0: expires at 10000
  at(200);
  add("KAVEL:2");
  at(400);
  add("FENDRA:3");                      // never polled, only expires
  EXPECT_TRUE(publishedSizes.empty());  // adding publishes nothing by itself

  at(10000);
  EXPECT_EQ(ids().size(), 3u);  // 10000 is not earlier than 10000
  at(10500);
  EXPECT_EQ(ids(), (std::vector<QString>{"KAVEL:2", "FENDRA:3"}));
  // The tick that removed the first task polled none after it (earlier polls may still be retrying).
  int polledByThatTick = 0;
  for (const auto& c : channel->callsOf("Kavel3GetTaskStatus")) {
    polledByThatTick += c.atMs == start + 10500 ? 1 : 0;
  }
  EXPECT_EQ(polledByThatTick, 0);
  at(11000);
  EXPECT_EQ(ids(), (std::vector<QString>{"FENDRA:3"}));
  at(11500);
  EXPECT_TRUE(ids().empty());
  at(20000);
  ASSERT_FALSE(publishedSizes.empty());
  EXPECT_EQ(publishedSizes.back(), 1u);
  EXPECT_EQ(std::count(publishedSizes.begin(), publishedSizes.end(), 0u), 0);
  // Only Kavel tasks were polled.
  for (const auto& c : channel->callsOf("Kavel3GetTaskStatus")) {
    EXPECT_NE(arg(c, "id"), EncodableValue("FENDRA:3"));
  }
}

TEST_F(UsbTaskControllerTest, ProgressRepliesUpdateTheTaskAndKeepItAlive) {
  status["KAVEL:1"] = FakeReply::value(
      map({{"step", 2}, {"max_steps", 4}, {"percentage", 37.5}, {"canceled", false}, {"finished", false}}));
  add("KAVEL:1");
  at(300);
  ASSERT_TRUE(task(0));
  EXPECT_EQ(task(0)->step, 2);
  EXPECT_EQ(task(0)->totalSteps, 4);
  EXPECT_DOUBLE_EQ(task(0)->percentage, 37.5);
  EXPECT_EQ(task(0)->data["max_steps"], 4);

  status["KAVEL:1"] = FakeReply::value(map({{"step", 3}}));
  at(800);
  EXPECT_EQ(task(0)->step, 3);
  EXPECT_DOUBLE_EQ(task(0)->percentage, 37.5);  // kept: the reply had no percentage
  EXPECT_FALSE(task(0)->data.contains("percentage"));

  // While the plugin answers, the task never expires.
  at(60000);
  EXPECT_EQ(ids().size(), 1u);

  // "No task running" changes nothing: progress stays, expiry runs out.
  status.erase("KAVEL:1");
  at(60100);  // the reply to the poll made just before has come
  const auto expireAt = task(0)->expireAt;
  at(61000);
  EXPECT_EQ(task(0)->step, 3);
  EXPECT_EQ(task(0)->expireAt, expireAt);
  at(expireAt - start + 600);
  EXPECT_TRUE(ids().empty());
}

TEST_F(UsbTaskControllerTest, CallbacksEndTheFirstMatchingRunningTask) {
  status["KAVEL:1"] = FakeReply::value(map({{"step", 1}, {"max_steps", 4}}));
  add("KAVEL:1");
  add("KAVEL:1");
  add("KAVEL:1", UsbTaskTypeEnum::updatingFirmware);
  at(100);
  EXPECT_TRUE(controller().isTaskRunningForDevice("KAVEL:1"));

  // Wrong instrument, wrong type: nothing happens.
  channel->sendCallback("downloadFinishedCallback", map({{"device_id", "KAVEL:9"}}));
  EXPECT_EQ(task(0)->status, UsbStatusEnum::running);

  channel->sendCallback("downloadFinishedCallback",
                        map({{"device_id", "KAVEL:1"}, {"test_id", EncodableValue(int64_t{5})}}));
  EXPECT_EQ(task(0)->status, UsbStatusEnum::completed);
  EXPECT_DOUBLE_EQ(task(0)->percentage, 100.0);
  EXPECT_EQ(task(0)->step, task(0)->totalSteps);
  EXPECT_EQ(task(0)->expireAt, scheduler.nowMs() + 10000);
  EXPECT_EQ(task(1)->status, UsbStatusEnum::running);
  EXPECT_TRUE(controller().isTaskRunningForDevice("KAVEL:1"));

  channel->sendCallback("updateErrorCallback", map({{"device_id", "KAVEL:1"}}));
  EXPECT_EQ(task(2)->status, UsbStatusEnum::failed);

  // The completed task leaves about 10 s later; failed tasks do not count as running.
  status.erase("KAVEL:1");
  at(100 + 10000 + 500);
  EXPECT_EQ(ids().size(), 2u);
  at(40000);
  EXPECT_TRUE(ids().empty());

  add("KAVEL:2");
  channel->sendCallback("downloadErrorCallback", map({{"device_id", "KAVEL:2"}}));
  EXPECT_FALSE(controller().isTaskRunningForDevice("KAVEL:2"));
  EXPECT_TRUE(task(0)->failureCode.isEmpty());

  // A download whose files could not be written keeps the reason the plugin gave.
  add("KAVEL:3");
  channel->sendCallback("downloadErrorCallback",
                        map({{"device_id", "KAVEL:3"}, {"error_code", "ioExceptionDiskFull"}}));
  EXPECT_EQ(task(1)->status, UsbStatusEnum::failed);
  EXPECT_EQ(task(1)->failureCode, QStringLiteral("ioExceptionDiskFull"));
}

TEST_F(UsbTaskControllerTest, APolledFinishedOrCanceledFlagEndsTheTaskWithoutItsCallback) {
  status["KAVEL:1"] = FakeReply::value(map({{"step", 4}, {"max_steps", 4}, {"finished", true}}));
  status["KAVEL:2"] = FakeReply::value(map({{"step", 1}, {"max_steps", 4}, {"canceled", true}}));
  add("KAVEL:1");
  add("KAVEL:2");
  at(100);
  EXPECT_EQ(task(0)->status, UsbStatusEnum::completed);
  EXPECT_DOUBLE_EQ(task(0)->percentage, 100.0);
  EXPECT_EQ(task(1)->status, UsbStatusEnum::failed);
  const int polls = channel->count("Kavel3GetTaskStatus");
  at(5000);
  EXPECT_EQ(channel->count("Kavel3GetTaskStatus"), polls);  // ended tasks are not polled
}

// The plugin reports a download it was asked to stop as it reports a failed one, and that report may
// come before its answer to the request (by callback or by the polled flag). A stop that was asked
// for ends as asked, unless the plugin names a file fault of its own or refused to stop.
TEST_F(UsbTaskControllerTest, AStopRequestedMeanwhileDecidesHowAReportedStopEnds) {
  struct Case {
    const char* name;
    FakeReply answer;                 // to Kavel3CancelDownload
    std::int64_t reportAtMs;          // when the plugin reports the stop, after the request
    bool byFlag = false;              // the polled "canceled" flag instead of the callback
    const char* errorCode = nullptr;  // the callback's file fault, if any
    UsbStatusEnum endAs = UsbStatusEnum::canceled;
    UsbStatusEnum expected = UsbStatusEnum::canceled;
  };
  const Case cases[] = {
      {"callback before the answer", FakeReply::value(EncodableValue(), 300), 20},
      {"polled flag before the answer", FakeReply::value(EncodableValue(), 1500), 0, true},
      {"callback after the answer", FakeReply::value(EncodableValue(), 20), 300},
      {"callback naming a full disk", FakeReply::value(EncodableValue(), 300), 20, false,
       "ioExceptionDiskFull", UsbStatusEnum::canceled, UsbStatusEnum::failed},
      {"stop refused, then a failure", FakeReply::io("Unable to send packet to device"), 300, false, nullptr,
       UsbStatusEnum::canceled, UsbStatusEnum::failed},
      {"the program gives the download up", FakeReply::value(EncodableValue(), 300), 20, false, nullptr,
       UsbStatusEnum::failed, UsbStatusEnum::failed},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString id = QStringLiteral("KAVEL:%1").arg(++n);
    const std::string device = id.toStdString();
    channel->on("Kavel3CancelDownload", c.answer);
    status[device] = FakeReply::value(map({{"step", 1}, {"max_steps", 4}, {"canceled", false}}));
    add(id);
    // Earlier cases' tasks leave the list meanwhile: this one is found by its instrument.
    const auto current = [&]() -> std::optional<UsbTaskModel> {
      const auto list = controller().tasks();
      for (const auto& t : *list) {
        if (t.usbId == id) return t;
      }
      return std::nullopt;
    };
    std::optional<ResponseStatusModel> answered;
    auto canceling = [](QCoro::Task<ResponseStatusModel> t,
                        std::optional<ResponseStatusModel>& out) -> QCoro::Task<void> {
      out = co_await std::move(t);
    };
    auto running = canceling(controller().cancelDownload(id, c.endAs), answered);
    if (c.byFlag) {
      status[device] = FakeReply::value(map({{"step", 1}, {"max_steps", 4}, {"canceled", true}}));
      for (int i = 0; i < 1000 && current()->status == UsbStatusEnum::running; ++i) scheduler.advanceBy(1);
      EXPECT_FALSE(answered.has_value()) << c.name << ": the flag was to come first";
    } else {
      scheduler.advanceBy(c.reportAtMs);
      EncodableMap args{{EncodableValue("device_id"), EncodableValue(device)}};
      if (c.errorCode) args.emplace(EncodableValue("error_code"), EncodableValue(std::string(c.errorCode)));
      channel->sendCallback("downloadErrorCallback", EncodableValue(args));
    }
    for (int i = 0; i < 5000 && !answered; ++i) scheduler.advanceBy(1);
    ASSERT_TRUE(answered.has_value()) << c.name;
    ASSERT_TRUE(current()) << c.name;
    EXPECT_EQ(current()->status, c.expected) << c.name;
    EXPECT_EQ(current()->failureCode, QString::fromUtf8(c.errorCode ? c.errorCode : "")) << c.name;
  }
}
