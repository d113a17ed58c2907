// A plugin library for the embedding tests, loaded through QLibrary like the real one.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "plugin_embedding/method_channel.h"
#include "plugin_embedding/plugin_registrar.h"
#include "plugin_embedding/plugin_registrar_manager.h"

using namespace plugin_embedding;

namespace {

// Counts destructions over the library's whole life and is never reset, so a test should compare
// it with an earlier reading.
std::atomic<int> g_destroyed{0};
std::atomic<bool> g_destroyed_on_handler_thread{false};
std::atomic<bool> g_worker_sent{false};
std::atomic<bool> g_worker_go{false};

// Hashes the calling thread's id into an integer an EncodableValue can carry; tags are only good
// for comparing for equality, and may be negative.
int64_t ThreadTag() { return static_cast<int64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())); }

class TestPlugin : public Plugin {
 public:
  explicit TestPlugin(std::shared_ptr<MethodChannel> channel) : channel_(std::move(channel)) {
    channel_->SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      handler_thread_ = std::this_thread::get_id();
      Handle(call, std::move(result));
    });
  }

  // Raises the go flag before joining: a worker still waiting for the test would otherwise loop
  // forever and the join would never return. The count goes up last, so a reader who sees the new
  // count also finds the thread flag set. If no call was ever handled, handler_thread_ is still
  // the default id and the flag becomes false.
  ~TestPlugin() override {
    g_worker_go = true;
    if (worker_.joinable()) {
      worker_.join();
    }
    g_destroyed_on_handler_thread = std::this_thread::get_id() == handler_thread_;
    ++g_destroyed;
  }

 private:
  void Handle(const MethodCall& call, std::unique_ptr<MethodResult> result) {
    const std::string& name = call.method_name();
    // Declared before args and kept as a local, because args may refer to it for the rest of the
    // call.
    const EncodableValue null;
    const EncodableValue& args = call.arguments() ? *call.arguments() : null;
    if (name == "echo") {
      result->Success(args);
    } else if (name == "noValue") {
      result->Success();
    } else if (name == "error") {
      result->Error("some_code", "some message", EncodableValue(EncodableList{1, "two"}));
    } else if (name == "threadTag") {
      result->Success(EncodableValue(ThreadTag()));
    } else if (name == "throw") {
      throw std::runtime_error("handler failed");
    } else if (name == "drop") {
      // The result goes unanswered.
    } else if (name == "answerTwice") {
      result->Success(EncodableValue("first"));
      result->Success(EncodableValue("second"));
    } else if (name == "callbackFromWorker") {
      // Assigning to a thread that is still joinable terminates the process, so the earlier worker
      // is joined first. That blocks until it has been released, so release one worker before
      // asking for the next. Resetting the flags after the join keeps the old worker from setting
      // g_worker_sent again.
      if (worker_.joinable()) {
        worker_.join();
      }
      g_worker_sent = false;
      g_worker_go = false;
      // The worker outlives this call, so it gets its own share of the channel and a copy of the
      // arguments, not references.
      std::shared_ptr<MethodChannel> channel = channel_;
      EncodableValue payload = args;
      worker_ = std::thread([channel, payload] {
        // Waits for the test, so that the test decides when the GUI thread is not serving events.
        while (!g_worker_go) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EncodableMap map{{EncodableValue("workerTag"), EncodableValue(ThreadTag())},
                         {EncodableValue("payload"), payload}};
        channel->InvokeMethod("workerCallback", std::make_unique<EncodableValue>(map));
        g_worker_sent = true;
      });
      // Answers at once, while the worker still waits for TestPluginReleaseWorker.
      result->Success();
    } else {
      result->NotImplemented();
    }
  }

  std::shared_ptr<MethodChannel> channel_;
  std::thread worker_;
  std::thread::id handler_thread_;
};

}  // namespace

extern "C" {

QUORVEL_PLUGIN_EXPORT void TestPluginRegisterWithRegistrar(QuorvelPluginRegistrarRef handle) {
  PluginRegistrar* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar(handle);
  auto channel = std::make_shared<MethodChannel>(registrar->messenger(), "test_channel");
  // The registrar takes ownership of the plugin, so the plugin's destructor runs when the
  // registrar lets go of it.
  registrar->AddPlugin(std::make_unique<TestPlugin>(channel));
}

QUORVEL_PLUGIN_EXPORT int TestPluginDestroyedCount() { return g_destroyed; }
QUORVEL_PLUGIN_EXPORT bool TestPluginDestroyedOnHandlerThread() { return g_destroyed_on_handler_thread; }
QUORVEL_PLUGIN_EXPORT bool TestPluginWorkerSent() { return g_worker_sent; }
QUORVEL_PLUGIN_EXPORT void TestPluginReleaseWorker() { g_worker_go = true; }

}  // extern "C"
