/*
 * Runs plugin code on one thread fed by a task queue, and passes messages between it and the
 * program. A message to a plugin is queued, handed to the channel's callback with a response id,
 * and its answer goes back through the poster; a message from a plugin is posted to the program,
 * and its answer is queued for the platform thread. One mutex guards the queue, flags, handler
 * maps and waiting replies, and callbacks run after it is released, since they may call back in.
 * Shutdown refuses new work, then queues TearDown behind what is already waiting.
 */
#include "plugin_embedding/plugin_engine.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

struct QuorvelBinaryMessenger {
  plugin_embedding::PluginEngine::State* state;
};

struct QuorvelPluginRegistrar {
  plugin_embedding::PluginEngine::State* state;
  QuorvelPluginRegistrarDestroyCallback on_destroy = nullptr;
};

namespace plugin_embedding {

namespace {

// A plain copyable record that owns nothing by itself: copies share one user_data, so Release must
// run for just one of them.
struct PluginHandler {
  QuorvelBinaryMessageCallback callback = nullptr;
  void* user_data = nullptr;
  QuorvelUserDataDestroyCallback destroy = nullptr;

  void Release() const {
    if (destroy != nullptr) {
      destroy(user_data);
    }
  }
};

// Keeps an exception from leaving the thread function, which would end the process, and lets the
// rest of a teardown go on.
void RunGuarded(const PluginEngine::Task& task, const char* where) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plugin engine: exception in %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "plugin engine: exception in %s\n", where);
  }
}

}  // namespace

struct PluginEngine::State : std::enable_shared_from_this<PluginEngine::State> {
  explicit State(MainThreadPoster poster) : post_to_main(std::move(poster)) {}

  MainThreadPoster post_to_main;
  // One messenger serves all registrars of the engine; its address is the handle plugins hold.
  QuorvelBinaryMessenger messenger{this};

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> queue;
  bool accepting = true;     // sends and new work are taken
  bool stop_thread = false;  // the loop ends once the queue is empty
  // Set in the same locked step that finds the queue empty, so no task can slip in behind the last
  // look.
  bool thread_done = false;
  std::thread thread;
  // Kept apart because Shutdown moves thread out while tasks still need to know where they run.
  std::thread::id thread_id;

  // Entries stay until the state goes, so a registrar handle still points to its object after the
  // destroy callback.
  std::vector<std::unique_ptr<QuorvelPluginRegistrar>> registrars;
  std::map<std::string, PluginHandler> plugin_handlers;
  std::map<std::string, HostMessageHandler> host_handlers;
  uint64_t next_response = 1;
  std::unordered_map<uint64_t, BinaryReply> pending_responses;

  void Start() {
    thread = std::thread([this] { Loop(); });
    thread_id = thread.get_id();
  }

  void Loop() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return !queue.empty() || stop_thread; });
        // The wait ends with an empty queue only when stop_thread is set; tasks queued before that
        // are all run first.
        if (queue.empty()) {
          thread_done = true;
          return;
        }
        task = std::move(queue.front());
        queue.pop_front();
      }
      RunGuarded(task, "platform task");
    }
  }

  // Caller holds the mutex. False once the thread has ended.
  bool EnqueueLocked(Task task) {
    // Once stopping, only the platform thread may still queue: the loop is then inside a task of
    // its own and will look at the queue again.
    if (thread_done || (stop_thread && !OnPlatformThread())) {
      return false;
    }
    queue.push_back(std::move(task));
    wake.notify_one();
    return true;
  }

  bool OnPlatformThread() const { return std::this_thread::get_id() == thread_id; }

  void PostToMain(Task task) {
    if (post_to_main) {
      post_to_main(std::move(task));
    }
  }

  // Platform thread: one message from the program to a plugin handler.
  void DeliverToPlugin(const std::string& channel, const std::vector<uint8_t>& message, BinaryReply reply) {
    PluginHandler handler;
    uint64_t id = 0;
    {
      std::lock_guard lock(mutex);
      auto it = plugin_handlers.find(channel);
      if (it != plugin_handlers.end()) {
        handler = it->second;
        id = next_response++;
        // Registered before the callback runs, since the plugin may answer from inside it. reply
        // is moved only when a handler was found, so the branch below still has it otherwise.
        pending_responses.emplace(id, std::move(reply));
      }
    }
    if (handler.callback == nullptr) {
      if (reply) {
        PostToMain([reply = std::move(reply)] { reply({}); });
      }
      return;
    }
    // The callback gets borrowed memory: channel, message and msg itself last only until it
    // returns. The response handle is just the id, and may be used later.
    QuorvelBinaryMessage msg{sizeof(QuorvelBinaryMessage), channel.c_str(), message.data(), message.size(),
                             reinterpret_cast<QuorvelBinaryMessageResponseHandle>(id)};
    handler.callback(&messenger, &msg, handler.user_data);
  }

  bool Respond(uint64_t id, std::vector<uint8_t> data) {
    BinaryReply reply;
    {
      std::lock_guard lock(mutex);
      auto it = pending_responses.find(id);
      if (it == pending_responses.end()) {
        return false;
      }
      reply = std::move(it->second);
      // Erasing the id here makes the first answer the only one; a second finds nothing and
      // returns false.
      pending_responses.erase(it);
    }
    if (reply) {
      PostToMain([reply = std::move(reply), data = std::move(data)]() mutable { reply(std::move(data)); });
    }
    return true;
  }

  // Program thread: one message from a plugin to the program's handler.
  void DeliverToHost(const std::string& channel, std::vector<uint8_t> message,
                     QuorvelBinaryReplyCallback reply_callback, void* user_data) {
    HostMessageHandler handler;
    {
      std::lock_guard lock(mutex);
      auto it = host_handlers.find(channel);
      if (it != host_handlers.end()) {
        handler = it->second;
      }
    }
    BinaryReply reply;
    if (reply_callback != nullptr) {
      // The program may hold reply longer than the engine lives, so it must not keep the state
      // alive or touch it unchecked.
      std::weak_ptr<State> weak = weak_from_this();
      reply = [weak, reply_callback, user_data](std::vector<uint8_t> data) {
        auto self = weak.lock();
        if (!self) {
          return;
        }
        // Declared after self, so the mutex is unlocked before what may be the last reference to
        // the state goes.
        std::lock_guard lock(self->mutex);
        self->EnqueueLocked([reply_callback, user_data, data = std::move(data)] {
          reply_callback(data.data(), data.size(), user_data);
        });
      };
    }
    if (!handler) {
      if (reply) {
        reply({});
      }
      return;
    }
    handler(std::move(message), std::move(reply));
  }

  // Platform thread, last task: plugins go first (their destructors may still use the messenger), then
  // every handler's user data, then calls still waiting get an empty reply so no caller waits forever.
  void TearDown() {
    std::vector<QuorvelPluginRegistrar*> to_destroy;
    {
      std::lock_guard lock(mutex);
      // Last added goes first. Plain pointers are copied out because the destroy callbacks run
      // without the mutex, which they may lock themselves.
      for (auto it = registrars.rbegin(); it != registrars.rend(); ++it) {
        to_destroy.push_back(it->get());
      }
    }
    for (QuorvelPluginRegistrar* registrar : to_destroy) {
      QuorvelPluginRegistrarDestroyCallback on_destroy = nullptr;
      {
        std::lock_guard lock(mutex);
        std::swap(on_destroy, registrar->on_destroy);
      }
      if (on_destroy != nullptr) {
        RunGuarded([&] { on_destroy(registrar); }, "registrar destruction");
      }
    }
    std::map<std::string, PluginHandler> handlers;
    std::unordered_map<uint64_t, BinaryReply> pending;
    {
      std::lock_guard lock(mutex);
      handlers.swap(plugin_handlers);
      pending.swap(pending_responses);
      // Set in the same step as the swaps, so a handler is either in the swapped map or refused by
      // QuorvelBinaryMessengerSetCallback. Releases that plugins queued from their destructors
      // still run, as the loop ends only on an empty queue.
      stop_thread = true;
      wake.notify_one();
    }
    for (const auto& entry : handlers) {
      const PluginHandler& handler = entry.second;
      RunGuarded([&handler] { handler.Release(); }, "handler release");
    }
    for (auto& [id, reply] : pending) {
      if (reply) {
        PostToMain([reply = std::move(reply)] { reply({}); });
      }
    }
  }
};

PluginEngine::PluginEngine(MainThreadPoster post_to_main)
    : state_(std::make_shared<State>(std::move(post_to_main))) {
  state_->Start();
}

PluginEngine::~PluginEngine() { Shutdown(); }

// Returns null after Shutdown. Registration is queued under the same lock that adds the registrar,
// so messages sent after this call reach the plugin after register_fn has run.
QuorvelPluginRegistrarRef PluginEngine::AddPlugin(QuorvelPluginRegisterFunction register_fn) {
  std::lock_guard lock(state_->mutex);
  if (!state_->accepting) {
    return nullptr;
  }
  state_->registrars.push_back(
      std::make_unique<QuorvelPluginRegistrar>(QuorvelPluginRegistrar{state_.get()}));
  QuorvelPluginRegistrar* registrar = state_->registrars.back().get();
  if (register_fn != nullptr) {
    state_->EnqueueLocked([register_fn, registrar] { register_fn(registrar); });
  }
  return registrar;
}

void PluginEngine::SendToPlugin(const std::string& channel, std::vector<uint8_t> message, BinaryReply reply) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->accepting) {
      State* state = state_.get();
      state_->EnqueueLocked(
          [state, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            state->DeliverToPlugin(channel, message, std::move(reply));
          });
      return;
    }
  }
  if (reply) {
    state_->PostToMain([reply = std::move(reply)] { reply({}); });
  }
}

void PluginEngine::SetHostMessageHandler(const std::string& channel, HostMessageHandler handler) {
  // Destroying a handler can run captured objects' destructors, which would deadlock if they
  // called the engine with the mutex held.
  HostMessageHandler old;
  {
    std::lock_guard lock(state_->mutex);
    auto& slot = state_->host_handlers[channel];
    old = std::move(slot);
    slot = std::move(handler);
    if (!slot) {
      state_->host_handlers.erase(channel);
    }
  }
  // old is released here, outside the lock.
}

void PluginEngine::Shutdown() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    // The flag makes later calls return here; work queued before it was cleared still runs, ahead
    // of TearDown.
    if (!state_->accepting) {
      return;
    }
    state_->accepting = false;
    State* state = state_.get();
    state_->EnqueueLocked([state] { state->TearDown(); });
    thread = std::move(state_->thread);
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      // Shut down from a plugin task: the loop ends by itself after the teardown task.
      thread.detach();
    } else {
      // Joined without the mutex, which the loop needs to finish its tasks.
      thread.join();
    }
  }
}

bool PluginEngine::IsRunning() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepting;
}

bool PluginEngine::OnPlatformThread() const { return state_->OnPlatformThread(); }

}  // namespace plugin_embedding

using plugin_embedding::PluginHandler;

extern "C" {

QuorvelBinaryMessengerRef QuorvelPluginRegistrarGetMessenger(QuorvelPluginRegistrarRef registrar) {
  return registrar != nullptr ? &registrar->state->messenger : nullptr;
}

void QuorvelPluginRegistrarSetDestructionHandler(QuorvelPluginRegistrarRef registrar,
                                                 QuorvelPluginRegistrarDestroyCallback callback) {
  if (registrar == nullptr) {
    return;
  }
  std::lock_guard lock(registrar->state->mutex);
  registrar->on_destroy = callback;
}

bool QuorvelBinaryMessengerSend(QuorvelBinaryMessengerRef messenger, const char* channel,
                                const uint8_t* message, size_t message_size, QuorvelBinaryReplyCallback reply,
                                void* user_data) {
  if (messenger == nullptr || channel == nullptr || (message == nullptr && message_size != 0)) {
    return false;
  }
  auto* state = messenger->state;
  std::shared_ptr<plugin_embedding::PluginEngine::State> self;
  {
    std::lock_guard lock(state->mutex);
    // False means reply will never be called, and user_data stays with the caller.
    if (!state->accepting) {
      return false;
    }
    // The posted task holds the state, since it may run long after this call, even after the
    // engine object is gone.
    self = state->shared_from_this();
  }
  // Copied, so the caller's buffers need to last only for this call.
  std::vector<uint8_t> bytes(message, message + message_size);
  std::string name(channel);
  self->PostToMain([self, name = std::move(name), bytes = std::move(bytes), reply, user_data]() mutable {
    self->DeliverToHost(name, std::move(bytes), reply, user_data);
  });
  return true;
}

bool QuorvelBinaryMessengerSendResponse(QuorvelBinaryMessengerRef messenger,
                                        QuorvelBinaryMessageResponseHandle handle, const uint8_t* data,
                                        size_t data_size) {
  if (messenger == nullptr || (data == nullptr && data_size != 0)) {
    return false;
  }
  return messenger->state->Respond(reinterpret_cast<uint64_t>(handle),
                                   std::vector<uint8_t>(data, data + data_size));
}

void QuorvelBinaryMessengerSetCallback(QuorvelBinaryMessengerRef messenger, const char* channel,
                                       QuorvelBinaryMessageCallback callback, void* user_data,
                                       QuorvelUserDataDestroyCallback destroy) {
  if (messenger == nullptr || channel == nullptr) {
    if (destroy != nullptr) {
      destroy(user_data);
    }
    return;
  }
  auto* state = messenger->state;
  std::vector<PluginHandler> released;
  bool queued = false;
  {
    std::lock_guard lock(state->mutex);
    auto it = state->plugin_handlers.find(channel);
    if (it != state->plugin_handlers.end()) {
      released.push_back(it->second);
      state->plugin_handlers.erase(it);
    }
    if (callback != nullptr) {
      if (!state->stop_thread && !state->thread_done) {
        state->plugin_handlers[channel] = PluginHandler{callback, user_data, destroy};
      } else {
        // Too late to install: the new user data goes at once too.
        released.push_back(PluginHandler{nullptr, user_data, destroy});
      }
    }
    // The old handler may be running right now (a handler replacing itself): release it after the
    // current platform task.
    if (!released.empty()) {
      // Captured by copy: if the queue refuses the task, the loop below still has the list and
      // releases it on the calling thread, with the mutex free.
      queued = state->EnqueueLocked([released] {
        for (const auto& handler : released) {
          handler.Release();
        }
      });
    }
  }
  if (!queued) {
    for (const auto& handler : released) {
      handler.Release();
    }
  }
}

}  // extern "C"
