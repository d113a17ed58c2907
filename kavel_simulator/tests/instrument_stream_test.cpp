// A stored test streams as an instrument sends it: a few packets ahead of the host's reads, at the
// pace of the bus clock, while another instrument on the bus answers between any two packets.

#include <gtest/gtest.h>
#include <libusb.h>

#include <vector>

#include "kavel_simulator/kavel3_instrument.h"
#include "kavel_simulator/usb_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes commandFrame(uint8_t command, const Bytes& data = {}) {
  const size_t length = data.size() + 1;
  Bytes f = {0x5A, 0x00, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), command};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(0xA5);
  return f;
}

class InstrumentStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kavel_sim::Reset();
    ASSERT_EQ(libusb_init(&ctx_), 0);
  }
  void TearDown() override {
    libusb_exit(ctx_);
    kavel_sim::Reset();
  }
  // Opens the one device that is present and not yet open.
  libusb_device_handle* open(kavel_sim::DeviceId id) {
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx_, &list);
    libusb_device_handle* found = nullptr;
    for (ssize_t i = 0; i < n && !found; ++i) {
      libusb_device_handle* h = nullptr;
      if (libusb_open(list[i], &h) != 0) continue;
      if (kavel_sim::OpenHandles(id) == 1) {
        found = h;
      } else {
        libusb_close(h);
      }
    }
    libusb_free_device_list(list, 1);
    handles_.push_back(found);
    return found;
  }
  static int write(libusb_device_handle* h, const Bytes& frame) {
    int n = 0;
    return libusb_bulk_transfer(h, 0x01, const_cast<uint8_t*>(frame.data()), static_cast<int>(frame.size()),
                                &n, 10);
  }
  struct In {
    Bytes payload;  // command byte first
    uint8_t status = 0;
  };
  static std::optional<In> read(libusb_device_handle* h, unsigned timeoutMs = 200) {
    uint8_t buffer[1024];
    int n = 0;
    if (libusb_bulk_transfer(h, 0x81, buffer, sizeof buffer, &n, timeoutMs) != 0 || n < 5)
      return std::nullopt;
    const size_t length = buffer[2] | (buffer[3] << 8);
    return In{Bytes(buffer + 4, buffer + 4 + length), buffer[1]};
  }

  libusb_context* ctx_ = nullptr;
  std::vector<libusb_device_handle*> handles_;
};

TEST_F(InstrumentStreamTest, ALargeFileStreamsAFewPacketsAheadAtTheBusPaceBesideAnotherInstrument) {
  constexpr size_t kFileBytes = size_t{4} << 20;
  kavel_sim::Kavel3State state;
  auto files = kavel_sim::GeneratedTestFiles(7);
  files[2].content.resize(kFileBytes);
  for (size_t i = 0; i < kFileBytes; ++i) files[2].content[i] = static_cast<uint8_t>(i * 7 + i / 1000);
  state.tests.push_back({1700000000000, 7, 600, "Long", files});
  auto a = kavel_sim::Kavel3Instrument::Plug("KV0000000001", state);
  const auto aId = *kavel_sim::CurrentDevice(a.get());
  libusb_device_handle* ha = open(aId);
  auto b = kavel_sim::Kavel3Instrument::Plug("KV0000000002");
  libusb_device_handle* hb = open(*kavel_sim::CurrentDevice(b.get()));
  ASSERT_TRUE(ha && hb);
  const auto faults = a->Faults();

  ASSERT_EQ(write(ha, commandFrame(0x4E, {7, 0, 0, 0})), 0);
  Bytes received;
  uint64_t fileStart = 0;
  for (size_t file = 0; file < 4; ++file) {
    SCOPED_TRACE(file);
    const auto announcement = read(ha);
    ASSERT_TRUE(announcement && announcement->payload[0] == 0x4F);
    ASSERT_EQ(write(ha, commandFrame(0x50)), 0);
    // Whatever the file's size, only the window is queued.
    EXPECT_LE(kavel_sim::QueuedIn(aId), faults.streamWindow);
    if (file == 2) fileStart = kavel_sim::NowMs();
    for (size_t packets = 0;; ++packets) {
      const auto packet = read(ha);
      ASSERT_TRUE(packet && packet->payload[0] == 0x51) << "packet " << packets;
      if (file == 2) received.insert(received.end(), packet->payload.begin() + 1, packet->payload.end());
      // The other instrument is served between any two packets (here every 500th, to keep it short).
      if (file == 2 && packets % 500 == 0) {
        ASSERT_EQ(write(hb, commandFrame(0x02)), 0);
        const auto uuid = read(hb);
        ASSERT_TRUE(uuid && uuid->payload[0] == 0x02);
      }
      if (packet->status & 0x01) break;
    }
  }
  EXPECT_EQ(received, files[2].content);
  EXPECT_LE(kavel_sim::MostQueuedIn(aId), faults.streamWindow + 1);  // the window and an announcement
  // The pace is the bus clock's: the reads waited for it without one time-out.
  const uint64_t took = kavel_sim::NowMs() - fileStart;
  EXPECT_GE(took, kFileBytes / faults.streamBytesPerMs - 1);
  EXPECT_LE(took, kFileBytes / faults.streamBytesPerMs + 10);
  for (auto* h : handles_) libusb_close(h);
}

}  // namespace
