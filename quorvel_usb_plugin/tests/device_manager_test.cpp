// The device manager's locks: waiters served in order, and one conversation per instrument.

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "kavel3/commands.h"
#include "kavel3/result.h"
#include "kavel_simulator/kavel3_instrument.h"
#include "kavel_simulator/usb_bus.h"
#include "zc/device_manager.h"
#include "zc/fair_mutex.h"

namespace {

void waitFor(const std::function<bool()>& done) {
  while (!done()) std::this_thread::yield();
}

// A thread that unlocks and locks again at once (a download between two packets) goes behind the
// thread that was already waiting; an unfair mutex lets it take the lock again first, over and over.
TEST(FairMutexTest, ARelockingOwnerQueuesBehindAWaiter) {
  zc::FairMutex mutex;
  std::vector<std::string> order;  // written only under the mutex
  mutex.lock();
  std::thread waiter([&] {
    mutex.lock();
    order.push_back("waiter");
    mutex.unlock();
  });
  waitFor([&] { return mutex.waiting() == 1; });
  mutex.unlock();
  mutex.lock();
  order.push_back("owner again");
  // The owner's own nested lock does not queue.
  mutex.lock();
  EXPECT_EQ(mutex.waiting(), 0u);
  mutex.unlock();
  mutex.unlock();
  waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"waiter", "owner again"}));
}

class DeviceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kavel_sim::Reset();
    instrument_ = kavel_sim::Kavel3Instrument::Plug("KV0000000001");
    devices_ =
        std::make_unique<zc::DeviceManager>("QUORVEL", std::vector<zc::ProductFilter>{{0x0000, "KAVEL"}});
    ASSERT_TRUE(devices_->UpdateDevices());
  }
  void TearDown() override {
    kavel_sim::OpenInGate();
    devices_.reset();
    kavel_sim::Reset();
  }
  utils::Command command() const {
    utils::Command c;
    c.deviceId = instrument_->ChannelId();
    return c;
  }

  std::shared_ptr<kavel_sim::Kavel3Instrument> instrument_;
  std::unique_ptr<zc::DeviceManager> devices_;
};

// Two threads ask one instrument at once. The first one's reply comes after a late reply to an
// earlier command, which it reads (held at the gate) and passes over; the second thread queues
// meanwhile. Between the first one's two reads the second's command must not go out: the first
// would then wait for its reply while the instrument answers the other caller's command.
TEST_F(DeviceManagerTest, ACommandAndItsReplyAreOneExchange) {
  const std::string id = instrument_->ChannelId();
  kavel_sim::Kavel3Faults late;
  late.replyLatencyMs = 50;
  instrument_->SetFaults(late);
  ASSERT_TRUE(std::holds_alternative<kavel3::Error>(kavel3::GetBrightness(*devices_, command())));
  instrument_->SetFaults({});
  kavel_sim::AdvanceMs(100);  // the late reply is in the pipe now

  kavel_sim::CloseInGate();
  kavel3::Result name;
  kavel3::Result language;
  std::thread first([&] { name = kavel3::GetName(*devices_, command()); });
  waitFor([] { return kavel_sim::TransferWaitingAtGate(); });  // reading the late reply
  std::thread second([&] { language = kavel3::GetLanguage(*devices_, command()); });
  waitFor([&] { return devices_->WaitingFor(id) == 1; });
  kavel_sim::PassOneTransfer();
  waitFor([] { return kavel_sim::TransferWaitingAtGate(); });  // the first one's own reply
  EXPECT_EQ(instrument_->FramesWith(0x46).size(), 0u);
  kavel_sim::OpenInGate();
  first.join();
  second.join();
  ASSERT_TRUE(std::holds_alternative<std::string>(name));
  EXPECT_EQ(std::get<std::string>(name), "KAVEL3");
  ASSERT_TRUE(std::holds_alternative<int64_t>(language));
  EXPECT_EQ(std::get<int64_t>(language), 0);
}

// The program shows its own file failure codes; the plugin groups errno the same way.
TEST(FileFailureTest, ErrnoGroupsAsTheProgramsFileCodes) {
  using kavel3::FileFailure;
  const std::vector<std::pair<int, FileFailure>> cases = {
      {ENOSPC, FileFailure::diskFull},    {EDQUOT, FileFailure::diskFull},
      {EFBIG, FileFailure::diskFull},     {EROFS, FileFailure::readOnly},
      {EACCES, FileFailure::readOnly},    {EPERM, FileFailure::readOnly},
      {ENOENT, FileFailure::fileMissing}, {ENOTDIR, FileFailure::fileMissing},
      {EIO, FileFailure::none},           {0, FileFailure::none},
  };
  for (const auto& [error, failure] : cases) EXPECT_EQ(kavel3::FileFailureOf(error), failure) << error;
  EXPECT_EQ(kavel3::FileFailureCode(FileFailure::diskFull), "ioExceptionDiskFull");
  EXPECT_EQ(kavel3::FileFailureCode(FileFailure::readOnly), "ioExceptionReadOnly");
  EXPECT_EQ(kavel3::FileFailureCode(FileFailure::fileMissing), "ioExceptionFileMissing");
  EXPECT_TRUE(kavel3::FileFailureCode(FileFailure::none).empty());
}

}  // namespace
