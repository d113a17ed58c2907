/*
 * Turns the outcome of a command into the one reply sent over the plugin channel. SendResult
 * answers failures and empty successes itself and passes other results through EncodeValue, where
 * std::visit picks the Encoder overload for the alternative held. Structs become maps keyed by
 * field name.
 */
#include "kavel3/send_result.h"

namespace kavel3 {

using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;

namespace {

// Callers pass fields of 8 or 16 bits, so the cast to a signed value cannot overflow.
EncodableValue i32(uint32_t v) { return EncodableValue(static_cast<int32_t>(v)); }
EncodableValue i64(int64_t v) { return EncodableValue(v); }

// std::visit needs an overload for each alternative of Result, so a new struct added there does
// not compile until it has one here.
struct Encoder {
  EncodableValue operator()(std::monostate) const { return {}; }
  EncodableValue operator()(const std::string& s) const { return s; }
  EncodableValue operator()(int64_t v) const { return i64(v); }
  // Encodes like an empty success; SendResult therefore checks for Error before encoding.
  EncodableValue operator()(const Error&) const { return {}; }
  EncodableValue operator()(const FwVersion& v) const {
    return EncodableMap{{"major", i32(v.major)}, {"minor", i32(v.minor)}, {"patch", i32(v.patch)}};
  }
  EncodableValue operator()(const Identifier& id) const { return std::vector<uint8_t>(id.begin(), id.end()); }
  EncodableValue operator()(const CalibrationDates& d) const {
    return EncodableMap{{"last", i64(d.last)}, {"next", i64(d.next)}};
  }
  EncodableValue operator()(const DefaultTestSettings& s) const {
    return EncodableMap{{"channel", i64(s.channel)},
                        {"delay", i64(s.delay)},
                        {"duration", i64(s.duration)},
                        {"name", s.name}};
  }
  EncodableValue operator()(const TestInfo& t) const {
    return EncodableMap{{"duration", i32(t.duration)},
                        {"id", i64(static_cast<int64_t>(t.id))},
                        {"name", t.name},
                        {"startTimestamp", i64(t.startTimestamp)}};
  }
  EncodableValue operator()(const TaskStatus& s) const {
    EncodableMap m{{"canceled", s.canceled},
                   {"finished", s.finished},
                   {"max_steps", i64(s.max_steps)},
                   {"percentage", static_cast<double>(s.percentage)},
                   {"step", i64(s.step)}};
    // Any type other than 0 or 1 leaves the key out of the map.
    if (s.type == 0) m.emplace("type", "TestDownload");
    if (s.type == 1) m.emplace("type", "Update");
    return m;
  }
  // The year goes out as stored, 0 to 255, with no century added.
  EncodableValue operator()(const DateTime& t) const {
    return EncodableMap{{"day", i32(t.day)},     {"hour", i32(t.hour)},       {"minute", i32(t.minute)},
                        {"month", i32(t.month)}, {"seconds", i32(t.seconds)}, {"year", i32(t.year)}};
  }
  EncodableValue operator()(const RawRecordingSettings& s) const {
    return EncodableMap{{"enabled", s.enabled},
                        {"frequencyWeight", i32(s.frequencyWeight)},
                        {"threshold", i32(s.threshold)},
                        {"timeWeight", i32(s.timeWeight)}};
  }
};

}  // namespace

EncodableValue EncodeValue(const Result& result) { return std::visit(Encoder{}, result); }

void SendResult(plugin_embedding::MethodResult& reply, const Result& result) {
  if (const auto* error = std::get_if<Error>(&result)) {
    // All failures share this code; only the text tells them apart.
    reply.Error("error_generic_io", std::string(error->text));
    return;
  }
  if (std::holds_alternative<std::monostate>(result)) {
    reply.Success();
    return;
  }
  reply.Success(EncodeValue(result));
}

}  // namespace kavel3
