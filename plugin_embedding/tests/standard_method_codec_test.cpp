/*
 * Pins the wire format byte by byte and checks that bad input is refused with a reason. Fixed
 * tables hold values next to their exact bytes, and each entry is encoded and decoded separately,
 * so a mistake made alike on both sides cannot cancel out. Method calls and reply envelopes get
 * the same treatment, followed by damaged messages and one nested round trip. Changing an expected
 * byte here means changing what the other end of a channel must understand.
 */
#include "plugin_embedding/standard_method_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plugin_embedding;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Joins hand-written header bytes with long generated text, so that the size cases need not spell
// out thousands of characters.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// One value with the exact bytes it must encode to and decode from; name shows up in the failure
// trace.
struct Golden {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

// Takes pairs so that plain literals convert to EncodableValue. emplace keeps the first of two
// equal keys, whereas the decoder keeps the last.
EncodableMap MapOf(std::initializer_list<std::pair<EncodableValue, EncodableValue>> items) {
  EncodableMap m;
  for (const auto& [k, v] : items) {
    m.emplace(k, v);
  }
  return m;
}

}  // namespace

TEST(StandardCodec, GoldenValuesEncodeAndDecode) {
  // The four lengths sit on both sides of the points where the size form changes: 253 to 254 and
  // 65535 to 65536.
  const std::string s253(253, 'x');
  const std::string s254(254, 'y');
  const std::string s65535(65535, 'z');
  const std::string s65536(65536, 'w');
  // Padding depends on the offset in the whole message. In the list of true and 2.0, the list tag,
  // its size, the true tag and the float64 tag fill offsets 0 to 3, so four zeros bring the number
  // to offset 8. An int32 list at the start has used two bytes after tag and size and needs two
  // zeros to reach 4. The first map case inserts "b" before "a" and still expects "a" first, so
  // the order comes from the map and not from insertion.
  const std::vector<Golden> cases = {
      {"null", EncodableValue(), {0x00}},
      {"true", EncodableValue(true), {0x01}},
      {"false", EncodableValue(false), {0x02}},
      {"int32", EncodableValue(int32_t{-2}), {0x03, 0xfe, 0xff, 0xff, 0xff}},
      {"int64", EncodableValue(int64_t{0x0102030405060708}), {0x04, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"float64 padded to 8", EncodableValue(1.0), {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
      {"utf8 string", EncodableValue("h\xc3\xa9"), {0x07, 0x03, 'h', 0xc3, 0xa9}},
      {"empty string", EncodableValue(""), {0x07, 0x00}},
      {"uint8 list", EncodableValue(std::vector<uint8_t>{1, 2, 3}), {0x08, 0x03, 1, 2, 3}},
      {"int32 list padded to 4",
       EncodableValue(std::vector<int32_t>{1, -1}),
       {0x09, 0x02, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
      {"int64 list padded to 8",
       EncodableValue(std::vector<int64_t>{1}),
       {0x0a, 0x01, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"float64 list padded to 8",
       EncodableValue(std::vector<double>{0.5}),
       {0x0b, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0x3f}},
      {"float32 list padded to 4",
       EncodableValue(std::vector<float>{1.0f}),
       {0x0e, 0x01, 0, 0, 0, 0, 0x80, 0x3f}},
      {"empty int64 list still aligns",
       EncodableValue(std::vector<int64_t>{}),
       {0x0a, 0x00, 0, 0, 0, 0, 0, 0}},
      {"list", EncodableValue(EncodableList{1, "a"}), {0x0c, 0x02, 0x03, 1, 0, 0, 0, 0x07, 0x01, 'a'}},
      {"float64 inside a list aligns to the message start",
       EncodableValue(EncodableList{true, 2.0}),
       {0x0c, 0x02, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"map sorted by key",
       EncodableValue(MapOf({{"b", true}, {"a", EncodableValue()}})),
       {0x0d, 0x02, 0x07, 0x01, 'a', 0x00, 0x07, 0x01, 'b', 0x01}},
      {"map keys of different types sort by type first",
       EncodableValue(MapOf({{"a", false}, {5, true}})),
       {0x0d, 0x02, 0x03, 5, 0, 0, 0, 0x01, 0x07, 0x01, 'a', 0x02}},
      {"size 253 in one byte", EncodableValue(s253), Cat({{0x07, 253}, Str(s253)})},
      {"size 254 as 254 + u16", EncodableValue(s254), Cat({{0x07, 254, 254, 0}, Str(s254)})},
      {"size 65535 as 254 + u16", EncodableValue(s65535), Cat({{0x07, 254, 0xff, 0xff}, Str(s65535)})},
      {"size 65536 as 255 + u32", EncodableValue(s65536), Cat({{0x07, 255, 0, 0, 1, 0}, Str(s65536)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(standard_codec::EncodeMessage(c.value), c.bytes);
    std::string error;
    // Decodes the table's bytes and not the encoder's output, so each direction is held to the
    // format by itself.
    auto decoded = standard_codec::DecodeMessage(c.bytes, &error);
    ASSERT_TRUE(decoded.has_value()) << error;
    EXPECT_EQ(*decoded, c.value);
  }
}

TEST(StandardCodec, GoldenMethodCallAndEnvelopes) {
  const EncodableValue args(MapOf({{"id", "K"}}));
  // The name is an ordinary string value, 07 01 'm', followed directly by the arguments: a map
  // tag, one pair, then the key "id" and the value "K" as strings.
  const Bytes call = {0x07, 0x01, 'm', 0x0d, 0x01, 0x07, 0x02, 'i', 'd', 0x07, 0x01, 'K'};
  EXPECT_EQ(standard_codec::EncodeMethodCall(MethodCall("m", args)), call);
  auto decoded = standard_codec::DecodeMethodCall(call);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->method_name(), "m");
  ASSERT_NE(decoded->arguments(), nullptr);
  EXPECT_EQ(*decoded->arguments(), args);

  // A call without arguments travels with a null value; a bare name has no argument value at all.
  EXPECT_EQ(standard_codec::EncodeMethodCall(MethodCall("m")), (Bytes{0x07, 0x01, 'm', 0x00}));
  // The encoder does not produce this form, but the decoder accepts it.
  auto bare = standard_codec::DecodeMethodCall(Bytes{0x07, 0x01, 'm'});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->arguments(), nullptr);

  const EncodableValue seven(int32_t{7});
  EXPECT_EQ(standard_codec::EncodeSuccessEnvelope(&seven), (Bytes{0x00, 0x03, 7, 0, 0, 0}));
  EXPECT_EQ(standard_codec::EncodeSuccessEnvelope(), (Bytes{0x00, 0x00}));
  // The envelope byte is at offset 0 and the tag at 1, so six zeros follow and not the seven that
  // a bare float64 needs.
  const EncodableValue half(0.5);
  // The envelope byte counts for alignment.
  EXPECT_EQ(standard_codec::EncodeSuccessEnvelope(&half),
            (Bytes{0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0x3f}));
  // With only a code given, message and details are both written as null, which gives the two zero
  // bytes at the end.
  EXPECT_EQ(standard_codec::EncodeErrorEnvelope("c"), (Bytes{0x01, 0x07, 0x01, 'c', 0x00, 0x00}));
  const EncodableValue one(int32_t{1});
  const Bytes error_with_details = {0x01, 0x07, 0x01, 'c', 0x07, 0x01, 'm', 0x03, 1, 0, 0, 0};
  EXPECT_EQ(standard_codec::EncodeErrorEnvelope("c", "m", &one), error_with_details);
  EXPECT_TRUE(standard_codec::EncodeNotImplemented().empty());

  MethodReply success = standard_codec::DecodeEnvelope(Bytes{0x00, 0x03, 7, 0, 0, 0});
  EXPECT_EQ(success.kind, MethodReply::Kind::kSuccess);
  EXPECT_EQ(success.value, seven);

  MethodReply error = standard_codec::DecodeEnvelope(error_with_details);
  EXPECT_EQ(error.kind, MethodReply::Kind::kError);
  EXPECT_EQ(error.error_code, "c");
  EXPECT_EQ(error.error_message, "m");
  EXPECT_EQ(error.error_details, one);

  MethodReply null_message = standard_codec::DecodeEnvelope(standard_codec::EncodeErrorEnvelope("c"));
  EXPECT_EQ(null_message.kind, MethodReply::Kind::kError);
  // A null message leaves the optional unset, while missing details come back as a null value.
  EXPECT_FALSE(null_message.error_message.has_value());
  EXPECT_TRUE(null_message.error_details.IsNull());

  EXPECT_EQ(standard_codec::DecodeEnvelope(Bytes{}).kind, MethodReply::Kind::kNotImplemented);
}

TEST(StandardCodec, MalformedInputIsRefused) {
  // Builds lists of one element nested inside each other, kMaxDecodeDepth + 2 of them. The
  // outermost is at depth 0, so the last is at kMaxDecodeDepth + 1 and is refused before its tag
  // is read; the final null is not reached.
  Bytes deep;
  for (int i = 0; i <= standard_codec::kMaxDecodeDepth + 1; ++i) {
    deep.push_back(0x0c);
    deep.push_back(0x01);
  }
  deep.push_back(0x00);
  // Each entry fails at a different check. The huge int64 list claims 0x1fffffff elements, but
  // after six header bytes and two of padding only eight bytes are left, room for one. The map
  // that claims two pairs has two bytes left, enough for one pair. The float64 has three padding
  // bytes where seven are needed.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"legacy big integer tag", {0x05, 0x01, '1'}},
      {"unknown tag 15", {0x0f}},
      {"unknown tag 255", {0xff}},
      {"truncated int32", {0x03, 1, 2}},
      {"truncated int64", {0x04, 1, 2, 3, 4, 5, 6, 7}},
      {"float64 missing its padding", {0x06, 0, 0, 0}},
      {"string longer than the message", {0x07, 0x05, 'a'}},
      {"truncated u16 size", {0x07, 254, 0x01}},
      {"truncated u32 size", {0x07, 255, 0x01, 0x00}},
      {"huge string size", {0x07, 255, 0xff, 0xff, 0xff, 0xff, 'a'}},
      {"huge list size", {0x0c, 255, 0xff, 0xff, 0xff, 0xff, 0x00}},
      {"huge int64 list size", {0x0a, 255, 0xff, 0xff, 0xff, 0x1f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"map size beyond the pairs present", {0x0d, 0x02, 0x00, 0x00}},
      {"map missing a value", {0x0d, 0x01, 0x00}},
      {"int32 list short of its elements", {0x09, 0x02, 0, 0, 1, 0, 0, 0}},
      {"list element cut off", {0x0c, 0x01, 0x07, 0x02, 'a'}},
      {"trailing bytes", {0x00, 0x00}},
      {"nesting too deep", deep},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(standard_codec::DecodeMessage(bytes, &error).has_value());
    // A refusal has to come with a reason, or the caller would have nothing to report.
    EXPECT_FALSE(error.empty());
  }

  // An envelope with its first byte present must be complete. A lone 0 lacks even the null value,
  // and an error that stops after its message lacks the details, which must be there even when
  // null.
  const std::vector<std::pair<const char*, Bytes>> envelopes = {
      {"unknown envelope", {0x02, 0x00}},
      {"success without value", {0x00}},
      {"success with trailing bytes", {0x00, 0x00, 0x00}},
      {"error code not a string", {0x01, 0x03, 1, 0, 0, 0, 0x00, 0x00}},
      {"error message neither string nor null", {0x01, 0x07, 0x01, 'c', 0x03, 1, 0, 0, 0, 0x00}},
      {"error without details", {0x01, 0x07, 0x01, 'c', 0x00}},
  };
  for (const auto& [name, bytes] : envelopes) {
    SCOPED_TRACE(name);
    MethodReply reply = standard_codec::DecodeEnvelope(bytes);
    // Malformed has its own kind, so a damaged reply is not mistaken for an error sent by the
    // handler or for an empty reply.
    EXPECT_EQ(reply.kind, MethodReply::Kind::kMalformed);
    EXPECT_FALSE(reply.malformed_reason.empty());
  }

  EXPECT_FALSE(standard_codec::DecodeMethodCall(Bytes{0x03, 1, 0, 0, 0, 0x00}));       // name not a string
  EXPECT_FALSE(standard_codec::DecodeMethodCall(Bytes{0x07, 0x01, 'm', 0x00, 0x00}));  // trailing
}

TEST(StandardCodec, NestedValueRoundTripsAndIntegerHelpers) {
  // Two to the power of 40 does not fit 32 bits and must stay an int64. The NaN entry also tests
  // how EncodableValue compares, since plain double equality would call it unequal to itself.
  EncodableMap inner = MapOf({{"max_steps", EncodableValue(int64_t{1} << 40)},
                              {"percentage", 12.5},
                              {"nan", std::numeric_limits<double>::quiet_NaN()},
                              {"uuid", std::vector<uint8_t>(12, 0xab)}});
  // The float list comes after the map, so its padding starts from whatever offset the map ends
  // at. The 300-character string needs the 16-bit size form, fe 2c 01.
  EncodableValue value(EncodableList{EncodableValue(inner), EncodableValue(std::vector<float>{1.5f, -2.0f}),
                                     EncodableValue(EncodableList{}), EncodableValue(std::string(300, 'q'))});
  auto decoded = standard_codec::DecodeMessage(standard_codec::EncodeMessage(value));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, value);

  EXPECT_TRUE(EncodableValue::Integer(INT32_MAX).Is<int32_t>());
  // Integer picks the narrowest type that fits, so the first value past INT32_MAX becomes an
  // int64. Widening before the addition keeps the sum from overflowing int.
  EXPECT_TRUE(EncodableValue::Integer(int64_t{INT32_MAX} + 1).Is<int64_t>());
  EXPECT_TRUE(EncodableValue::Integer(INT32_MIN).Is<int32_t>());
  // LongValue reads both integer widths, so callers need not know which one was sent.
  EXPECT_EQ(EncodableValue(int32_t{-5}).LongValue(), -5);
  EXPECT_EQ(EncodableValue(int64_t{-5}).LongValue(), -5);
  // A string literal is a pointer, which C++ would rather convert to bool than to std::string, so
  // this guards the constructor choice.
  EXPECT_TRUE(EncodableValue("text").Is<std::string>());
}
