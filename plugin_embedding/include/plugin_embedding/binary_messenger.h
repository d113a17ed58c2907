#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "plugin_embedding/plugin_embedding_c_api.h"

namespace plugin_embedding {

// Plugin-side view of the engine's messenger. A small value around the C handle: copies are cheap and
// stay usable after the registrar is gone (sends are then dropped).
class BinaryMessenger {
 public:
  // Reply to a message the plugin sent; runs on the platform thread.
  using BinaryReply = std::function<void(const uint8_t* reply, size_t reply_size)>;
  // Handler of a channel; runs on the platform thread. reply may be called later, from any thread,
  // at most once.
  using BinaryMessageHandler =
      std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)>;

  explicit BinaryMessenger(QuorvelBinaryMessengerRef messenger) : messenger_(messenger) {}

  // Copies the message and returns at once; never waits for the program. False when it was dropped.
  bool Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply = nullptr) const;
  // Empty handler removes the channel's handler.
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) const;

  QuorvelBinaryMessengerRef handle() const { return messenger_; }

 private:
  QuorvelBinaryMessengerRef messenger_;
};

}  // namespace plugin_embedding
