#pragma once

#include <optional>
#include <string>

#include "plugin_embedding/encodable_value.h"

namespace plugin_embedding {

// A decoded reply envelope, as the caller of a method sees it.
struct MethodReply {
  enum class Kind {
    kSuccess,         // value holds the result (null for a success without value)
    kError,           // error_code, error_message (absent when null), error_details
    kNotImplemented,  // empty reply
    kMalformed,       // the bytes are no valid envelope; malformed_reason says why
  };

  Kind kind = Kind::kNotImplemented;
  EncodableValue value;
  std::string error_code;
  std::optional<std::string> error_message;
  EncodableValue error_details;
  std::string malformed_reason;

  bool IsSuccess() const { return kind == Kind::kSuccess; }
};

}  // namespace plugin_embedding
