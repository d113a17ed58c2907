/*
 * Turns a byte channel on the plugin side into method calls and replies. For an incoming call the
 * installed lambda decodes the bytes, shares one ReplyState between itself and the result object,
 * and runs the handler; whichever side answers first sends the reply, and later attempts do
 * nothing. The result object may be kept and answered after the handler returns. InvokeMethod goes
 * the other way: it encodes the call, sends it and decodes the reply envelope for on_reply.
 */
#include "plugin_embedding/method_channel.h"

#include <exception>
#include <mutex>
#include <utility>

#include "plugin_embedding/standard_method_codec.h"

namespace plugin_embedding {

namespace {

// Reply state shared by the result object and the dispatch around the handler, so that a handler that
// drops its result or throws still produces exactly one reply.
struct ReplyState {
  std::mutex mutex;
  BinaryMessenger::BinaryReply reply;
  bool answered = false;
  // True until the dispatch has seen the handler return or throw; guarded by mutex, like dropped.
  bool in_handler = true;
  bool dropped = false;

  // True when this call sent the reply.
  bool Send(const std::vector<uint8_t>& bytes) {
    BinaryMessenger::BinaryReply send;
    {
      std::lock_guard lock(mutex);
      if (answered) {
        return false;
      }
      answered = true;
      // Moved out so that the reply runs without the mutex held and its captures are freed with
      // this call.
      send = std::move(reply);
    }
    if (send) {
      send(bytes.data(), bytes.size());
    }
    return true;
  }
};

class ChannelMethodResult : public MethodResult {
 public:
  explicit ChannelMethodResult(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}
  ~ChannelMethodResult() override {
    if (answered()) {
      return;
    }
    {
      std::lock_guard lock(state_->mutex);
      // While the handler runs, a dropped result is only noted. When the handler throws, unwinding
      // destroys the result before the catch, and a not-implemented reply sent here would beat the
      // error envelope.
      if (state_->in_handler) {
        state_->dropped = true;
        return;
      }
    }
    state_->Send(standard_codec::EncodeNotImplemented());
  }

 protected:
  void SuccessInternal(const EncodableValue* result) override {
    state_->Send(standard_codec::EncodeSuccessEnvelope(result));
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue* details) override {
    state_->Send(standard_codec::EncodeErrorEnvelope(code, message, details));
  }
  void NotImplementedInternal() override { state_->Send(standard_codec::EncodeNotImplemented()); }

 private:
  std::shared_ptr<ReplyState> state_;
};

}  // namespace

MethodChannel::MethodChannel(const BinaryMessenger* messenger, std::string name)
    : messenger_(*messenger), name_(std::move(name)) {}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_.SetMessageHandler(name_, nullptr);
    return;
  }
  messenger_.SetMessageHandler(name_, [handler = std::move(handler)](const uint8_t* message, size_t size,
                                                                     BinaryMessenger::BinaryReply reply) {
    auto state = std::make_shared<ReplyState>();
    state->reply = std::move(reply);
    std::string error;
    std::optional<MethodCall> call = standard_codec::DecodeMethodCall({message, size}, &error);
    if (!call) {
      state->Send(standard_codec::EncodeErrorEnvelope("malformed_method_call", error));
      return;
    }
    std::string failure;
    try {
      handler(*call, std::make_unique<ChannelMethodResult>(state));
    } catch (const std::exception& e) {
      failure = e.what();
      // An empty failure means no exception below, so an exception without text needs some.
      if (failure.empty()) {
        failure = "exception";
      }
    } catch (...) {
      failure = "exception";
    }
    bool dropped = false;
    {
      std::lock_guard lock(state->mutex);
      state->in_handler = false;
      dropped = state->dropped;
    }
    // Has no effect if the handler answered before it threw. Without a throw or a drop nothing is
    // sent: the result was answered or is still held for later.
    if (!failure.empty()) {
      state->Send(standard_codec::EncodeErrorEnvelope("error_method_handler", failure));
    } else if (dropped) {
      state->Send(standard_codec::EncodeNotImplemented());
    }
  });
}

bool MethodChannel::InvokeMethod(const std::string& method, std::unique_ptr<EncodableValue> arguments,
                                 ReplyHandler on_reply) const {
  std::optional<EncodableValue> args;
  if (arguments) {
    args = std::move(*arguments);
  }
  const std::vector<uint8_t> bytes = standard_codec::EncodeMethodCall(MethodCall(method, std::move(args)));
  if (!on_reply) {
    return messenger_.Send(name_, bytes.data(), bytes.size());
  }
  return messenger_.Send(name_, bytes.data(), bytes.size(),
                         [on_reply = std::move(on_reply)](const uint8_t* reply, size_t size) {
                           on_reply(standard_codec::DecodeEnvelope({reply, size}));
                         });
}

}  // namespace plugin_embedding
