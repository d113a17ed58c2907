#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"

#include <coroutine>
#include <utility>

#include "plugin_embedding/host_method_channel.h"
#include "plugin_embedding/plugin_host.h"
#include "quorvel_async/scheduler.h"

namespace quorvel_usb {

namespace {

// With code "error_no_plugin" and no message this gives "PlatformException(error_no_plugin, null,
// null, null)".
std::string describe(const std::string& code, const std::optional<std::string>& message) {
  return "PlatformException(" + code + ", " + message.value_or("null") + ", null, null)";
}

}  // namespace

// The base class is initialised first, so describe() reads both strings before they are moved into
// the members.
UsbChannelException::UsbChannelException(std::string code, std::optional<std::string> message)
    : zorp::Exception(describe(code, message)), code_(std::move(code)), message_(std::move(message)) {}

}  // namespace quorvel_usb

namespace {

// Stands in until the program has loaded the plugin: every call fails, in a later turn.
class UnconnectedUsbChannel : public QuorvelUsbChannel {
 public:
  void invokeMethod(const QString&, const plugin_embedding::EncodableValue&, ReplyHandler onReply) override {
    quorvel::Scheduler::instance().singleShot(0, [onReply = std::move(onReply)] {
      plugin_embedding::MethodReply reply;
      reply.kind = plugin_embedding::MethodReply::Kind::kError;
      reply.error_code = "error_no_plugin";
      reply.error_message = "The USB plugin is not loaded.";
      if (onReply) {
        onReply(reply);
      }
    });
  }
  void setMethodCallHandler(MethodCallHandler) override {}
};

// Holds the shared channel; being a local static, it is constructed on first use, whatever the
// order of static initialisation elsewhere.
std::shared_ptr<QuorvelUsbChannel>& slot() {
  static std::shared_ptr<QuorvelUsbChannel> channel;
  return channel;
}

// Shared by the reply handler and the waiting coroutine, so it lives as long as either still needs
// it.
struct ReplyState {
  std::optional<plugin_embedding::MethodReply> reply;
  std::coroutine_handle<> waiter;
};

class ReplyAwaitable {
 public:
  explicit ReplyAwaitable(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}
  // A reply that came before the co_await is taken at once, without suspending.
  bool await_ready() const noexcept { return state_->reply.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state_->waiter = handle; }
  plugin_embedding::MethodReply await_resume() { return std::move(*state_->reply); }

 private:
  std::shared_ptr<ReplyState> state_;
};

}  // namespace

QuorvelUsbChannel::~QuorvelUsbChannel() = default;

QuorvelUsbChannel& QuorvelUsbChannel::instance() {
  auto& channel = slot();
  if (!channel) {
    channel = std::make_shared<UnconnectedUsbChannel>();
  }
  return *channel;
}

// Passing null empties the slot, and the next instance() creates the unconnected channel again.
void QuorvelUsbChannel::setInstance(std::shared_ptr<QuorvelUsbChannel> channel) {
  slot() = std::move(channel);
}

// Both parameters are taken by value because the coroutine frame must own them across the wait;
// method is read again for the not-implemented error.
QCoro::Task<plugin_embedding::EncodableValue> QuorvelUsbChannel::call(
    QString method, plugin_embedding::EncodableValue arguments) {
  using Kind = plugin_embedding::MethodReply::Kind;
  auto state = std::make_shared<ReplyState>();
  invokeMethod(method, arguments, [state](const plugin_embedding::MethodReply& reply) {
    // Only the first reply counts; a second one must not overwrite the value or resume the
    // coroutine again.
    if (state->reply) {
      return;
    }
    // Stored before the resume, because await_resume reads it immediately. The waiter is cleared
    // in the same step, and it is empty if the reply came before the co_await.
    state->reply = reply;
    if (auto waiter = std::exchange(state->waiter, {})) {
      waiter.resume();
    }
  });
  plugin_embedding::MethodReply reply = co_await ReplyAwaitable(state);
  switch (reply.kind) {
    case Kind::kSuccess:
      co_return std::move(reply.value);
    case Kind::kError:
      throw quorvel_usb::UsbChannelException(reply.error_code, reply.error_message);
    case Kind::kNotImplemented:
      throw quorvel_usb::UsbChannelException("not_implemented", method.toStdString());
    case Kind::kMalformed:
      break;
  }
  throw quorvel_usb::UsbChannelException("malformed_reply", reply.malformed_reason);
}

EmbeddingUsbChannel::EmbeddingUsbChannel(plugin_embedding::PluginHost* host)
    : channel_(std::make_unique<plugin_embedding::HostMethodChannel>(host, kName)) {}

EmbeddingUsbChannel::~EmbeddingUsbChannel() = default;

void EmbeddingUsbChannel::invokeMethod(const QString& method,
                                       const plugin_embedding::EncodableValue& arguments,
                                       ReplyHandler onReply) {
  channel_->invokeMethod(method.toStdString(), arguments, std::move(onReply));
}

void EmbeddingUsbChannel::setMethodCallHandler(MethodCallHandler handler) {
  channel_->setMethodCallHandler(std::move(handler));
}
