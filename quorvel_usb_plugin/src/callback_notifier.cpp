/*
 * Reports the end of a download or an update as a method call on the plugin's channel. The public
 * senders pick the callback name and pass the device id to send(), which builds the arguments and
 * calls the channel set last. Until SetChannel() has supplied one, reports are dropped.
 */
#include "callback_notifier.h"

#include "library_state.h"

using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;

CallbackNotifier& CallbackNotifier::Instance() { return quorvel_usb::LibraryState::Notifier(); }

void CallbackNotifier::SetChannel(std::shared_ptr<plugin_embedding::MethodChannel> channel) {
  std::lock_guard l(mutex_);
  channel_ = std::move(channel);
}

void CallbackNotifier::send(const char* method, const std::string& deviceId, const uint32_t* testId,
                            std::string_view errorCode) {
  std::shared_ptr<plugin_embedding::MethodChannel> channel;
  {
    // The lock covers only the copy of the pointer. The copy keeps the channel alive if
    // SetChannel() replaces it meanwhile, and the call itself runs without the mutex.
    std::lock_guard l(mutex_);
    channel = channel_;
  }
  if (!channel) return;
  EncodableMap args{{"device_id", deviceId}};
  // Updates pass no test id, so their arguments lack the key altogether.
  if (testId) args.emplace("test_id", EncodableValue(static_cast<int64_t>(*testId)));
  if (!errorCode.empty()) args.emplace("error_code", std::string(errorCode));
  channel->InvokeMethod(method, std::make_unique<EncodableValue>(std::move(args)));
}

void CallbackNotifier::DownloadError(const std::string& deviceId, uint32_t testId,
                                     std::string_view errorCode) {
  send("downloadErrorCallback", deviceId, &testId, errorCode);
}
void CallbackNotifier::DownloadFinished(const std::string& deviceId, uint32_t testId) {
  send("downloadFinishedCallback", deviceId, &testId);
}
void CallbackNotifier::UpdateError(const std::string& deviceId) {
  send("updateErrorCallback", deviceId, nullptr);
}
void CallbackNotifier::UpdateFinished(const std::string& deviceId) {
  send("updateFinishedCallback", deviceId, nullptr);
}
