/*
 * Checks the client side of the plugin channel against a scripted fake on a virtual clock, without
 * hardware or real waiting. One test pushes callbacks in through the handler the program installed
 * and looks at what is published. The others script replies, make calls through the platform
 * interfaces and look at the returned value or the error text. A reply takes 10 ms unless the
 * script says otherwise, and the exact end times rest on that.
 */
#include <gtest/gtest.h>

#include "fake_usb_channel.h"
#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/helpers/async_helper.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"
#include "quorvel_usb/core/interfaces/quorvel_usb_platform_interface.h"

using namespace quorvel_usb::test;
using quorvel_usb::AsyncHelper;

namespace {

class ChannelClientTest : public DeviceLinkTest {
 protected:
  // Outcome of a retried GetName: the text, or the error text.
  struct Outcome {
    bool ok = false;
    std::string text;
    std::int64_t endedAtMs = 0;
  };

  // Hands retry a function rather than a task, because a new try has to start a new call. A
  // failure is caught and kept as text, so both endings come back as an Outcome, and the end time
  // is read inside the coroutine at the millisecond it ends.
  QCoro::Task<Outcome> retriedName(std::int64_t delayMs, int retries) {
    Outcome out;
    try {
      auto coTask0 = AsyncHelper::retry<std::optional<QString>>(
          [] { return KavelUsbPlatFormInterface::instance().kavel3GetName("KAVEL:1"); }, delayMs, retries);
      auto name = co_await std::move(coTask0);
      out.ok = true;
      out.text = name.value_or("null").toStdString();
    } catch (const std::exception& e) {
      out.text = e.what();
    }
    out.endedAtMs = scheduler.nowMs();
    co_return out;
  }
};

}  // namespace

TEST_F(ChannelClientTest, IncomingCallbacksArePublishedAndAlwaysAnsweredWithEmptySuccess) {
  KavelUsbPlatFormInterface::instance();  // installs the incoming handler
  ASSERT_TRUE(channel->hasHandler());
  std::vector<UsbCallbackModel> published;
  auto sub = MethodChannelController::instance().callbacks().listen(
      [&](const UsbCallbackModel& m) { published.push_back(m); });

  const EncodableValue finished = map({{"device_id", "KAVEL:0042"}, {"test_id", EncodableValue(int64_t{5})}});
  auto reply = channel->sendCallback("downloadFinishedCallback", finished);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, plugin_embedding::MethodReply::Kind::kSuccess);
  EXPECT_TRUE(reply->value.IsNull());
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].usbId, "KAVEL:0042");
  EXPECT_EQ(published[0].deviceType, UsbDeviceTypeEnum::kavel);
  EXPECT_EQ(published[0].type, UsbCallbackTypeEnum::downloadFinished);
  EXPECT_EQ(published[0].arguments, finished);

  // A callback without arguments is still published, with an empty identifier and an unknown
  // device type.
  reply = channel->sendCallback("updateFinishedCallback", std::nullopt);
  ASSERT_TRUE(reply);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[1].usbId, "");
  EXPECT_EQ(published[1].deviceType, UsbDeviceTypeEnum::unknown);

  // Unusable "device_id" values give the empty text; the record is still published.
  channel->sendCallback("updateErrorCallback", map({{"device_id", EncodableValue(int32_t{3})}}));
  channel->sendCallback("updateErrorCallback", EncodableValue("not a map"));
  ASSERT_EQ(published.size(), 4u);
  EXPECT_EQ(published[2].usbId, "");
  EXPECT_EQ(published[3].usbId, "");

  // An unknown method name gets the same empty success but publishes nothing, so the count stays
  // at 4.
  reply = channel->sendCallback("somethingElse", map({{"device_id", "KAVEL:1"}}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, plugin_embedding::MethodReply::Kind::kSuccess);
  EXPECT_EQ(published.size(), 4u);
}

TEST_F(ChannelClientTest, RetryRuleTable) {
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;  // per try; the last repeats
    std::int64_t delayMs;
    int retries;
    bool ok;
    int tries;
    std::int64_t endsAtMs;  // from the start
    const char* textHas;
  };
  // The end times add up from the tries. Five silent tries of 100 ms end at 500, while five quick
  // "no answer" errors of 10 ms end at 50. In the mixed case the first reply would need 150 ms, so
  // its try is given up at 100; the next two take 10 ms each, which gives success at 120 on the
  // third try. With a limit of 2000 ms, a reply after 1500 ms still counts on the first try.
  const std::vector<Case> cases = {
      {"all five tries time out", {FakeReply::silence()}, 100, 5, false, 5, 500, "Future not completed"},
      {"one try when retries is 1", {FakeReply::silence()}, 100, 1, false, 1, 100, "Future not completed"},
      {"unreachable ends at once",
       {FakeReply::io("Unable to send packet to device.")},
       100,
       5,
       false,
       1,
       10,
       "Unable to send packet to device."},
      {"no answer is tried again",
       {FakeReply::io("No answer received from device.")},
       100,
       5,
       false,
       5,
       50,
       "No answer received from device."},
      {"late reply then success",
       {FakeReply::value("late", 150), FakeReply::io("No answer received from device."),
        FakeReply::value("NAME")},
       100,
       5,
       true,
       3,
       120,
       "NAME"},
      {"test information limit", {FakeReply::value("slow", 1500)}, 2000, 5, true, 1, 1500, "slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel->calls.clear();
    // The script stays in the channel after this pass of the loop, so it shares ownership of the
    // replies and the counter instead of referring to locals.
    auto replies = std::make_shared<std::vector<FakeReply>>(c.replies);
    auto index = std::make_shared<size_t>(0);
    channel->on("Kavel3GetName", [replies, index](const EncodableValue&) {
      // Stays at the last entry once the list is used up: with a single reply, tries 1 to 5 all
      // read index 0.
      const size_t i = std::min(*index, replies->size() - 1);
      ++*index;
      return (*replies)[i];
    });
    const std::int64_t start = scheduler.nowMs();
    Outcome out = run(retriedName(c.delayMs, c.retries));
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_NE(out.text.find(c.textHas), std::string::npos) << out.text;
    EXPECT_EQ(channel->count("Kavel3GetName"), c.tries);
    EXPECT_EQ(out.endedAtMs - start, c.endsAtMs);
    // Abandoned late replies of this case must not leak into the next one.
    scheduler.runUntilIdle(600000);
  }
}

TEST_F(ChannelClientTest, RepliesAreReadByTypeAndErrorsCarryCodeAndMessage) {
  channel->on("ZorpCommListDevices", FakeReply::value(EncodableValue(EncodableList{"KAVEL:1", "KAVEL:2"})));
  auto ids = run(QuorvelUsbPlatformInterface::instance().zorpCommListDevices());
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (QStringList{"KAVEL:1", "KAVEL:2"}));
  // The listing goes without any argument, not even "id".
  EXPECT_TRUE(channel->calls.back().arguments.IsNull());

  // A success with a null value means "no value" and is not an error.
  channel->on("Kavel3GetBrightness", FakeReply::value());
  EXPECT_FALSE(run(KavelUsbPlatFormInterface::instance().kavel3GetBrightness("KAVEL:1")).has_value());
  EXPECT_EQ(arg(channel->calls.back(), "id"), EncodableValue("KAVEL:1"));

  // int32 and int64 are both integers.
  channel->on("Kavel3GetLanguage", FakeReply::value(EncodableValue(int64_t{3})));
  EXPECT_EQ(run(KavelUsbPlatFormInterface::instance().kavel3GetLanguage("KAVEL:1")), 3);

  // Turns a thrown error into its text; "no failure" means that the call completed normally, which
  // makes the checks below fail.
  auto failure = [&](QCoro::Task<std::optional<QString>> task) -> QCoro::Task<std::string> {
    try {
      co_await std::move(task);
    } catch (const std::exception& e) {
      co_return std::string(e.what());
    }
    co_return std::string("no failure");
  };
  // An integer where a text is expected is reported as an error instead of being read as null.
  channel->on("Kavel3GetName", FakeReply::value(EncodableValue(int32_t{1})));
  EXPECT_NE(run(failure(KavelUsbPlatFormInterface::instance().kavel3GetName("KAVEL:1"))).find("not a text"),
            std::string::npos);
  channel->on("Kavel3GetName", FakeReply::io("No answer received from device."));
  const std::string text = run(failure(KavelUsbPlatFormInterface::instance().kavel3GetName("KAVEL:1")));
  EXPECT_NE(text.find("error_generic_io"), std::string::npos) << text;
  EXPECT_NE(text.find("No answer received from device."), std::string::npos) << text;
  FakeReply notImplemented;
  notImplemented.reply.kind = plugin_embedding::MethodReply::Kind::kNotImplemented;
  channel->on("Kavel3GetName", notImplemented);
  EXPECT_NE(run(failure(KavelUsbPlatFormInterface::instance().kavel3GetName("KAVEL:1"))), "no failure");
}
