#pragma once

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "kavel_simulator/kavel3_instrument.h"
#include "quorvel_async/virtual_scheduler.h"
#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"

namespace plugin_embedding {
class PluginHost;
}

namespace device_link_test {

// The embedding's channel, counting the calls that have not been answered yet: the virtual clock stands
// still while the plugin works, so the device link's time-outs see the plugin's real answers.
class CountingChannel : public QuorvelUsbChannel {
 public:
  explicit CountingChannel(plugin_embedding::PluginHost* host);
  void invokeMethod(const QString& method, const plugin_embedding::EncodableValue& arguments,
                    ReplyHandler onReply) override;
  void setMethodCallHandler(MethodCallHandler handler) override;
  int outstanding() const { return *outstanding_; }

 private:
  EmbeddingUsbChannel inner_;
  std::shared_ptr<int> outstanding_ = std::make_shared<int>(0);
};

// The real plugin over the stand-in libusb, the program's device link on virtual time, and a
// documents folder and settings of its own.
class DeviceLinkAppTest : public ::testing::Test {
 protected:
  DeviceLinkAppTest();
  ~DeviceLinkAppTest() override;

  // One step: the plugin's answers first; time moves on by 1 ms only while no call is open.
  void step();
  // Off for a server that takes a request and never answers: its time-out runs on the virtual clock.
  bool clockHoldsForHttp = true;
  // Steps until `done` holds or `limitMs` of virtual time has passed; false on the limit.
  bool runUntil(const std::function<bool()>& done, std::int64_t limitMs = 60000);
  void runFor(std::int64_t ms);

  template <typename T>
  T await(QCoro::Task<T> task, std::int64_t limitMs = 120000) {
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<void> {
      out = co_await std::move(t);
    };
    auto started = runner(std::move(task), result);
    EXPECT_TRUE(runUntil([&] { return result.has_value(); }, limitMs)) << "the call did not complete";
    return result ? std::move(*result) : T{};
  }

  // A Kavel3 on the bus whose uuid ends in `last`.
  std::shared_ptr<kavel_sim::Kavel3Instrument> plug(const std::string& serial,
                                                    kavel_sim::Kavel3State state = {},
                                                    std::uint8_t last = 0x71);
  // The instrument's clock set to the local time `lagMs` before the program's now.
  static void setClockBehind(kavel_sim::Kavel3State& state, std::int64_t programNowMs, std::int64_t lagMs);
  // The device link's channel identifier of an instrument.
  static QString channelId(const kavel_sim::Kavel3Instrument& instrument) {
    return QString::fromStdString(instrument.ChannelId());
  }

  QString documents() const { return home_.path(); }

  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance schedulerScope{scheduler};
  std::shared_ptr<CountingChannel> channel;

 private:
  QTemporaryDir home_;
  std::unique_ptr<plugin_embedding::PluginHost> host_;
};

}  // namespace device_link_test
