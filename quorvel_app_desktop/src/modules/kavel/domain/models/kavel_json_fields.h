#pragma once

// The shared strict JSON readers, plus the real-number reader the Kavel records need.

#include "domain/models/json_fields.h"

namespace kavel_json {

using namespace json_fields;

// Any number, converted to a real; another kind fails the read.
inline double readReal(const Json& map, const char* key, double fallback) {
  const Json* v = find(map, key);
  if (!v) return fallback;
  if (!v->is_number()) fail(key, "a number");
  return v->get<double>();
}

}  // namespace kavel_json
