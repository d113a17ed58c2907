/*
 * Drives the plugin through encoded messages, as a host program would, with the test thread doing
 * the work. A call is encoded and handed to the engine, whose tasks arrive in post() and wait in a
 * queue guarded by mutex_. PumpUntil takes them out and runs them on the calling thread, and that
 * is how replies and callbacks come in. Nothing moves unless the test pumps, so waiting for a
 * callback without pumping would never end.
 */
#include "plugin_harness.h"

#include "plugin_embedding/standard_method_codec.h"
#include "quorvel_usb_plugin/quorvel_usb_plugin_c_api.h"

namespace quorvel_test {

namespace codec = plugin_embedding::standard_codec;

// The lambda uses the queue, the mutex and the condition variable. engine_ is declared last in the
// class, so those exist before the engine can post and outlive it on destruction.
PluginHarness::PluginHarness()
    : engine_(std::make_unique<plugin_embedding::PluginEngine>(
          [this](plugin_embedding::PluginEngine::Task task) { post(std::move(task)); })) {
  engine_->SetHostMessageHandler("quorvel_usb", [this](std::vector<uint8_t> message,
                                                       plugin_embedding::PluginEngine::BinaryReply reply) {
    auto call = codec::DecodeMethodCall(message);
    if (call) {
      callbacks_.push_back({call->method_name(), call->arguments() ? *call->arguments() : EncodableValue(),
                            std::this_thread::get_id()});
    }
    // The callback is answered before the hook runs, so the hook may make calls of its own without
    // leaving this answer pending.
    if (reply) reply(codec::EncodeSuccessEnvelope());
    if (call && onCallback_) {
      // A copy, because a hook that pumps can add to callbacks_ and move its elements.
      const ReceivedCallback received = callbacks_.back();
      onCallback_(received);
    }
  });
  engine_->AddPlugin(QuorvelUsbPluginCApiRegisterWithRegistrar);
}

PluginHarness::~PluginHarness() { Shutdown(); }

void PluginHarness::OnCallback(std::function<void(const ReceivedCallback&)> hook) {
  holdSenders_ = static_cast<bool>(hook);
  onCallback_ = std::move(hook);
}

// May be called by a test and again by the destructor; the second time engine_ is null and nothing
// is left to stop.
void PluginHarness::Shutdown() {
  {
    std::lock_guard l(mutex_);
    // Set before the engine shuts down: a held sender waits for a task that nobody pumps any more,
    // and this flag lets it go.
    shuttingDown_ = true;
  }
  wake_.notify_all();
  if (engine_) {
    engine_->Shutdown();
    engine_.reset();
  }
  // Tasks still queued are dropped without being run. The swap lets them be destroyed after the
  // lock is released, so their destructors do not run under mutex_.
  std::deque<plugin_embedding::PluginEngine::Task> rest;
  {
    std::lock_guard l(mutex_);
    rest.swap(queue_);
  }
}

void PluginHarness::post(plugin_embedding::PluginEngine::Task task) {
  // Only a plugin worker posts from a thread other than the platform thread and this one.
  const bool hold =
      holdSenders_ && std::this_thread::get_id() != testThread_ && engine_ && !engine_->OnPlatformThread();
  // Shared, because a sender released by shutdown leaves while the queued task still refers to the
  // flag.
  auto handled = std::make_shared<bool>(false);
  {
    std::lock_guard l(mutex_);
    if (hold) {
      // The flag is set only after the whole task has run, including the test's hook, which keeps
      // the sender held that long.
      queue_.push_back([this, handled, task = std::move(task)] {
        task();
        {
          std::lock_guard done(mutex_);
          *handled = true;
        }
        wake_.notify_all();
      });
    } else {
      queue_.push_back(std::move(task));
    }
  }
  wake_.notify_all();
  if (hold) {
    std::unique_lock l(mutex_);
    wake_.wait(l, [&] { return *handled || shuttingDown_; });
  }
}

bool PluginHarness::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    plugin_embedding::PluginEngine::Task task;
    {
      std::unique_lock l(mutex_);
      // Short slices: `done` may watch something other than this queue.
      const auto slice = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
      if (!wake_.wait_until(l, slice, [this] { return !queue_.empty(); })) {
        if (std::chrono::steady_clock::now() >= end) break;
        continue;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, since a task may post another one and post() locks the same mutex.
    task();
  }
  return done();
}

MethodReply PluginHarness::send(std::vector<uint8_t> message) {
  // Shared with the reply handler, so a reply that comes after the time limit still has somewhere
  // to go.
  auto reply = std::make_shared<std::optional<MethodReply>>();
  engine_->SendToPlugin("quorvel_usb", std::move(message),
                        [reply](std::vector<uint8_t> bytes) { *reply = codec::DecodeEnvelope(bytes); });
  if (!PumpUntil([&] { return reply->has_value(); })) {
    MethodReply none;
    none.kind = MethodReply::Kind::kMalformed;
    none.malformed_reason = "no reply within the time limit";
    return none;
  }
  return **reply;
}

MethodReply PluginHarness::Call(const std::string& method, const EncodableValue& arguments) {
  return send(codec::EncodeMethodCall(plugin_embedding::MethodCall(method, arguments)));
}

MethodReply PluginHarness::CallWithoutArguments(const std::string& method) {
  return send(codec::EncodeMethodCall(plugin_embedding::MethodCall(method)));
}

int PluginHarness::CountCallbacks(const std::string& method) const {
  int n = 0;
  for (const auto& c : callbacks_) n += c.method == method ? 1 : 0;
  return n;
}

EncodableMap Args(const std::string& id, EncodableMap more) {
  // Replaces an "id" already present in the given entries.
  more[EncodableValue("id")] = EncodableValue(id);
  return more;
}

bool IsError(const MethodReply& r, const std::string& code, const std::string& message) {
  if (r.kind != MethodReply::Kind::kError || r.error_code != code) return false;
  // An empty expected message means that the reply must have no message at all, not that the
  // message is ignored.
  return message.empty() ? !r.error_message.has_value() : r.error_message == message;
}

}  // namespace quorvel_test
