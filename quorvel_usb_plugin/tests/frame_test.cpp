/*
 * Checks on plain byte vectors, without plugin or simulator, how command frames are built, how
 * replies are taken apart and how fixed-width text is read and cut. A built frame is 0x5A, a zero
 * byte, a 16-bit length with the low byte first, the command, its payload and 0xA5. ParseReply
 * returns either a Reply, whose payload starts with the echoed command, or a single failure byte.
 * The text helpers work on such payloads, which is why the reads start at offset 1.
 */
#include <gtest/gtest.h>

#include "kavel3/commands.h"
#include "kavel3/transport.h"

namespace {

using kavel3::ParseReply;
using kavel3::Reply;
using Bytes = std::vector<uint8_t>;

TEST(BuildPacket, LayoutWithAndWithoutPayload) {
  // The length counts the command byte, so a frame without payload has length 1, and three payload
  // bytes make it 4.
  EXPECT_EQ(kavel3::BuildPacket(0x45, nullptr, 0), (Bytes{0x5A, 0x00, 0x01, 0x00, 0x45, 0xA5}));
  const uint8_t payload[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(kavel3::BuildPacket(0x4E, payload, 3),
            (Bytes{0x5A, 0x00, 0x04, 0x00, 0x4E, 0x01, 0x02, 0x03, 0xA5}));
  const Bytes big(1027, 0x77);
  const Bytes frame = kavel3::BuildPacket(0x12, big.data(), 1027);
  // 1027 payload bytes and the command give length 1028; start byte, zero byte, two length bytes
  // and end byte add 5, hence 1033.
  EXPECT_EQ(frame.size(), 1033u);
  EXPECT_EQ(frame[2], 0x04);  // 1028 = 0x0404
  EXPECT_EQ(frame[3], 0x04);
}

struct ParseCase {
  const char* name;
  Bytes bytes;
  uint8_t expected;
  bool accepted;
  // The byte found where the command belongs, or 0 when the input has no start byte or stops
  // before that position. It can equal the expected command, as when only the end byte is missing.
  uint8_t failureCode;  // when not accepted
  Bytes payload;        // when accepted
};

TEST(ParseReply, CaseTable) {
  // The length decides what belongs to the payload, not the marker bytes. With length 2, the bytes
  // 0x46 0x07 0x33 0x44 0xA5 give the payload 0x46 0x07, and the rest up to the end byte is
  // skipped. Likewise a 0x5A inside the counted part is data.
  const std::vector<ParseCase> cases = {
      {"plain reply", {0x5A, 0x00, 0x02, 0x00, 0x46, 0x01, 0xA5}, 0x46, true, 0, {0x46, 0x01}},
      {"stray bytes before the frame",
       {0x00, 0x13, 0xA5, 0x5A, 0x03, 0x02, 0x00, 0x46, 0x02, 0xA5},
       0x46,
       true,
       0,
       {0x46, 0x02}},
      {"stray bytes before the end byte",
       {0x5A, 0x00, 0x02, 0x00, 0x46, 0x07, 0x33, 0x44, 0xA5},
       0x46,
       true,
       0,
       {0x46, 0x07}},
      {"bytes after the end byte ignored",
       {0x5A, 0x00, 0x01, 0x00, 0x11, 0xA5, 0x5A, 0x00, 0x01, 0x00, 0xFF, 0xA5},
       0x11,
       true,
       0,
       {0x11}},
      {"password code equals the start byte",
       {0x5A, 0x00, 0x03, 0x00, 0x5A, 0xD2, 0x04, 0xA5},
       0x5A,
       true,
       0,
       {0x5A, 0xD2, 0x04}},
      {"length 0 is never complete", {0x5A, 0x00, 0x00, 0x00, 0x46, 0x01, 0xA5}, 0x46, false, 0x46, {}},
      {"wrong echo gives that command", {0x5A, 0x00, 0x02, 0x00, 0x47, 0x01, 0xA5}, 0x46, false, 0x47, {}},
      {"refusal", {0x5A, 0x00, 0x01, 0x00, 0xFF, 0xA5}, 0x11, false, 0xFF, {}},
      {"short reply: end byte missing", {0x5A, 0x00, 0x03, 0x00, 0x49, 0x01}, 0x49, false, 0x49, {}},
      {"first half of a split frame", {0x5A, 0x00, 0x05, 0x00}, 0x49, false, 0, {}},
      {"second half of a split frame", {0x49, 0x01, 0x02, 0x03, 0x04, 0xA5}, 0x49, false, 0, {}},
      {"nothing read", {}, 0x46, false, 0, {}},
      {"no start byte", {0x01, 0x02, 0x03, 0xA5}, 0x46, false, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = ParseReply(c.bytes, c.expected);
    // Must be an ASSERT, because std::get below throws when the outcome holds the other
    // alternative.
    ASSERT_EQ(std::holds_alternative<Reply>(outcome), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(std::get<Reply>(outcome).payload, c.payload);
    } else {
      EXPECT_EQ(std::get<uint8_t>(outcome), c.failureCode);
    }
  }
}

TEST(ParseReply, StatusByteIsKept) {
  // The byte after the start byte is the status. A value other than 0 does not make the reply a
  // failure.
  const auto outcome = ParseReply(Bytes{0x5A, 0x01, 0x02, 0x00, 0x51, 0x09, 0xA5}, 0x51);
  ASSERT_TRUE(std::holds_alternative<Reply>(outcome));
  EXPECT_EQ(std::get<Reply>(outcome).status, 0x01);
}

TEST(TextFields, StopAtZeroWidthAndPayloadEnd) {
  const Bytes p = {0x45, 'A', 'B', 0, 'C'};
  EXPECT_EQ(kavel3::ReadText(p, 1, 12), "AB");
  // Fourteen letters in a field of 12: reading stops at the width, after "l", without needing a
  // terminator.
  const Bytes q = {0x45, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'};
  EXPECT_EQ(kavel3::ReadText(q, 1, 12), "abcdefghijkl");
  EXPECT_EQ(kavel3::ReadText(Bytes{0x45, 'x', 'y'}, 1, 12), "xy");
  // The offset equals the payload size, so the field lies wholly outside and reads as empty.
  EXPECT_EQ(kavel3::ReadText(Bytes{0x45}, 1, 12), "");
}

TEST(TextFields, CutKeepsWholeCharacters) {
  EXPECT_EQ(kavel3::CutToField("short", 12), "short");
  EXPECT_EQ(kavel3::CutToField("exactly12chr", 12), "exactly12chr");
  EXPECT_EQ(kavel3::CutToField("thirteen char", 12), "thirteen cha");
  // "Medição" with 'ç' (2 bytes) straddling the limit is cut before it.
  EXPECT_EQ(kavel3::CutToField("Medi\xC3\xA7\xC3\xA3o", 5), "Medi");
  // "Medi" takes 4 bytes and the next character 2, so a limit of 6 ends exactly on a character
  // boundary and keeps it.
  EXPECT_EQ(kavel3::CutToField("Medi\xC3\xA7\xC3\xA3o", 6), "Medi\xC3\xA7");
}

}  // namespace
