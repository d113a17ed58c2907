// Every getter and setter through the channel, the real plugin and the simulated main firmware.

#include "kavel_fixture.h"

namespace {

using namespace quorvel_test;
using Bytes = std::vector<uint8_t>;

using CommandsTest = KavelFixture;

// These two fix the integer width of an expected value. The width depends on the method and not on
// the quantity: a duration is expected as 32 bits in the test info but as 64 bits in the default
// test settings.
EncodableValue i32(int32_t v) { return EncodableValue(v); }
EncodableValue i64(int64_t v) { return EncodableValue(v); }

// Each row writes through a setter, which must succeed with a null value, and reads back through
// the matching getter. The rows share one instrument, so what a row sets stays in place for the
// rows after it.
TEST_F(CommandsTest, SettersRoundTripThroughTheirGetters) {
  struct Case {
    const char* setter;
    EncodableMap args;
    const char* getter;
    EncodableValue expected;
  };
  // Setter and getter need not use the same keys: lastCalibration comes back as "last". Both
  // calibration values are too large for 32 bits (1710000000000 against a maximum of 4294967295),
  // so a shortened field would show. The date is 29 February of year 24, a day that exists only in
  // leap years.
  const std::vector<Case> cases = {
      {"Kavel3SetName", {{"name", "Sala 3"}}, "Kavel3GetName", "Sala 3"},
      {"Kavel3SetLanguage", {{"language", 2}}, "Kavel3GetLanguage", i64(2)},
      {"Kavel3SetBrightness", {{"brightness", 55}}, "Kavel3GetBrightness", i64(55)},
      {"Kavel3SetScreenTime", {{"screenTime", 45}}, "Kavel3GetScreenTime", i64(45)},
      {"Kavel3SetInactivityTime", {{"inactivityTime", 20}}, "Kavel3GetInactivityTime", i64(20)},
      {"Kavel3SetPassword", {{"password", 4321}}, "Kavel3GetPassword", i64(4321)},
      {"Kavel3SetTheme", {{"theme", 1}}, "Kavel3GetTheme", i64(1)},
      {"Kavel3SetCalibrationDates",
       {{"lastCalibration", int64_t{1710000000000}}, {"nextCalibration", int64_t{1741536000000}}},
       "Kavel3GetCalibrationDates",
       EncodableMap{{"last", i64(1710000000000)}, {"next", i64(1741536000000)}}},
      {"Kavel3SetDateTime",
       {{"hour", 9}, {"minute", 41}, {"seconds", 7}, {"day", 29}, {"month", 2}, {"year", 24}},
       "Kavel3GetDateTime",
       EncodableMap{{"day", i32(29)},
                    {"hour", i32(9)},
                    {"minute", i32(41)},
                    {"month", i32(2)},
                    {"seconds", i32(7)},
                    {"year", i32(24)}}},
      {"Kavel3SetSerialNumber", {{"serialNumber", "KV9999999999"}}, "Kavel3GetSerialNumber", "KV9999999999"},
      {"Kavel3SetRawRecordingSettings",
       {{"enabled", true}, {"frequencyWeight", 1}, {"timeWeight", 2}, {"threshold", 85}},
       "Kavel3GetRawRecordingSettings",
       EncodableMap{
           {"enabled", true}, {"frequencyWeight", i32(1)}, {"threshold", i32(85)}, {"timeWeight", i32(2)}}},
      {"Kavel3SetDefaultTestSettings",
       {{"name", "Turno B"}, {"duration", 720}, {"delay", 3}, {"channel", 1}},
       "Kavel3GetDefaultTestSettings",
       EncodableMap{{"channel", i64(1)}, {"delay", i64(3)}, {"duration", i64(720)}, {"name", "Turno B"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter);
    const auto set = call(c.setter, c.args);
    // A refused setter ends the whole test here, since its getter would only report the old value;
    // a mismatch in the two checks below lets the remaining rows run.
    ASSERT_TRUE(set.IsSuccess()) << set.error_message.value_or("");
    EXPECT_TRUE(set.value.IsNull());
    EXPECT_EQ(value(c.getter), c.expected);
  }
}

TEST_F(CommandsTest, ReadOnlyValuesComeFromTheInstrument) {
  const auto s = instrument_->State();
  EXPECT_EQ(value("Kavel3SendHandshake"), EncodableValue("MainFirmware"));
  EXPECT_EQ(value("Kavel3GetFwVersion"),
            EncodableValue(EncodableMap{{"major", i32(3)}, {"minor", i32(1)}, {"patch", i32(0)}}));
  EXPECT_EQ(value("Kavel3GetUuid"), EncodableValue(Bytes(s.uuid.begin(), s.uuid.end())));
  // The count is 2, so the valid test numbers below are 0 and 1.
  EXPECT_EQ(value("Kavel3GetNumberOfTests"), i64(2));
  EXPECT_EQ(value("Kavel3GetSdCardSize"), i64(7580));
  EXPECT_EQ(value("Kavel3GetSdCardUsed"), i64(120));
  EXPECT_EQ(value("Kavel3GetTamper"), i64(0));
  // testNumber is a position in the instrument's list, not the id of the test: position 0 holds
  // the test with id 7.
  EXPECT_EQ(value("Kavel3RequestTestInfo", {{"testNumber", 0}}),
            EncodableValue(EncodableMap{{"duration", i32(600)},
                                        {"id", i64(7)},
                                        {"name", "Morning"},
                                        {"startTimestamp", i64(1700000000000)}}));
  // Unsigned 32-bit id, and a 17-character name without terminator.
  EXPECT_EQ(value("Kavel3RequestTestInfo", {{"testNumber", 1}}),
            EncodableValue(EncodableMap{{"duration", i32(65535)},
                                        {"id", i64(4294967295)},
                                        {"name", "SeventeenCharName"},
                                        {"startTimestamp", i64(1700086400000)}}));
  // Only the low byte of the number travels: 257 asks for index 1.
  EXPECT_EQ(
      value("Kavel3RequestTestInfo", {{"testNumber", 257}}).Get<EncodableMap>().at(EncodableValue("id")),
      i64(4294967295));
  // Position 2 is the first one past the end of the two tests. It is reported as a missing answer,
  // with no error of its own for a bad number.
  EXPECT_TRUE(IsError(call("Kavel3RequestTestInfo", {{"testNumber", 2}}), "error_generic_io", kNoAnswer));
}

TEST_F(CommandsTest, ActionsChangeTheInstrument) {
  // Both values are moved away from what a newly plugged instrument reports (tamper 0, name
  // "KAVEL3"); otherwise the checks after the tamper and reset actions would pass even if those
  // actions did nothing.
  instrument_->Update([](kavel_sim::Kavel3State& s) {
    s.tamper = 1;
    s.name = "Custom";
  });
  // Deletion goes by test id, not by position: 4294967295 is the id of the second test, so the
  // test with id 7 must still be at position 0 afterwards. The id does not fit a signed 32-bit
  // integer, hence int64_t.
  EXPECT_TRUE(call("Kavel3DeleteTest", {{"testId", int64_t{4294967295}}}).IsSuccess());
  EXPECT_EQ(value("Kavel3GetNumberOfTests"), i64(1));
  EXPECT_EQ(value("Kavel3RequestTestInfo", {{"testNumber", 0}}).Get<EncodableMap>().at(EncodableValue("id")),
            i64(7));
  EXPECT_TRUE(call("Kavel3DeleteAllTests").IsSuccess());
  EXPECT_EQ(value("Kavel3GetNumberOfTests"), i64(0));
  EXPECT_TRUE(call("Kavel3DisableTamper").IsSuccess());
  EXPECT_EQ(value("Kavel3GetTamper"), i64(0));
  // The reset comes last so that the checks above show the effect of their own action and not of
  // the reset.
  EXPECT_TRUE(call("Kavel3PerformFactoryReset").IsSuccess());
  EXPECT_EQ(value("Kavel3GetName"), EncodableValue("KAVEL3"));
}

// Compares the exact payload bytes that reach the instrument, which a round trip through a getter
// cannot show: an encoding error mirrored in the decoding would cancel out there.
TEST_F(CommandsTest, WritePayloads) {
  struct Case {
    const char* name;
    const char* method;
    EncodableMap args;
    uint8_t code;
    Bytes payload;
  };
  // The name field is 12 bytes wide, so eleven letters leave room for one zero byte.
  Bytes name11 = {'E', 'l', 'e', 'v', 'e', 'n', 'C', 'h', 'a', 'r', 's', 0};
  // Four bytes of settings come before a 17-byte name field, which is all zeros for an empty name.
  // The duration travels low byte first: 600 is 0x0258, sent as 0x58, 0x02.
  Bytes empty17(4 + 17, 0);
  empty17[0] = 2;     // delay
  empty17[1] = 0x58;  // duration 600
  empty17[2] = 0x02;
  empty17[3] = 0;  // channel
  // The 20-letter name is cut after its 17th letter, Q, and fills the field completely, with no
  // room for a terminating zero.
  Bytes long20 = {2, 0x58, 0x02, 1};
  for (char c : std::string("ABCDEFGHIJKLMNOPQ")) long20.push_back(static_cast<uint8_t>(c));
  // Values too wide for their field lose their high bytes: brightness 300 becomes 300 - 256 = 44,
  // and test id 4294967297, which is 2^32 + 1, becomes 1. Multi-byte numbers go low byte first, so
  // password 0x1234 is sent as 0x34, 0x12.
  const std::vector<Case> cases = {
      {"11-byte name padded to 12", "Kavel3SetName", {{"name", "ElevenChars"}}, 0x40, name11},
      {"long name cut to the field",
       "Kavel3SetName",
       {{"name", "ABCDEFGHIJKLMN"}},
       0x40,
       Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'}},
      {"name cut before a split character",
       "Kavel3SetName",
       {{"name", "Medi\xC3\xA7\xC3\xA3o final"}},
       0x40,
       Bytes{'M', 'e', 'd', 'i', 0xC3, 0xA7, 0xC3, 0xA3, 'o', ' ', 'f', 'i'}},
      {"brightness keeps its low byte", "Kavel3SetBrightness", {{"brightness", 300}}, 0x42, Bytes{44}},
      {"password little-endian", "Kavel3SetPassword", {{"password", 0x1234}}, 0x59, Bytes{0x34, 0x12}},
      {"delete test id little-endian",
       "Kavel3DeleteTest",
       {{"testId", int64_t{4294967297}}},
       0x64,
       Bytes{1, 0, 0, 0}},
      {"default settings with empty name",
       "Kavel3SetDefaultTestSettings",
       {{"name", ""}, {"duration", 600}, {"delay", 2}, {"channel", 0}},
       0x66,
       empty17},
      {"default settings with a 20-byte name",
       "Kavel3SetDefaultTestSettings",
       {{"name", "ABCDEFGHIJKLMNOPQRST"}, {"duration", 600}, {"delay", 2}, {"channel", 1}},
       0x66,
       long20},
      {"raw recording order",
       "Kavel3SetRawRecordingSettings",
       {{"enabled", false}, {"frequencyWeight", 2}, {"timeWeight", 0}, {"threshold", 90}},
       0x62,
       Bytes{2, 0, 90, 0}},
      {"date and time order",
       "Kavel3SetDateTime",
       {{"hour", 23}, {"minute", 59}, {"seconds", 58}, {"day", 31}, {"month", 12}, {"year", 25}},
       0x5C,
       Bytes{23, 59, 58, 31, 12, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Success is required for the cut and shortened values too: the caller gets no error when a
    // name or number does not fit.
    ASSERT_TRUE(call(c.method, c.args).IsSuccess());
    const auto frames = instrument_->FramesWith(c.code);
    ASSERT_FALSE(frames.empty());
    // Several rows use the same code (0x40 for three names, 0x66 for two default settings), so
    // only the latest frame belongs to this row.
    EXPECT_EQ(frames.back().payload, c.payload);
  }
}

TEST_F(CommandsTest, RepliesTheReaderCannotUse) {
  struct Case {
    const char* name;
    // Edits a fault set that starts from its defaults; the generic lambdas in the table all
    // convert to this one type.
    std::function<void(kavel_sim::Kavel3Faults&)> fault;
    const char* method;
    std::optional<EncodableValue> expected;  // nullopt: "No answer received from device."
  };
  // Replies that are late, split, wrongly echoed or too short for dates, identifier or theme count
  // as no answer, while strings are more lenient. A name with only the echo is empty, and a serial
  // payload of 12 or 14 bytes gives "N/A" with success; 13 would be the echo plus a 12-character
  // serial such as KV9999999999. The payload length set here includes the echo byte.
  const std::vector<Case> cases = {
      {"silent instrument", [](auto& f) { f.silent = true; }, "Kavel3GetName", std::nullopt},
      {"reply later than the time-out", [](auto& f) { f.replyLatencyMs = 15; }, "Kavel3GetLanguage",
       std::nullopt},
      {"wrong echo", [](auto& f) { f.wrongEcho = 0x47; }, "Kavel3GetLanguage", std::nullopt},
      {"frame split over two reads", [](auto& f) { f.splitReplies = true; }, "Kavel3GetBrightness",
       std::nullopt},
      {"short calibration dates", [](auto& f) { f.replyPayloadLength = 16; }, "Kavel3GetCalibrationDates",
       std::nullopt},
      {"short identifier", [](auto& f) { f.replyPayloadLength = 12; }, "Kavel3GetUuid", std::nullopt},
      {"byte getter with the echo only", [](auto& f) { f.replyPayloadLength = 1; }, "Kavel3GetTheme",
       std::nullopt},
      {"stray bytes before the frame",
       [](auto& f) {
         f.strayPrefix = {0x00, 0xA5, 0x13};
       },
       "Kavel3GetBrightness", EncodableValue(int64_t{80})},
      {"serial payload of 12 bytes", [](auto& f) { f.replyPayloadLength = 12; }, "Kavel3GetSerialNumber",
       EncodableValue("N/A")},
      {"serial payload of 14 bytes", [](auto& f) { f.replyPayloadLength = 14; }, "Kavel3GetSerialNumber",
       EncodableValue("N/A")},
      {"name with the echo only", [](auto& f) { f.replyPayloadLength = 1; }, "Kavel3GetName",
       EncodableValue("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set for each row, so that no fault carries over from the row before.
    kavel_sim::Kavel3Faults faults;
    c.fault(faults);
    instrument_->SetFaults(faults);
    const auto r = call(c.method);
    if (c.expected) {
      ASSERT_TRUE(r.IsSuccess()) << r.error_message.value_or("");
      EXPECT_EQ(r.value, *c.expected);
    } else {
      EXPECT_TRUE(IsError(r, "error_generic_io", kNoAnswer)) << r.error_message.value_or("");
    }
    // The faults go first, because the tamper read below needs an instrument that answers
    // normally.
    instrument_->SetFaults({});
    kavel_sim::AdvanceMs(100);  // let late replies of this case land before the next
    value("Kavel3GetTamper");   // and be passed over
  }
}

TEST_F(CommandsTest, LateReplyIsNotTakenAsTheAnswerToTheNextCommand) {
  // 15 ms is past the time-out, so the call gives up while its reply is still on the way.
  setFaults([](auto& f) { f.replyLatencyMs = 15; });
  EXPECT_TRUE(IsError(call("Kavel3GetName"), "error_generic_io", kNoAnswer));
  instrument_->SetFaults({});
  // The name reply lands during this read and is passed over.
  EXPECT_EQ(value("Kavel3GetLanguage"), i64(0));
}

TEST_F(CommandsTest, HandshakeAnswersOtherThanOneOrTwoFail) {
  for (uint8_t state : {uint8_t{0}, uint8_t{3}}) {
    // The cast makes the trace show a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(state));
    setFaults([&](auto& f) { f.handshakeState = state; });
    EXPECT_TRUE(IsError(call("Kavel3SendHandshake"), "error_generic_io", kNoAnswer));
  }
  // The forced handshake state has to be cleared first, or the value 3 from the loop would still
  // stand in for the bootloader state set next.
  instrument_->SetFaults({});
  instrument_->Update([](kavel_sim::Kavel3State& s) { s.inBootloader = true; });
  EXPECT_EQ(value("Kavel3SendHandshake"), EncodableValue("Bootloader"));
}

// A write that fails is reported as unable to send, for a setter (0x6A) and a getter (0x45) alike.
// The handshake is the exception: its refused write is reported as a missing answer.
TEST_F(CommandsTest, RefusedWriteCannotBeSent) {
  setFaults([](auto& f) { f.refusedWrites = {0x6A, 0x45}; });
  EXPECT_TRUE(IsError(call("Kavel3SetTheme", {{"theme", 1}}), "error_generic_io", kUnableToSend));
  EXPECT_TRUE(IsError(call("Kavel3GetName"), "error_generic_io", kUnableToSend));
  setFaults([](auto& f) { f.refusedWrites = {0x00}; });
  EXPECT_TRUE(IsError(call("Kavel3SendHandshake"), "error_generic_io", kNoAnswer));
  // This id carries the device word, so it passes the parser; it fails only at the write, because
  // no open instrument has it, and the error is the same as for a refused write.
  EXPECT_TRUE(IsError(plugin_->Call("Kavel3GetName", EncodableValue(Args("KAVEL:OTHER"))), "error_generic_io",
                      kUnableToSend));
}

}  // namespace
