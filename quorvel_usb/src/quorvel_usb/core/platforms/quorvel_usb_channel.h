#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plugin_embedding/encodable_value.h"
#include "plugin_embedding/method_call.h"
#include "plugin_embedding/method_reply.h"
#include "plugin_embedding/method_result.h"
#include "zorp_exception/errors.h"

namespace plugin_embedding {
class PluginHost;
class HostMethodChannel;
}  // namespace plugin_embedding

namespace quorvel_usb {

// A failed channel call: the plugin's error reply, a not-implemented reply or a reply that is no
// envelope. The text holds the code and the message.
class UsbChannelException : public zorp::Exception {
 public:
  UsbChannelException(std::string code, std::optional<std::string> message);
  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }

 private:
  std::string code_;
  std::optional<std::string> message_;
};

}  // namespace quorvel_usb

// The one method channel "quorvel_usb" between the program and the USB plugin: outgoing calls of both
// channel implementations and the incoming callbacks. Replaceable process-wide (tests use a fake).
class QuorvelUsbChannel {
 public:
  static constexpr const char* kName = "quorvel_usb";
  using ReplyHandler = std::function<void(const plugin_embedding::MethodReply& reply)>;
  using MethodCallHandler = std::function<void(const plugin_embedding::MethodCall& call,
                                               std::unique_ptr<plugin_embedding::MethodResult> result)>;

  virtual ~QuorvelUsbChannel();

  // Sends the call; onReply runs in a later turn of the event loop.
  virtual void invokeMethod(const QString& method, const plugin_embedding::EncodableValue& arguments,
                            ReplyHandler onReply) = 0;
  virtual void setMethodCallHandler(MethodCallHandler handler) = 0;

  // The success value; an error, not-implemented or malformed reply throws
  // quorvel_usb::UsbChannelException.
  QCoro::Task<plugin_embedding::EncodableValue> call(QString method,
                                                     plugin_embedding::EncodableValue arguments);

  // Until one is set, a channel that answers every call with the error "error_no_plugin".
  static QuorvelUsbChannel& instance();
  static void setInstance(std::shared_ptr<QuorvelUsbChannel> channel);
};

// The channel over the embedding's host: the plugin loaded by the program's start-up.
class EmbeddingUsbChannel : public QuorvelUsbChannel {
 public:
  explicit EmbeddingUsbChannel(plugin_embedding::PluginHost* host);
  ~EmbeddingUsbChannel() override;

  void invokeMethod(const QString& method, const plugin_embedding::EncodableValue& arguments,
                    ReplyHandler onReply) override;
  void setMethodCallHandler(MethodCallHandler handler) override;

 private:
  std::unique_ptr<plugin_embedding::HostMethodChannel> channel_;
};
