/*
 * Plays the plugin for the tests: outgoing calls are logged and answered from a script, and
 * incoming calls are handed to the handler the program installed. Replies are posted to the
 * virtual scheduler with their delay, so the test's clock decides when a call completes. The
 * fixture puts the channel in place after clearing the singletons and, at the end, stops and
 * drains the program before clearing them again.
 */
#include "fake_usb_channel.h"

#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"
#include "quorvel_usb/core/interfaces/quorvel_usb_platform_interface.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "quorvel_usb/core/services/quorvel_usb_comm_service.h"

namespace quorvel_usb::test {

FakeReply FakeReply::value(EncodableValue v, std::int64_t latencyMs) {
  FakeReply r;
  r.reply.kind = plugin_embedding::MethodReply::Kind::kSuccess;
  r.reply.value = std::move(v);
  r.latencyMs = latencyMs;
  return r;
}

FakeReply FakeReply::error(const std::string& code, const std::string& message, std::int64_t latencyMs) {
  FakeReply r;
  r.reply.kind = plugin_embedding::MethodReply::Kind::kError;
  r.reply.error_code = code;
  if (!message.empty()) {
    r.reply.error_message = message;
  }
  r.latencyMs = latencyMs;
  return r;
}

FakeReply FakeReply::silence() {
  // Answers long after every time limit, so that abandoned tries still end before the test does.
  return error("late_reply", "", 300000);
}

void FakeUsbChannel::invokeMethod(const QString& method, const EncodableValue& arguments,
                                  ReplyHandler onReply) {
  calls.push_back({method, arguments, scheduler_.nowMs()});
  auto it = scripts_.find(method);
  // The script runs now and only its answer is delayed, so a field changed during the delay
  // affects the next call, not this one. A method without a script answers with an error that
  // names it.
  FakeReply reply =
      it != scripts_.end() ? it->second(arguments) : FakeReply::error("not_scripted", method.toStdString());
  if (reply.silent) {
    return;
  }
  scheduler_.singleShot(reply.latencyMs, [onReply = std::move(onReply), r = reply.reply] {
    if (onReply) {
      onReply(r);
    }
  });
}

namespace {

// Writes the answer straight into the local optional of sendCallback, so the handler has to answer
// before it returns.
class RecordingResult : public plugin_embedding::MethodResult {
 public:
  explicit RecordingResult(std::optional<plugin_embedding::MethodReply>& out) : out_(out) {}

 protected:
  void SuccessInternal(const EncodableValue* result) override {
    plugin_embedding::MethodReply r;
    r.kind = plugin_embedding::MethodReply::Kind::kSuccess;
    if (result) {
      r.value = *result;
    }
    out_ = r;
  }
  void ErrorInternal(const std::string& code, const std::string&, const EncodableValue*) override {
    plugin_embedding::MethodReply r;
    r.kind = plugin_embedding::MethodReply::Kind::kError;
    r.error_code = code;
    out_ = r;
  }
  void NotImplementedInternal() override {
    plugin_embedding::MethodReply r;
    r.kind = plugin_embedding::MethodReply::Kind::kNotImplemented;
    out_ = r;
  }

 private:
  std::optional<plugin_embedding::MethodReply>& out_;
};

}  // namespace

// The result stays empty when no handler is installed or the handler gives no answer, so a test
// can tell that from an empty success.
std::optional<plugin_embedding::MethodReply> FakeUsbChannel::sendCallback(
    const std::string& method, std::optional<EncodableValue> arguments) {
  std::optional<plugin_embedding::MethodReply> reply;
  if (handler_) {
    handler_(plugin_embedding::MethodCall(method, std::move(arguments)),
             std::make_unique<RecordingResult>(reply));
  }
  return reply;
}

int FakeUsbChannel::count(const QString& method) const {
  int n = 0;
  for (const auto& c : calls) {
    n += c.method == method ? 1 : 0;
  }
  return n;
}

std::vector<RecordedCall> FakeUsbChannel::callsOf(const QString& method) const {
  std::vector<RecordedCall> out;
  for (const auto& c : calls) {
    if (c.method == method) {
      out.push_back(c);
    }
  }
  return out;
}

EncodableValue map(std::initializer_list<std::pair<const char*, EncodableValue>> items) {
  EncodableMap m;
  for (const auto& [k, v] : items) {
    // A repeated key keeps its last value.
    m.insert_or_assign(EncodableValue(k), v);
  }
  return EncodableValue(std::move(m));
}

// A missing key, a null value and arguments that are not a map all give null.
EncodableValue arg(const RecordedCall& call, const char* key) {
  const auto* m = call.arguments.GetIf<EncodableMap>();
  if (m == nullptr) {
    return EncodableValue();
  }
  auto it = m->find(EncodableValue(key));
  return it == m->end() ? EncodableValue() : it->second;
}

namespace {

void resetSingletons() {
  QuorvelUsbCommService::destroyInstance();
  UsbTaskController::destroyInstance();
  KavelUsbCommService::destroyInstance();
  MethodChannelController::destroyInstance();
  QuorvelUsbPlatformInterface::setInstance(nullptr);
  KavelUsbPlatFormInterface::setInstance(nullptr);
}

}  // namespace

// The members are built before this body runs, so the virtual scheduler and the fake channel
// already exist when the old singletons go.
DeviceLinkTest::DeviceLinkTest() {
  resetSingletons();
  QuorvelUsbChannel::setInstance(channel);
}

DeviceLinkTest::~DeviceLinkTest() {
  // Stop the periodic work, let every pending coroutine finish on the virtual clock, then tear down.
  if (QuorvelUsbCommService::hasInstance()) {
    QuorvelUsbCommService::instance().stop();
  }
  // Asking first keeps a test that did not use the controller from creating one just to stop it.
  if (UsbTaskController::hasInstance()) {
    UsbTaskController::instance().stop();
  }
  // The limit is twice the 300000 ms of a silence reply, so even those end here. Periodic work
  // would keep the scheduler from going idle, hence the stops before it.
  scheduler.runUntilIdle(600000);
  resetSingletons();
  QuorvelUsbChannel::setInstance(nullptr);
}

}  // namespace quorvel_usb::test
