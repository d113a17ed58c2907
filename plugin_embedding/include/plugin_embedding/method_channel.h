#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plugin_embedding/binary_messenger.h"
#include "plugin_embedding/encodable_value.h"
#include "plugin_embedding/method_call.h"
#include "plugin_embedding/method_reply.h"
#include "plugin_embedding/method_result.h"

namespace plugin_embedding {

// Plugin-side method channel with the standard method codec.
class MethodChannel {
 public:
  // Runs on the platform thread; the handler owns the result and answers it once (possibly later).
  using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
  // Decoded reply of a call the plugin made; runs on the platform thread.
  using ReplyHandler = std::function<void(const MethodReply& reply)>;

  // The messenger is copied; the channel does not depend on the registrar staying alive.
  MethodChannel(const BinaryMessenger* messenger, std::string name);

  const std::string& name() const { return name_; }

  // Empty handler removes it.
  void SetMethodCallHandler(MethodCallHandler handler) const;

  // Calls a method on the program. Safe from any thread: encodes, enqueues and returns at once.
  // Without a reply handler nothing is awaited or decoded. False when the message was dropped.
  bool InvokeMethod(const std::string& method, std::unique_ptr<EncodableValue> arguments,
                    ReplyHandler on_reply = nullptr) const;

 private:
  BinaryMessenger messenger_;
  std::string name_;
};

}  // namespace plugin_embedding
