#pragma once

#include <string>

#include "plugin_embedding/encodable_value.h"

namespace plugin_embedding {

// The reply object of one method call. Only the first answer counts; later ones are ignored.
// Implementations answer "not implemented" when destroyed unanswered, so every call gets one reply.
class MethodResult {
 public:
  MethodResult() = default;
  virtual ~MethodResult() = default;
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success() {
    Answer([this] { SuccessInternal(nullptr); });
  }
  void Success(const EncodableValue& result) {
    Answer([&] { SuccessInternal(&result); });
  }
  // An empty message travels as null. details may be null (no details).
  void Error(const std::string& code, const std::string& message = std::string(),
             const EncodableValue* details = nullptr) {
    Answer([&] { ErrorInternal(code, message, details); });
  }
  void Error(const std::string& code, const std::string& message, const EncodableValue& details) {
    Answer([&] { ErrorInternal(code, message, &details); });
  }
  void NotImplemented() {
    Answer([this] { NotImplementedInternal(); });
  }

  bool answered() const { return answered_; }

 protected:
  virtual void SuccessInternal(const EncodableValue* result) = 0;
  virtual void ErrorInternal(const std::string& code, const std::string& message,
                             const EncodableValue* details) = 0;
  virtual void NotImplementedInternal() = 0;

 private:
  template <typename F>
  void Answer(F&& send) {
    if (answered_) {
      return;
    }
    answered_ = true;
    send();
  }

  bool answered_ = false;
};

}  // namespace plugin_embedding
