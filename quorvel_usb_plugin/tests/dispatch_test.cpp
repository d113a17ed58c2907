// Method dispatch and callbacks through the real plugin library.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "kavel_simulator/usb_bus.h"
#include "plugin_embedding/host_method_channel.h"
#include "plugin_embedding/plugin_host.h"
#include "plugin_harness.h"
#include "quorvel_usb_plugin/quorvel_usb_plugin_c_api.h"

namespace {

using namespace quorvel_test;
using plugin_embedding::EncodableList;

// The harness is a plain member, so it is built before SetUp and destroyed after TearDown, and
// both resets run while the plugin is alive. A simulator setting made in a test therefore comes
// after the plugin was registered.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { kavel_sim::Reset(); }
  void TearDown() override { kavel_sim::Reset(); }
  PluginHarness plugin_;
};

TEST_F(DispatchTest, ListDevicesIgnoresItsArguments) {
  // Null, a string, a number and a map with an id of the wrong type would each be refused by a
  // Kavel3 method, but listing must not look at them.
  for (const EncodableValue& args :
       {EncodableValue(), EncodableValue("x"), EncodableValue(5), EncodableValue(EncodableMap{{"id", 1}})}) {
    const auto r = plugin_.Call("ZorpCommListDevices", args);
    ASSERT_TRUE(r.IsSuccess());
    // The bus is empty after the reset, and the reply is then an empty list rather than null.
    EXPECT_EQ(r.value, EncodableValue(EncodableList{}));
  }
  EXPECT_TRUE(plugin_.CallWithoutArguments("ZorpCommListDevices").IsSuccess());
}

TEST_F(DispatchTest, ArgumentErrors) {
  struct Case {
    const char* name;
    std::string method;
    std::optional<EncodableValue> args;  // nullopt: no argument value at all
    const char* code;
  };
  // An absent value and an explicit null share error_no_parameters; anything else that is not a
  // map with a string id is error_invalid_parameters. Method names are case sensitive:
  // zorpCommListDevices is not taken as the list call and goes through the argument checks. The
  // last case has a valid id but lacks "year".
  const std::vector<Case> cases = {
      {"no arguments", "Kavel3GetName", std::nullopt, "error_no_parameters"},
      {"null arguments", "Kavel3GetName", EncodableValue(), "error_no_parameters"},
      {"string arguments", "Kavel3GetName", EncodableValue("KAVEL:1"), "error_invalid_parameters"},
      {"number arguments", "Kavel3GetName", EncodableValue(3), "error_invalid_parameters"},
      {"list arguments", "Kavel3GetName", EncodableValue(EncodableList{"KAVEL:1"}),
       "error_invalid_parameters"},
      {"map without id", "Kavel3GetName", EncodableValue(EncodableMap{{"name", "x"}}),
       "error_invalid_parameters"},
      {"id as a number", "Kavel3GetName", EncodableValue(EncodableMap{{"id", 12}}),
       "error_invalid_parameters"},
      {"unknown Kavel3 method", "Kavel3Reboot", EncodableValue(Args("KAVEL:1")), "error_invalid_parameters"},
      {"list method in other case, no args", "zorpCommListDevices", std::nullopt, "error_no_parameters"},
      {"list method in other case, map", "zorpCommListDevices", EncodableValue(Args("KAVEL:1")),
       "error_invalid_parameters"},
      {"missing listed key", "Kavel3SetDateTime",
       EncodableValue(
           Args("KAVEL:1", {{"hour", 1}, {"minute", 2}, {"seconds", 3}, {"day", 4}, {"month", 5}})),
       "error_invalid_parameters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Null and absent are encoded differently, so each needs its own way of calling.
    const auto r = c.args ? plugin_.Call(c.method, *c.args) : plugin_.CallWithoutArguments(c.method);
    EXPECT_TRUE(IsError(r, c.code)) << r.error_code;
  }
}

// The ids here are well formed but were never listed. A command that only reads and one that
// carries a parameter fail alike, with the text that an unplugged instrument gives too.
TEST_F(DispatchTest, CommandForAnUnknownIdCannotBeSent) {
  EXPECT_TRUE(IsError(plugin_.Call("Kavel3GetName", Args("KAVEL:NOPE")), "error_generic_io",
                      "Unable to send packet to device."));
  EXPECT_TRUE(IsError(plugin_.Call("Kavel3SetTheme", Args("KAVEL:NOPE", {{"theme", 1}})), "error_generic_io",
                      "Unable to send packet to device."));
}

// Uses PluginHost and a Qt event loop instead of PluginHarness, because the point is which thread
// the host delivers on.
TEST(CallbackThread, CallbackFromAWorkerArrivesOnTheGuiThread) {
  kavel_sim::Reset();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Declared outside the block because the handler refers to it and must not outlive it. It is
  // read once host and channel are gone, so a second callback during their teardown would also be
  // counted.
  std::vector<std::pair<std::string, QThread*>> seen;
  {
    plugin_embedding::PluginHost host;
    host.addPlugin(QuorvelUsbPluginCApiRegisterWithRegistrar);
    plugin_embedding::HostMethodChannel channel(&host, "quorvel_usb");
    channel.setMethodCallHandler([&](const plugin_embedding::MethodCall& call,
                                     std::unique_ptr<plugin_embedding::MethodResult> result) {
      seen.emplace_back(call.method_name(), QThread::currentThread());
      result->Success();
    });
    bool replied = false;
    // No such instrument: the task's first frame cannot be written and it ends with a callback.
    channel.invokeMethod(
        "Kavel3DownloadTest",
        EncodableValue(Args("KAVEL:GONE", {{"testId", 9}, {"path", folder.path().toStdString()}})),
        [&](const MethodReply& r) {
          // The call succeeds although the instrument does not exist: the reply only says that the
          // task was started, and its failure comes later as a callback.
          EXPECT_TRUE(r.IsSuccess()) << r.error_code;
          replied = true;
        });
    QElapsedTimer timer;
    timer.start();
    // Waits for both the reply and the callback, with no assumption about which comes first. The
    // 20 s limit turns a lost one into a failure instead of a hang.
    while ((seen.empty() || !replied) && timer.elapsed() < 20000) {
      // This is the GUI thread, so what is posted to it runs only while events are processed here.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
    EXPECT_TRUE(replied);
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "downloadErrorCallback");
  EXPECT_EQ(seen[0].second, QCoreApplication::instance()->thread());
  kavel_sim::Reset();
}

}  // namespace
