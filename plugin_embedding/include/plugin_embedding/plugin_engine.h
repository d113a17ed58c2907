#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin_embedding/plugin_embedding_c_api.h"

namespace plugin_embedding {

// Program side of the embedding, without Qt: owns the platform thread on which plugins run, the
// registrars and their messengers. Messages to the program, replies to the program's messages and
// handler calls for the program all go through the poster given at construction (the GUI thread).
class QUORVEL_EMBEDDING_EXPORT PluginEngine {
 public:
  using Task = std::function<void()>;
  // Must run the task later on the program's thread; may be called from any thread.
  using MainThreadPoster = std::function<void(Task task)>;
  // Reply to a message; an empty reply means no handler / not implemented.
  using BinaryReply = std::function<void(std::vector<uint8_t> reply)>;
  // Program-side handler of a channel (called through the poster). reply may be called once, later,
  // from the program's thread.
  using HostMessageHandler = std::function<void(std::vector<uint8_t> message, BinaryReply reply)>;

  explicit PluginEngine(MainThreadPoster post_to_main);
  // Shuts down.
  ~PluginEngine();
  PluginEngine(const PluginEngine&) = delete;
  PluginEngine& operator=(const PluginEngine&) = delete;

  // Makes a registrar and queues register_fn(registrar) on the platform thread; returns at once.
  QuorvelPluginRegistrarRef AddPlugin(QuorvelPluginRegisterFunction register_fn);
  // Queues a message for the plugin side of a channel; reply (optional) arrives through the poster,
  // empty when the channel has no handler, when the engine has shut down or when it shuts down before
  // the plugin answered. So every message with a reply handler gets exactly one reply.
  void SendToPlugin(const std::string& channel, std::vector<uint8_t> message, BinaryReply reply);
  // Program-side handler for messages the plugin sends on a channel; empty handler removes it. Messages
  // for a channel without handler get an empty reply.
  void SetHostMessageHandler(const std::string& channel, HostMessageHandler handler);

  // Destroys every registrar (and so its plugins) and releases every plugin handler, all on the platform
  // thread, then stops and joins that thread. Later sends are dropped. Idempotent.
  void Shutdown();

  bool IsRunning() const;
  bool OnPlatformThread() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace plugin_embedding
