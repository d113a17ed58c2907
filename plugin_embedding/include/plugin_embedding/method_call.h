#pragma once

#include <optional>
#include <string>
#include <utility>

#include "plugin_embedding/encodable_value.h"

namespace plugin_embedding {

// One method call: its name and optional arguments. A call decoded from the channel always carries an
// argument value; a call made without arguments carries the null value.
class MethodCall {
 public:
  explicit MethodCall(std::string method_name, std::optional<EncodableValue> arguments = std::nullopt)
      : method_name_(std::move(method_name)), arguments_(std::move(arguments)) {}

  const std::string& method_name() const { return method_name_; }
  // Null pointer when the call has no argument value at all.
  const EncodableValue* arguments() const { return arguments_ ? &*arguments_ : nullptr; }

 private:
  std::string method_name_;
  std::optional<EncodableValue> arguments_;
};

}  // namespace plugin_embedding
