/*
 * Checks how each kind of kavel3 result looks to the receiver. SendResult answers a capturing
 * MethodResult, which encodes the answer with the standard codec, and send() decodes those bytes
 * again. The expected values are thus compared after a full round trip, where 32-bit and 64-bit
 * integers remain different types. A changed width or key name in a reply therefore fails here.
 */
#include <gtest/gtest.h>

#include "kavel3/send_result.h"
#include "plugin_embedding/standard_method_codec.h"

namespace {

using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;

// Captures the one reply as the codec would put it on the channel.
class CapturingResult : public plugin_embedding::MethodResult {
 public:
  std::vector<uint8_t> bytes;
  // Counts answers of every kind, so that send() can require exactly one per result.
  int answers = 0;

 protected:
  void SuccessInternal(const EncodableValue* v) override {
    ++answers;
    bytes = plugin_embedding::standard_codec::EncodeSuccessEnvelope(v);
  }
  void ErrorInternal(const std::string& code, const std::string& message, const EncodableValue* d) override {
    ++answers;
    bytes = plugin_embedding::standard_codec::EncodeErrorEnvelope(code, message, d);
  }
  void NotImplementedInternal() override { ++answers; }
};

// Returns the reply as the caller on the other side of the channel would read it. The count check
// catches a result that is answered twice or not at all.
plugin_embedding::MethodReply send(const kavel3::Result& r) {
  CapturingResult result;
  kavel3::SendResult(result, r);
  EXPECT_EQ(result.answers, 1);
  return plugin_embedding::standard_codec::DecodeEnvelope(result.bytes);
}

TEST(SendResult, ValuesWithTheirIntegerWidths) {
  // A result without a value is a success that carries null.
  EXPECT_TRUE(send(std::monostate{}).value.IsNull());
  EXPECT_EQ(send(int64_t{5}).value, EncodableValue(int64_t{5}));
  EXPECT_EQ(
      send(kavel3::FwVersion{1, 2, 3}).value,
      EncodableValue(EncodableMap{{"major", int32_t{1}}, {"minor", int32_t{2}}, {"patch", int32_t{3}}}));
  EXPECT_EQ(send(kavel3::Identifier{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).value,
            EncodableValue(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // The initializer order is name, duration, delay, channel. All three numbers go out as 64-bit
  // here, while the duration of a TestInfo below is 32-bit.
  EXPECT_EQ(send(kavel3::DefaultTestSettings{"T", 480, 5, 1}).value,
            EncodableValue(EncodableMap{
                {"channel", int64_t{1}}, {"delay", int64_t{5}}, {"duration", int64_t{480}}, {"name", "T"}}));
  // The id 4294967295 does not fit a signed 32-bit integer, so it must be sent as 64-bit to stay
  // positive.
  EXPECT_EQ(send(kavel3::TestInfo{1700000000000, 4294967295u, 60, "n"}).value,
            EncodableValue(EncodableMap{{"duration", int32_t{60}},
                                        {"id", int64_t{4294967295}},
                                        {"name", "n"},
                                        {"startTimestamp", int64_t{1700000000000}}}));
  // The initializer runs hour, minute, seconds, day, month, year. The year goes out as the stored
  // 24, with no century added.
  EXPECT_EQ(send(kavel3::DateTime{10, 20, 30, 1, 2, 24}).value,
            EncodableValue(EncodableMap{{"day", int32_t{1}},
                                        {"hour", int32_t{10}},
                                        {"minute", int32_t{20}},
                                        {"month", int32_t{2}},
                                        {"seconds", int32_t{30}},
                                        {"year", int32_t{24}}}));
  // Four different values, so that a mix-up of the two weights or the threshold would show: 2 is
  // the frequency weight, 1 the time weight and 80 the threshold.
  EXPECT_EQ(send(kavel3::RawRecordingSettings{2, 1, 80, true}).value,
            EncodableValue(EncodableMap{{"enabled", true},
                                        {"frequencyWeight", int32_t{2}},
                                        {"threshold", int32_t{80}},
                                        {"timeWeight", int32_t{1}}}));
  // A negative date keeps its sign.
  EXPECT_EQ(send(kavel3::CalibrationDates{-1, 2}).value,
            EncodableValue(EncodableMap{{"last", int64_t{-1}}, {"next", int64_t{2}}}));
}

TEST(SendResult, TaskStatusTypeNames) {
  // A fresh status has type 0, sent as "TestDownload", and starts at step 1, not 0, with a
  // percentage of 0.0.
  TaskStatus s;
  s.max_steps = 4;
  EXPECT_EQ(send(s).value, EncodableValue(EncodableMap{{"canceled", false},
                                                       {"finished", false},
                                                       {"max_steps", int64_t{4}},
                                                       {"percentage", 0.0},
                                                       {"step", int64_t{1}},
                                                       {"type", "TestDownload"}}));
  s.type = 1;
  EXPECT_EQ(send(s).value.Get<EncodableMap>().at(EncodableValue("type")), EncodableValue("Update"));
  // A type without a name leaves the key out of the map altogether, so a receiver must allow for
  // its absence.
  s.type = 7;
  EXPECT_FALSE(send(s).value.Get<EncodableMap>().count(EncodableValue("type")));
}

TEST(SendResult, ErrorCarriesExactlyTheText) {
  const auto reply = send(kavel3::Error{kavel3::kNoAnswer});
  EXPECT_EQ(reply.kind, plugin_embedding::MethodReply::Kind::kError);
  EXPECT_EQ(reply.error_code, "error_generic_io");
  // The text travels as the message, while the code is the general one and the details stay null,
  // so only the message tells this failure from others with the same code.
  EXPECT_EQ(reply.error_message, std::optional<std::string>("No answer received from device."));
  EXPECT_TRUE(reply.error_details.IsNull());
}

}  // namespace
