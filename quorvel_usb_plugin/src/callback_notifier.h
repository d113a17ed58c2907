#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "plugin_embedding/method_channel.h"

// Sends the end of a task to the program as a call on the plugin's channel. Sent from worker
// threads; each call only hands the message to the embedding and returns.
class CallbackNotifier {
 public:
  static CallbackNotifier& Instance();

  void SetChannel(std::shared_ptr<plugin_embedding::MethodChannel> channel);
  // `errorCode`, when given, names why the files could not be written ("error_code").
  void DownloadError(const std::string& deviceId, uint32_t testId, std::string_view errorCode = {});
  void DownloadFinished(const std::string& deviceId, uint32_t testId);
  void UpdateError(const std::string& deviceId);
  void UpdateFinished(const std::string& deviceId);

 private:
  void send(const char* method, const std::string& deviceId, const uint32_t* testId,
            std::string_view errorCode = {});

  std::mutex mutex_;  // the channel is replaced when the plugin registers again
  std::shared_ptr<plugin_embedding::MethodChannel> channel_;
};
