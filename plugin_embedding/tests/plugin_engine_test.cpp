// The engine without Qt: the program's thread is the test thread, draining a hand-held task queue.
#include "plugin_embedding/plugin_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "plugin_embedding/method_channel.h"
#include "plugin_embedding/plugin_registrar_manager.h"
#include "plugin_embedding/standard_method_codec.h"

using namespace plugin_embedding;
using namespace std::chrono_literals;

namespace {

// Plays the part of the program's event loop: tasks may be posted from other threads and wait
// until a test runs them in RunUntil.
class MainQueue {
 public:
  // The returned function captures this, so the queue must outlive the engine that holds it.
  PluginEngine::MainThreadPoster Poster() {
    return [this](PluginEngine::Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      wake_.notify_all();
    };
  }

  // Runs posted tasks on this thread until done() holds; false after a generous deadline.
  template <typename Pred>
  bool RunUntil(Pred done) {
    // One deadline covers the whole loop, not each task.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // done() is checked before each task, so tasks behind the one that satisfied it stay in the
    // queue.
    while (!done()) {
      PluginEngine::Task task;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) {
          return false;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs with the lock released, because a task may post another one and mutex_ is not
      // recursive.
      task();
    }
    return true;
  }

  size_t Pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PluginEngine::Task> tasks_;
};

// An in-process plugin whose behaviour the tests set through these globals.
struct Probe {
  // Atomic because the plugin's destructor counts on the engine's thread while the test reads on
  // its own.
  std::atomic<int> destroyed{0};
  std::thread::id handler_thread;
  std::thread::id destroy_thread;
  std::unique_ptr<MethodResult> held;  // a call answered only at shutdown
  std::shared_ptr<MethodChannel> channel;
};
// RegisterProbe is passed as a plain function and can capture nothing, so it finds the current
// test's Probe here.
Probe* g_probe = nullptr;

class ProbePlugin : public Plugin {
 public:
  ~ProbePlugin() override {
    // Stored before the counter goes up, so whoever sees the new count also sees the thread id.
    g_probe->destroy_thread = std::this_thread::get_id();
    ++g_probe->destroyed;
  }
};

// The channel is kept in the Probe and not in the plugin, which lets a test still send through it
// after the plugin is destroyed.
void RegisterProbe(QuorvelPluginRegistrarRef handle) {
  PluginRegistrar* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar(handle);
  g_probe->channel = std::make_shared<MethodChannel>(registrar->messenger(), "probe");
  g_probe->channel->SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    g_probe->handler_thread = std::this_thread::get_id();
    if (call.method_name() == "hold") {
      // Moving the result out leaves the call unanswered when the handler returns.
      g_probe->held = std::move(result);
    } else {
      result->Success(EncodableValue(call.method_name()));
    }
  });
  registrar->AddPlugin(std::make_unique<ProbePlugin>());
}

class PluginEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { g_probe = &probe_; }
  // The engine goes first: destroying the plugin writes through g_probe, which must still be set.
  void TearDown() override {
    engine_.reset();
    g_probe = nullptr;
  }

  // Sends one call and drains the queue on this thread until its reply is in. Returns nullopt if
  // the deadline passes first.
  std::optional<MethodReply> Call(const std::string& channel, const std::string& method) {
    std::optional<MethodReply> reply;
    engine_->SendToPlugin(
        channel, standard_codec::EncodeMethodCall(MethodCall(method)),
        [&reply](std::vector<uint8_t> bytes) { reply = standard_codec::DecodeEnvelope(bytes); });
    if (!main_.RunUntil([&] { return reply.has_value(); })) {
      return std::nullopt;
    }
    return reply;
  }

  Probe probe_;
  MainQueue main_;
  // Declared after main_ so that the queue exists when the poster is made and is destroyed after
  // the engine.
  std::unique_ptr<PluginEngine> engine_ = std::make_unique<PluginEngine>(main_.Poster());
};

}  // namespace

TEST_F(PluginEngineTest, CallsRunOnThePlatformThreadAndRepliesComeThroughThePoster) {
  engine_->AddPlugin(&RegisterProbe);
  auto reply = Call("probe", "hello");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, MethodReply::Kind::kSuccess);
  EXPECT_EQ(reply->value, EncodableValue("hello"));
  EXPECT_NE(probe_.handler_thread, std::this_thread::get_id());
  // A default id would mean that the handler never ran, and the check above would pass all the
  // same.
  EXPECT_NE(probe_.handler_thread, std::thread::id());

  // A channel nobody handles answers empty: not implemented.
  auto none = Call("nobody", "hello");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind, MethodReply::Kind::kNotImplemented);
}

TEST_F(PluginEngineTest, PluginSendsReachTheProgramHandlerAndItsReplyComesBackOnThePlatformThread) {
  engine_->AddPlugin(&RegisterProbe);
  // This round trip shows that the channel exists before the worker uses it, and records
  // handler_thread for the last check.
  ASSERT_TRUE(Call("probe", "ready"));
  std::optional<MethodCall> received;
  engine_->SetHostMessageHandler("probe", [&](std::vector<uint8_t> message, PluginEngine::BinaryReply reply) {
    received = standard_codec::DecodeMethodCall(message);
    const EncodableValue answer("from program");
    reply(standard_codec::EncodeSuccessEnvelope(&answer));
  });

  std::mutex mutex;
  std::condition_variable done;
  std::optional<MethodReply> plugin_side;
  std::thread::id reply_thread;
  std::thread worker([&] {
    g_probe->channel->InvokeMethod("ask", std::make_unique<EncodableValue>(EncodableValue(int32_t{3})),
                                   [&](const MethodReply& reply) {
                                     std::lock_guard lock(mutex);
                                     plugin_side = reply;
                                     reply_thread = std::this_thread::get_id();
                                     done.notify_all();
                                   });
  });
  // Joined before this thread drains the queue, so InvokeMethod has to return without waiting for
  // the program's handler.
  worker.join();
  ASSERT_TRUE(main_.RunUntil([&] { return received.has_value(); }));
  EXPECT_EQ(received->method_name(), "ask");
  EXPECT_EQ(*received->arguments(), EncodableValue(int32_t{3}));
  std::unique_lock lock(mutex);
  // The plugin's reply callback does not come through main_, so this waits on the condition
  // variable and not in RunUntil.
  ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return plugin_side.has_value(); }));
  EXPECT_EQ(plugin_side->value, EncodableValue("from program"));
  EXPECT_EQ(reply_thread, probe_.handler_thread);
}

TEST_F(PluginEngineTest, ShutdownDestroysPluginsOnTheirThreadAndNoCallerWaitsForever) {
  engine_->AddPlugin(&RegisterProbe);
  std::optional<MethodReply> held_reply;
  engine_->SendToPlugin(
      "probe", standard_codec::EncodeMethodCall(MethodCall("hold")),
      [&](std::vector<uint8_t> bytes) { held_reply = standard_codec::DecodeEnvelope(bytes); });
  ASSERT_TRUE(Call("probe", "after"));  // the held call has reached the plugin by now
  EXPECT_FALSE(held_reply);

  // Releasing the held result inside a plugin destructor would be the plugin's business; here it is
  // kept past the plugin, so the engine answers the call itself.
  engine_->Shutdown();
  EXPECT_EQ(probe_.destroyed, 1);
  EXPECT_EQ(probe_.destroy_thread, probe_.handler_thread);
  // The engine's answer to the held call goes through the poster like any other reply, so the
  // queue has to be drained once more.
  ASSERT_TRUE(main_.RunUntil([&] { return held_reply.has_value(); }));
  EXPECT_EQ(held_reply->kind, MethodReply::Kind::kNotImplemented);

  // After shutdown: program calls get an empty reply, plugin sends are refused without blocking.
  auto late = Call("probe", "late");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->kind, MethodReply::Kind::kNotImplemented);
  EXPECT_FALSE(probe_.channel->InvokeMethod("late", nullptr));
  probe_.held.reset();  // answering now is ignored: the call was already answered
  // Call has already run the late reply, so a task left here could only come from the refused send
  // or the released result.
  EXPECT_EQ(main_.Pending(), 0u);
}
