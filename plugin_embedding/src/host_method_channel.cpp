/*
 * Gives program code a method-call view of a plugin channel. invokeMethod encodes the call, sends
 * it through the host's engine and decodes the reply envelope before onReply sees it. In the other
 * direction setMethodCallHandler installs a byte handler that decodes each call and passes the
 * user's handler a result object, which encodes the answer or, when dropped unanswered, sends the
 * empty not-implemented reply.
 */
#include "plugin_embedding/host_method_channel.h"

#include <utility>

#include "plugin_embedding/plugin_host.h"
#include "plugin_embedding/standard_method_codec.h"

namespace plugin_embedding {

namespace {

class HostMethodResult : public MethodResult {
 public:
  explicit HostMethodResult(PluginEngine::BinaryReply reply) : reply_(std::move(reply)) {}
  ~HostMethodResult() override {
    if (!answered()) {
      Send(standard_codec::EncodeNotImplemented());
    }
  }

 protected:
  void SuccessInternal(const EncodableValue* result) override {
    Send(standard_codec::EncodeSuccessEnvelope(result));
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue* details) override {
    Send(standard_codec::EncodeErrorEnvelope(code, message, details));
  }
  void NotImplementedInternal() override { Send(standard_codec::EncodeNotImplemented()); }

 private:
  void Send(std::vector<uint8_t> bytes) {
    if (reply_) {
      // Emptied before the call, so a second Send, even one made from inside reply, finds nothing
      // to call.
      auto reply = std::move(reply_);
      reply_ = nullptr;
      reply(std::move(bytes));
    }
  }

  PluginEngine::BinaryReply reply_;
};

}  // namespace

HostMethodChannel::HostMethodChannel(PluginHost* host, std::string name)
    : host_(host), name_(std::move(name)), alive_(std::make_shared<bool>(true)) {}

HostMethodChannel::~HostMethodChannel() {
  // Removal goes by name, so a channel that installed nothing must not clear a handler another
  // channel set under the same name.
  if (handlerInstalled_ && host_) {
    host_->engine().SetHostMessageHandler(name_, nullptr);
  }
}

void HostMethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                     ReplyHandler onReply) {
  // The reply may come after this channel is gone; the expired pointer then drops it before
  // onReply runs.
  std::weak_ptr<bool> alive = alive_;
  auto deliver = [alive, onReply = std::move(onReply)](std::vector<uint8_t> reply) {
    if (alive.expired() || !onReply) {
      return;
    }
    onReply(standard_codec::DecodeEnvelope(reply));
  };
  if (!host_) {
    return;
  }
  host_->engine().SendToPlugin(name_, standard_codec::EncodeMethodCall(MethodCall(method, arguments)),
                               std::move(deliver));
}

void HostMethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!host_) {
    return;
  }
  if (!handler) {
    host_->engine().SetHostMessageHandler(name_, nullptr);
    handlerInstalled_ = false;
    return;
  }
  host_->engine().SetHostMessageHandler(
      name_, [handler = std::move(handler)](std::vector<uint8_t> message, PluginEngine::BinaryReply reply) {
        std::string error;
        std::optional<MethodCall> call = standard_codec::DecodeMethodCall(message, &error);
        // The handler never sees bytes that fail to decode; the plugin gets an error envelope with
        // the codec's reason.
        if (!call) {
          if (reply) {
            reply(standard_codec::EncodeErrorEnvelope("malformed_method_call", error));
          }
          return;
        }
        handler(*call, std::make_unique<HostMethodResult>(std::move(reply)));
      });
  handlerInstalled_ = true;
}

}  // namespace plugin_embedding
