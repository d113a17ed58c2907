#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "plugin_embedding/encodable_value.h"
#include "quorvel_async/virtual_scheduler.h"
#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"

namespace quorvel_usb::test {

using plugin_embedding::EncodableList;
using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;

// What the fake plugin answers to one call.
struct FakeReply {
  plugin_embedding::MethodReply reply;
  bool silent = false;  // never answers (avoid: the waiting coroutines never end)
  std::int64_t latencyMs = 10;

  static FakeReply value(EncodableValue v = EncodableValue(), std::int64_t latencyMs = 10);
  static FakeReply error(const std::string& code, const std::string& message, std::int64_t latencyMs = 10);
  // The plugin's command failure.
  static FakeReply io(const std::string& message) { return error("error_generic_io", message); }
  static FakeReply silence();
};

struct RecordedCall {
  QString method;
  EncodableValue arguments;
  std::int64_t atMs;
};

// A scripted plugin behind the replaceable channel; replies come on the virtual clock.
class FakeUsbChannel : public QuorvelUsbChannel {
 public:
  using Script = std::function<FakeReply(const EncodableValue& arguments)>;

  explicit FakeUsbChannel(quorvel::VirtualScheduler& scheduler) : scheduler_(scheduler) {}

  void on(const QString& method, Script script) { scripts_[method] = std::move(script); }
  void on(const QString& method, FakeReply reply) {
    scripts_[method] = [reply](const EncodableValue&) { return reply; };
  }

  void invokeMethod(const QString& method, const EncodableValue& arguments, ReplyHandler onReply) override;
  void setMethodCallHandler(MethodCallHandler handler) override { handler_ = std::move(handler); }

  // An incoming call as the plugin would make it; the reply the program gave, if any.
  std::optional<plugin_embedding::MethodReply> sendCallback(const std::string& method,
                                                            std::optional<EncodableValue> arguments);

  std::vector<RecordedCall> calls;
  int count(const QString& method) const;
  std::vector<RecordedCall> callsOf(const QString& method) const;
  bool hasHandler() const { return static_cast<bool>(handler_); }

 private:
  quorvel::VirtualScheduler& scheduler_;
  std::map<QString, Script> scripts_;
  MethodCallHandler handler_;
};

EncodableValue map(std::initializer_list<std::pair<const char*, EncodableValue>> items);
// The value under a key of a call's argument map.
EncodableValue arg(const RecordedCall& call, const char* key);

// Virtual time, the fake channel, and fresh device-link singletons for every test.
class DeviceLinkTest : public ::testing::Test {
 protected:
  DeviceLinkTest();
  ~DeviceLinkTest() override;

  // Runs the virtual clock until the coroutine's result is there (at most limitMs).
  template <typename T>
  T run(QCoro::Task<T> task, std::int64_t limitMs = 120000) {
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<void> {
      out = co_await std::move(t);
    };
    auto done = runner(std::move(task), result);
    const std::int64_t end = scheduler.nowMs() + limitMs;
    while (!result && scheduler.nowMs() < end) {
      scheduler.advanceBy(1);
    }
    EXPECT_TRUE(result.has_value()) << "the call did not complete";
    return result ? std::move(*result) : T{};
  }

  void run(QCoro::Task<void> task, std::int64_t limitMs = 120000) {
    bool done = false;
    auto runner = [](QCoro::Task<void> t, bool& out) -> QCoro::Task<void> {
      co_await std::move(t);
      out = true;
    };
    auto started = runner(std::move(task), done);
    const std::int64_t end = scheduler.nowMs() + limitMs;
    while (!done && scheduler.nowMs() < end) {
      scheduler.advanceBy(1);
    }
    EXPECT_TRUE(done) << "the call did not complete";
  }

  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance schedulerScope{scheduler};
  std::shared_ptr<FakeUsbChannel> channel = std::make_shared<FakeUsbChannel>(scheduler);
};

}  // namespace quorvel_usb::test
