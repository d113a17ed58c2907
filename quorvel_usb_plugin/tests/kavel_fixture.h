/*
 * Gives each derived test a fresh bus with one instrument that holds two stored tests, and a
 * plugin that has already listed it. The listing in SetUp is needed because commands find an
 * instrument only by an id the plugin has recorded. Tests then send commands through call() or
 * value() and change the instrument's behaviour through setFaults().
 */
#pragma once
// One simulated Kavel3 instrument, plugged and listed, and the real plugin talking to it.

#include <gtest/gtest.h>

#include "kavel_simulator/kavel3_instrument.h"
#include "plugin_harness.h"

namespace quorvel_test {

class KavelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kavel_sim::Reset();
    kavel_sim::Kavel3State state;
    state.tests.push_back({1700000000000, 7, 600, "Morning", kavel_sim::GeneratedTestFiles(7)});
    // Values at the limits: the largest unsigned 32-bit id, the largest 16-bit duration and a name
    // of 17 characters.
    state.tests.push_back(
        {1700086400000, 4294967295u, 65535, "SeventeenCharName", kavel_sim::GeneratedTestFiles(8)});
    instrument_ = kavel_sim::Kavel3Instrument::Plug("KV0000000001", state);
    id_ = instrument_->ChannelId();
    plugin_ = std::make_unique<PluginHarness>();
    const auto listed = plugin_->Call("ZorpCommListDevices");
    ASSERT_TRUE(listed.IsSuccess());
  }
  void TearDown() override {
    // The plugin goes before the bus it still holds handles on.
    plugin_.reset();
    kavel_sim::Reset();
  }

  MethodReply call(const std::string& method, EncodableMap more = {}) {
    return plugin_->Call(method, EncodableValue(Args(id_, std::move(more))));
  }
  EncodableValue value(const std::string& method, EncodableMap more = {}) {
    const auto r = call(method, std::move(more));
    EXPECT_TRUE(r.IsSuccess()) << method << ": " << r.error_code << " " << r.error_message.value_or("");
    return r.value;
  }
  // Starts from the faults now in force, so those set earlier stay unless the change touches them.
  void setFaults(const std::function<void(kavel_sim::Kavel3Faults&)>& change) {
    auto f = instrument_->Faults();
    change(f);
    instrument_->SetFaults(f);
  }

  std::shared_ptr<kavel_sim::Kavel3Instrument> instrument_;
  std::string id_;
  std::unique_ptr<PluginHarness> plugin_;
};

inline const std::string kNoAnswer = "No answer received from device.";
inline const std::string kUnableToSend = "Unable to send packet to device.";

}  // namespace quorvel_test
