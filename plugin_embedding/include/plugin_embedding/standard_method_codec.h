#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugin_embedding/encodable_value.h"
#include "plugin_embedding/method_call.h"
#include "plugin_embedding/method_reply.h"

namespace plugin_embedding {

// The standard binary codec: one type byte then the data, little-endian; 8-byte values aligned to 8
// counted from the start of the message. Decoding treats its input as outside bytes: every size is
// checked against what is left, unknown type bytes and trailing bytes are errors.
namespace standard_codec {

// Nesting deeper than this is refused when decoding (keeps hostile input from exhausting the stack).
inline constexpr int kMaxDecodeDepth = 128;

std::vector<uint8_t> EncodeMessage(const EncodableValue& value);
// Empty on malformed input; error (if given) says why.
std::optional<EncodableValue> DecodeMessage(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Method call: the name as a string value, then the arguments (null when absent).
std::vector<uint8_t> EncodeMethodCall(const MethodCall& call);
std::optional<MethodCall> DecodeMethodCall(std::span<const uint8_t> bytes, std::string* error = nullptr);

// Success envelope: 0, then the value (null when absent).
std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue* result = nullptr);
// Error envelope: 1, code, message (null when empty), details (null when absent).
std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code, const std::string& message = std::string(),
                                         const EncodableValue* details = nullptr);
// Not implemented is the empty reply.
inline std::vector<uint8_t> EncodeNotImplemented() { return {}; }

// Any byte sequence gives a reply; bad bytes give Kind::kMalformed.
MethodReply DecodeEnvelope(std::span<const uint8_t> bytes);

}  // namespace standard_codec
}  // namespace plugin_embedding
