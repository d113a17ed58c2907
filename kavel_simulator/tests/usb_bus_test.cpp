/*
 * Drives a simulated USB bus through the ordinary libusb calls, while kavel_sim functions plug and
 * unplug devices, move a virtual clock and switch faults on. The simulator's state is global, so
 * the fixture resets it around each test. A test that opens a device takes its own reference
 * through the fixture, opens handles on it, and must close and unreference them before teardown,
 * which counts leftover objects.
 */
#include <gtest/gtest.h>
#include <libusb.h>

#include "kavel_simulator/usb_bus.h"

namespace {

class UsbBusTest : public ::testing::Test {
 protected:
  // Reset comes before libusb_init because an init fault still switched on would make that call
  // fail.
  void SetUp() override {
    kavel_sim::Reset();
    ASSERT_EQ(libusb_init(&ctx_), 0);
  }
  void TearDown() override {
    // The counts are read after the context and bus are cleared, so anything left is a reference,
    // descriptor or handle the test did not release.
    libusb_exit(ctx_);
    kavel_sim::Reset();
    EXPECT_EQ(kavel_sim::LiveDeviceObjects(), 0);
    EXPECT_EQ(kavel_sim::LiveConfigDescriptors(), 0);
    EXPECT_EQ(kavel_sim::LiveHandles(), 0);
  }

  // Takes an extra reference before freeing the list, which drops the list's own references. The
  // caller must unreference the result.
  libusb_device* only() {
    libusb_device** list = nullptr;
    EXPECT_EQ(libusb_get_device_list(ctx_, &list), 1);
    libusb_device* d = list[0];
    libusb_ref_device(d);
    libusb_free_device_list(list, 1);
    return d;
  }

  libusb_context* ctx_ = nullptr;
};

TEST_F(UsbBusTest, DescriptorsAndStringsAsSpecified) {
  kavel_sim::DeviceSpec spec;
  spec.serial = "SERIAL-0123456789";
  // With no manufacturer string, its descriptor index must be 0, which in USB means there is no
  // string.
  spec.manufacturer = std::nullopt;
  kavel_sim::Plug(spec);
  libusb_device* dev = only();
  libusb_device_descriptor desc{};
  ASSERT_EQ(libusb_get_device_descriptor(dev, &desc), 0);
  EXPECT_EQ(desc.idVendor, 0x0483);
  EXPECT_EQ(desc.idProduct, 0x0000);
  EXPECT_EQ(desc.iManufacturer, 0);
  EXPECT_NE(desc.iSerialNumber, 0);

  libusb_device_handle* h = nullptr;
  ASSERT_EQ(libusb_open(dev, &h), 0);
  // Eight bytes cut the 17-character serial to 7 characters plus the zero.
  unsigned char buf[8] = {};
  // At most length - 1 characters and a terminating zero.
  EXPECT_EQ(libusb_get_string_descriptor_ascii(h, desc.iSerialNumber, buf, sizeof buf), 7);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "SERIAL-");
  EXPECT_EQ(libusb_get_string_descriptor_ascii(h, 0, buf, sizeof buf), LIBUSB_ERROR_INVALID_PARAM);

  libusb_config_descriptor* config = nullptr;
  ASSERT_EQ(libusb_get_config_descriptor(dev, 0, &config), 0);
  ASSERT_EQ(config->bNumInterfaces, 1);
  const auto& alt = config->interface[0].altsetting[0];
  ASSERT_EQ(alt.bNumEndpoints, 2);
  // Bit 7 of an endpoint address gives the direction: 0x81 is IN endpoint 1, 0x01 is OUT endpoint
  // 1.
  EXPECT_EQ(alt.endpoint[0].bEndpointAddress, 0x81);
  EXPECT_EQ(alt.endpoint[1].bEndpointAddress, 0x01);
  libusb_free_config_descriptor(config);
  EXPECT_EQ(libusb_get_config_descriptor(dev, 1, &config), LIBUSB_ERROR_NOT_FOUND);

  libusb_close(h);
  libusb_unref_device(dev);
}

TEST_F(UsbBusTest, ClaimIsBusyForASecondHandleAndFreedByClose) {
  const auto id = kavel_sim::Plug({});
  libusb_device* dev = only();
  libusb_device_handle* a = nullptr;
  libusb_device_handle* b = nullptr;
  ASSERT_EQ(libusb_open(dev, &a), 0);
  ASSERT_EQ(libusb_open(dev, &b), 0);
  EXPECT_EQ(libusb_claim_interface(a, 0), 0);
  EXPECT_EQ(libusb_claim_interface(b, 0), LIBUSB_ERROR_BUSY);
  EXPECT_EQ(libusb_claim_interface(a, 3), LIBUSB_ERROR_NOT_FOUND);
  // Closed without releasing the interface first, so the close itself must drop the claim before b
  // can take it.
  libusb_close(a);
  EXPECT_FALSE(kavel_sim::IsClaimed(id, 0));
  EXPECT_EQ(libusb_claim_interface(b, 0), 0);
  libusb_close(b);
  libusb_unref_device(dev);
}

TEST_F(UsbBusTest, UnpluggedDeviceLivesWhileReferencedAndFailsTransfers) {
  const auto id = kavel_sim::Plug({});
  libusb_device* dev = only();
  libusb_device_handle* h = nullptr;
  ASSERT_EQ(libusb_open(dev, &h), 0);
  ASSERT_EQ(libusb_claim_interface(h, 0), 0);
  kavel_sim::Unplug(id);
  libusb_device** list = nullptr;
  EXPECT_EQ(libusb_get_device_list(ctx_, &list), 0);
  // Even an empty list is allocated and has to be freed.
  libusb_free_device_list(list, 1);
  EXPECT_EQ(kavel_sim::LiveDeviceObjects(), 1);  // still held by the handle and our reference
  unsigned char b[4] = {};
  int n = 0;
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, b, 4, &n, 10), LIBUSB_ERROR_NO_DEVICE);
  libusb_close(h);
  libusb_unref_device(dev);
  EXPECT_EQ(kavel_sim::LiveDeviceObjects(), 0);
}

TEST_F(UsbBusTest, IdleReadTimesOutAtOnceAndMovesTheVirtualClock) {
  kavel_sim::Plug({});
  libusb_device* dev = only();
  libusb_device_handle* h = nullptr;
  ASSERT_EQ(libusb_open(dev, &h), 0);
  ASSERT_EQ(libusb_claim_interface(h, 0), 0);
  const uint64_t before = kavel_sim::NowMs();
  unsigned char b[16] = {};
  // Starts at -1 so that the later 0 proves the timed-out call wrote the count.
  int n = -1;
  EXPECT_EQ(libusb_bulk_transfer(h, 0x81, b, sizeof b, &n, 200), LIBUSB_ERROR_TIMEOUT);
  EXPECT_EQ(n, 0);
  // The whole 200 ms timeout is added to the virtual clock.
  EXPECT_EQ(kavel_sim::NowMs(), before + 200);
  EXPECT_EQ(libusb_bulk_transfer(h, 0x01, b, 4, &n, 10), 0);
  EXPECT_EQ(n, 4);
  libusb_close(h);
  libusb_unref_device(dev);
}

TEST_F(UsbBusTest, DelayedAppearanceAndFaultSwitches) {
  kavel_sim::Plug({}, nullptr, 500);
  libusb_device** list = nullptr;
  EXPECT_EQ(libusb_get_device_list(ctx_, &list), 0);
  libusb_free_device_list(list, 1);
  kavel_sim::AdvanceMs(500);
  EXPECT_EQ(libusb_get_device_list(ctx_, &list), 1);
  libusb_free_device_list(list, 1);
  // Both faults stay on until teardown resets the bus.
  kavel_sim::SetDeviceListFails(true);
  EXPECT_LT(libusb_get_device_list(ctx_, &list), 0);
  kavel_sim::SetInitFails(true);
  libusb_context* other = nullptr;
  EXPECT_LT(libusb_init(&other), 0);
}

}  // namespace
