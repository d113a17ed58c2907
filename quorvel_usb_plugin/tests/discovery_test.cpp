// Instrument discovery through the real plugin library and the stand-in libusb.

#include <gtest/gtest.h>

#include "kavel_simulator/usb_bus.h"
#include "plugin_harness.h"

namespace {

using namespace quorvel_test;
using kavel_sim::DeviceSpec;

// Unpacks a list reply into plain strings. An error reply records a non-fatal failure here, so a
// test that expects an empty list cannot pass on an error. A value that is not a list gives an
// empty vector.
std::vector<std::string> ids(const MethodReply& r) {
  std::vector<std::string> out;
  EXPECT_TRUE(r.IsSuccess()) << r.error_code;
  if (const auto* list = r.value.GetIf<plugin_embedding::EncodableList>()) {
    for (const auto& v : *list) out.push_back(v.Get<std::string>());
  }
  return out;
}

// Leaves everything but the serial at the DeviceSpec defaults, which the tests below rely on to
// pass the plugin's filter. Each test then spoils only the field it is about.
DeviceSpec instrument(const std::string& serial) {
  DeviceSpec s;
  s.serial = serial;
  return s;
}

// The plugin is created on first use, not in SetUp, so a test can put the simulated bus into a
// failing state before the plugin library starts.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { kavel_sim::Reset(); }
  void TearDown() override {
    // The plugin goes first, so that it releases its handles while the simulated bus is still as
    // the test left it. The counts below are read only after that.
    plugin_.reset();
    kavel_sim::Reset();
    // The plugin gave back everything it took from libusb.
    EXPECT_EQ(kavel_sim::LiveHandles(), 0);
    EXPECT_EQ(kavel_sim::LiveContexts(), 0);
    EXPECT_EQ(kavel_sim::LiveConfigDescriptors(), 0);
    EXPECT_EQ(kavel_sim::LiveDeviceObjects(), 0);
  }
  PluginHarness& plugin() {
    if (!plugin_) plugin_ = std::make_unique<PluginHarness>();
    return *plugin_;
  }
  // Each call makes the plugin scan the bus anew, so calling it twice in a test means two scans.
  std::vector<std::string> list() { return ids(plugin().Call("ZorpCommListDevices")); }

  std::unique_ptr<PluginHarness> plugin_;
};

TEST_F(DiscoveryTest, ListsPluggedInstrumentsByProductAndSerial) {
  // Capturing starts before the first list() because that call also creates the plugin, and the
  // version line is expected by the time it has been answered.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(list().empty());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Using libusb version: 1.0.26.0\n"), std::string::npos) << out;

  const auto a = kavel_sim::Plug(instrument("KV0000000001"));
  kavel_sim::Plug(instrument("KV0000000002"));
  EXPECT_EQ(list(), (std::vector<std::string>{"KAVEL:KV0000000001", "KAVEL:KV0000000002"}));
  // Listing does more than look: the instrument stays open with interface 0 claimed, through
  // exactly one handle.
  EXPECT_TRUE(kavel_sim::IsClaimed(a, 0));
  EXPECT_EQ(kavel_sim::OpenHandles(a), 1);
}

TEST_F(DiscoveryTest, DevicesThatFailTheFilterAreNotListedNorKeptOpen) {
  struct Case {
    const char* name;
    DeviceSpec spec;
    bool opened;  // whether the scan gets as far as opening it
  };
  std::vector<Case> cases;
  {
    // Vendor and product id are checked before opening, so this case and the next expect no open
    // at all.
    DeviceSpec s = instrument("WRONGPID");
    s.productId = 0x5740;
    cases.push_back({"other product id", s, false});
  }
  {
    DeviceSpec s = instrument("WRONGVID");
    s.vendorId = 0x1234;
    cases.push_back({"other vendor id", s, false});
  }
  {
    // Strings are judged only after the device has been opened, so from here on the scan opens the
    // device, rejects it and must close it again.
    DeviceSpec s = instrument("x");
    s.serial = std::nullopt;
    cases.push_back({"no serial string", s, true});
  }
  {
    DeviceSpec s = instrument("UNREADABLE");
    s.serialUnreadable = true;
    cases.push_back({"serial cannot be read", s, true});
  }
  {
    DeviceSpec s = instrument("OTHERPRODUCT");
    s.product = "KAVEL2";
    cases.push_back({"other product from the maker", s, true});
  }
  {
    DeviceSpec s = instrument("FOREIGN");
    s.product = "GADGET";
    s.manufacturer = "ACME";
    cases.push_back({"other product from another maker", s, true});
  }
  {
    // The nesting is configurations, interfaces, alt settings; an alt setting is interface number,
    // alt number and endpoints as address and attributes. Bit 7 of the address marks IN and the
    // low two attribute bits give the transfer type, so {0x81, 0x02} is a lone bulk IN with no OUT
    // to send commands through.
    DeviceSpec s = instrument("ONEENDPOINT");
    s.configs = {{{{{{0, 0, {{0x81, 0x02}}}}}}}};
    cases.push_back({"one endpoint only", s, true});
  }
  {
    // One IN and one OUT, but attribute 0x01 means isochronous, so having both directions is not
    // enough.
    DeviceSpec s = instrument("ISO");
    s.configs = {{{{{{0, 0, {{0x81, 0x01}, {0x01, 0x01}}}}}}}};
    cases.push_back({"isochronous pair", s, true});
  }
  {
    // Both addresses have bit 7 set, so there are two bulk endpoints but no OUT.
    DeviceSpec s = instrument("TWOIN");
    s.configs = {{{{{{0, 0, {{0x81, 0x02}, {0x82, 0x02}}}}}}}};
    cases.push_back({"two IN endpoints", s, true});
  }
  {
    // A refused open does not count in OpenCount, hence false although the ids match.
    DeviceSpec s = instrument("NOOPEN");
    s.openFails = true;
    cases.push_back({"open refused", s, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the bus so that only this case's device is on it. The plugin itself is kept from
    // case to case.
    kavel_sim::Reset();
    const auto id = kavel_sim::Plug(c.spec);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(kavel_sim::OpenCount(id) > 0, c.opened);
    // Holds for both kinds of case: never opened, or opened and closed again after the rejection.
    EXPECT_EQ(kavel_sim::OpenHandles(id), 0);
  }
}

// An instrument the user may not open (no udev rule on Linux) is not listed, and the log says why,
// once while it lasts rather than at every scan.
TEST_F(DiscoveryTest, AnInstrumentThatMayNotBeOpenedIsNamedInTheLogOnce) {
  DeviceSpec s = instrument("NOACCESS");
  s.openFails = true;
  const auto refused = kavel_sim::Plug(s);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(list().empty());
  // The second scan meets the same refusal and must add nothing to the log.
  EXPECT_TRUE(list().empty());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("0483:0000"), std::string::npos) << err;
  EXPECT_NE(err.find("LIBUSB_ERROR_ACCESS"), std::string::npos) << err;
  EXPECT_NE(err.find("udev"), std::string::npos) << err;
  // The first and the last occurrence are at the same place only if there is just one. The check
  // above has already ruled out that both are npos.
  EXPECT_EQ(err.find("LIBUSB_ERROR_ACCESS"), err.rfind("LIBUSB_ERROR_ACCESS")) << "said once: " << err;

  // Gone, then back: said again. An instrument that opens says nothing.
  kavel_sim::Unplug(refused);
  testing::internal::CaptureStderr();
  // This scan runs while the instrument is gone, which makes the refusal after the next plug a new
  // one to report.
  EXPECT_TRUE(list().empty());
  kavel_sim::Plug(s);
  kavel_sim::Plug(instrument("KV0000000009"));
  EXPECT_EQ(list(), std::vector<std::string>{"KAVEL:KV0000000009"});
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("LIBUSB_ERROR_ACCESS"), std::string::npos) << err;
}

// Alt setting 0 of interface 1 has only the IN endpoint 0x83, so the search must go past the first
// alt setting as well as past interface 0. The pair it takes mixes types: 0x84 is interrupt IN and
// 0x05 is bulk OUT.
TEST_F(DiscoveryTest, FirstUsableAltSettingOfAnyInterfaceIsTaken) {
  DeviceSpec s = instrument("ALT");
  // Interface 0 has a control-like alt setting; interface 1, alt 1 has an interrupt IN and bulk OUT.
  s.configs = {{{{{{0, 0, {{0x81, 0x00}, {0x01, 0x00}}}}},
                 {{{1, 0, {{0x83, 0x02}}}, {1, 1, {{0x84, 0x03}, {0x05, 0x02}}}}}}}};
  const auto id = kavel_sim::Plug(s);
  EXPECT_EQ(list(), std::vector<std::string>{"KAVEL:ALT"});
  // The claim goes to the interface that holds the chosen pair, not to interface 0.
  EXPECT_TRUE(kavel_sim::IsClaimed(id, 1));
}

TEST_F(DiscoveryTest, ClaimFailureOnOneInstrumentLeavesTheOther) {
  DeviceSpec busy = instrument("BUSY");
  // Here opening works and only the claim fails, so the handle is already open when the plugin
  // gives up on the instrument and must be closed, as checked at the end.
  busy.interfaceHeldElsewhere = true;
  const auto b = kavel_sim::Plug(busy);
  kavel_sim::Plug(instrument("FREE"));
  EXPECT_EQ(list(), std::vector<std::string>{"KAVEL:FREE"});
  EXPECT_EQ(kavel_sim::OpenHandles(b), 0);
}

TEST_F(DiscoveryTest, LiveRecordSurvivesRescansAndReplugReplacesIt) {
  const auto first = kavel_sim::Plug(instrument("KV1"));
  EXPECT_EQ(list(), std::vector<std::string>{"KAVEL:KV1"});
  // Each scan opens the instrument again; the claim is busy, so the live record stays.
  EXPECT_EQ(list(), std::vector<std::string>{"KAVEL:KV1"});
  // Two opens but one live handle: the second scan closed its own handle and kept the one from the
  // first.
  EXPECT_EQ(kavel_sim::OpenCount(first), 2);
  EXPECT_EQ(kavel_sim::OpenHandles(first), 1);

  kavel_sim::Unplug(first);
  EXPECT_EQ(list(), std::vector<std::string>{"KAVEL:KV1"});  // a gone instrument keeps its id
  // The id is still known, so the command gets as far as sending and fails there.
  EXPECT_TRUE(IsError(plugin().Call("Kavel3GetName", Args("KAVEL:KV1")), "error_generic_io",
                      "Unable to send packet to device."));

  // The simulator gives the replugged instrument a new id, so the old and the new handles can be
  // counted apart.
  const auto second = kavel_sim::Replug(first);
  EXPECT_EQ(list(), std::vector<std::string>{"KAVEL:KV1"});
  EXPECT_EQ(kavel_sim::OpenHandles(first), 0);  // the old handle was closed
  EXPECT_EQ(kavel_sim::OpenHandles(second), 1);
  EXPECT_TRUE(kavel_sim::IsClaimed(second, 0));
}

// Both twins give the id KAVEL:TWIN. Unlike a rescan of one instrument, where the claim is busy,
// claiming the second twin succeeds, so its record replaces the first and the first handle is
// closed.
TEST_F(DiscoveryTest, SameStringsShareOneIdAndTheLaterOpenedWins) {
  const auto a = kavel_sim::Plug(instrument("TWIN"));
  const auto b = kavel_sim::Plug(instrument("TWIN"));
  EXPECT_EQ(list(), std::vector<std::string>{"KAVEL:TWIN"});
  EXPECT_EQ(kavel_sim::OpenHandles(a), 0);
  EXPECT_EQ(kavel_sim::OpenHandles(b), 1);
}

TEST_F(DiscoveryTest, DeviceListFailureIsAnErrorWithoutMessage) {
  kavel_sim::SetDeviceListFails(true);
  // Called without a message, IsError also requires that the reply carries none.
  EXPECT_TRUE(IsError(plugin().Call("ZorpCommListDevices"), "error_zorp_comm_list_devices"));
}

TEST_F(DiscoveryTest, LibusbThatCannotStartStillAnswersEveryCall) {
  // Must come before the first plugin() call, since that is what creates the plugin.
  kavel_sim::SetInitFails(true);
  EXPECT_TRUE(IsError(plugin().Call("ZorpCommListDevices"), "error_zorp_comm_list_devices"));
  // This id was never listed, yet the answer names libusb and not the send, so the missing library
  // is noticed before the id matters.
  EXPECT_TRUE(IsError(plugin().Call("Kavel3GetName", Args("KAVEL:1")), "error_generic_io",
                      "Unable to initialize libusb."));
  // Missing arguments are reported ahead of the libusb failure.
  EXPECT_TRUE(IsError(plugin().CallWithoutArguments("Kavel3GetName"), "error_no_parameters"));
}

}  // namespace
