#pragma once
// Runs the real plugin library on the embedding's engine, with the test thread as the program's
// thread: replies and the plugin's callbacks are queued and run when the test pumps.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin_embedding/encodable_value.h"
#include "plugin_embedding/method_call.h"
#include "plugin_embedding/method_reply.h"
#include "plugin_embedding/plugin_engine.h"

namespace quorvel_test {

using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;
using plugin_embedding::MethodReply;

struct ReceivedCallback {
  std::string method;
  EncodableValue arguments;
  std::thread::id thread;
};

class PluginHarness {
 public:
  PluginHarness();
  ~PluginHarness();

  // Sends one call and pumps until its reply arrives (at most 20 s of real time).
  MethodReply Call(const std::string& method, const EncodableValue& arguments = EncodableValue());
  // A call without any argument value.
  MethodReply CallWithoutArguments(const std::string& method);
  // Pumps until `done` holds or the real-time limit passes; true when it held.
  bool PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));

  const std::vector<ReceivedCallback>& callbacks() const { return callbacks_; }
  // Runs on the test thread as each callback arrives. Meanwhile the plugin thread that sent it is
  // held just after its send, until the hook has returned: the slowest that thread can be, seen
  // from a program that answers the callback at once.
  void OnCallback(std::function<void(const ReceivedCallback&)> hook);
  int CountCallbacks(const std::string& method) const;

  void Shutdown();

 private:
  void post(plugin_embedding::PluginEngine::Task task);
  MethodReply send(std::vector<uint8_t> message);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<plugin_embedding::PluginEngine::Task> queue_;
  std::vector<ReceivedCallback> callbacks_;
  std::function<void(const ReceivedCallback&)> onCallback_;
  std::atomic<bool> holdSenders_{false};
  std::thread::id testThread_ = std::this_thread::get_id();
  bool shuttingDown_ = false;  // under mutex_: held senders go
  std::unique_ptr<plugin_embedding::PluginEngine> engine_;
};

// {"id": id} plus the given entries.
EncodableMap Args(const std::string& id, EncodableMap more = {});

// Shorthands for reading replies.
bool IsError(const MethodReply& r, const std::string& code, const std::string& message = "");

}  // namespace quorvel_test
