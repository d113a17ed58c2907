#pragma once

#include "kavel3/result.h"
#include "plugin_embedding/method_result.h"

namespace kavel3 {

// The channel encoding of every result alternative; each sends exactly one reply.
void SendResult(plugin_embedding::MethodResult& reply, const Result& result);

// The value a success carries (null for none); exposed for the encoders' tests.
plugin_embedding::EncodableValue EncodeValue(const Result& result);

}  // namespace kavel3
