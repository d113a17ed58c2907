/*
 * Checks, with no instrument behind it, which method names and argument maps CommandParser accepts
 * and what it puts in the command it returns. One test pins the two method tables against each
 * other, the case table then asks only whether Parse yields a value, and the last test looks
 * inside the command.
 */
#include <gtest/gtest.h>

#include "kavel3/method_tables.h"
#include "utils/command_parser.h"

namespace {

using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;
using utils::CommandParser;

const std::string kId = "KAVEL:KV0000000001";

// Equal sizes, together with each parameter name being found among the handlers, mean that both
// tables hold the same set of names, so a method added to one table alone fails here.
TEST(MethodTables, HoldTheFortyMethodsWithTaskMethodsUnhandled) {
  const auto& params = kavel3::MethodParameters();
  const auto& handlers = kavel3::MethodHandlers();
  EXPECT_EQ(params.size(), 40u);
  EXPECT_EQ(handlers.size(), 40u);
  for (const auto& [name, spec] : params) {
    EXPECT_EQ(name.rfind("Kavel3", 0), 0u) << name;
    ASSERT_TRUE(handlers.count(name)) << name;
  }
  for (const char* task :
       {"Kavel3DownloadTest", "Kavel3UpdateFW", "Kavel3GetTaskStatus", "Kavel3CancelDownload"}) {
    // at() throws for an absent name, so a null here means that the method is listed without a
    // handler, which is not the same as an unknown method.
    EXPECT_EQ(handlers.at(task), nullptr) << task;
  }
  EXPECT_FALSE(params.at("Kavel3GetName").has_value());  // no list at all, not an empty one
}

struct ParserCase {
  const char* name;
  std::string method;
  EncodableMap args;
  bool valid;
};

// The parser checks presence and type, not range: int64_t{1} << 40 passes as a brightness, while
// the integer 1 is refused where a bool is listed. Letter case counts in keys and in the device
// word, so "Brightness" and "kavel:1" both fail.
TEST(CommandParser, CaseTable) {
  const std::vector<ParserCase> cases = {
      {"id missing", "Kavel3GetName", EncodableMap{{"name", "x"}}, false},
      {"id not a string", "Kavel3GetName", EncodableMap{{"id", 7}}, false},
      {"id without the device word", "Kavel3GetName", EncodableMap{{"id", "ZORP:1"}}, false},
      {"device word in lower case", "Kavel3GetName", EncodableMap{{"id", "kavel:1"}}, false},
      {"method not in the table", "Kavel3GetNothing", EncodableMap{{"id", kId}}, false},
      {"prefix not in the method name", "Kavel3GetName", EncodableMap{{"id", "XKAVEL:1"}}, false},
      {"listed key missing", "Kavel3SetName", EncodableMap{{"id", kId}}, false},
      {"listed key of the wrong type", "Kavel3SetName", EncodableMap{{"id", kId}, {"name", 5}}, false},
      {"testId as a string", "Kavel3DownloadTest",
       EncodableMap{{"id", kId}, {"testId", "1"}, {"path", "/tmp"}}, false},
      {"enabled as an integer", "Kavel3SetRawRecordingSettings",
       EncodableMap{{"id", kId}, {"enabled", 1}, {"frequencyWeight", 0}, {"timeWeight", 1}, {"threshold", 2}},
       false},
      {"key in another letter case", "Kavel3SetBrightness", EncodableMap{{"id", kId}, {"Brightness", 5}},
       false},
      {"date without year", "Kavel3SetDateTime",
       EncodableMap{{"id", kId}, {"hour", 1}, {"minute", 2}, {"seconds", 3}, {"day", 4}, {"month", 5}},
       false},
      {"full id", "Kavel3GetName", EncodableMap{{"id", kId}}, true},
      {"bare device word", "Kavel3GetName", EncodableMap{{"id", "KAVEL"}}, true},
      {"id beginning with a colon", "Kavel3GetName", EncodableMap{{"id", ":KAVEL"}}, true},
      {"extra keys ignored", "Kavel3GetName", EncodableMap{{"id", kId}, {"junk", 1}}, true},
      {"int64 accepted", "Kavel3SetBrightness", EncodableMap{{"id", kId}, {"brightness", int64_t{1} << 40}},
       true},
      {"raw recording with bool", "Kavel3SetRawRecordingSettings",
       EncodableMap{
           {"id", kId}, {"enabled", true}, {"frequencyWeight", 0}, {"timeWeight", 1}, {"threshold", 2}},
       true},
      {"status needs only id", "Kavel3GetTaskStatus", EncodableMap{{"id", kId}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandParser parser(c.args, c.method);
    EXPECT_EQ(parser.Parse().has_value(), c.valid);
  }
}

// The id goes to deviceId and is not repeated among the parameters, so of the three arguments
// given only testNumber remains and the size is 1.
TEST(CommandParser, ParametersAreTypedAndOnlyTheListedOnes) {
  const EncodableMap args{{"id", kId}, {"testNumber", -3}, {"other", "x"}};
  auto command = CommandParser(args, "Kavel3RequestTestInfo").Parse();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->method, "Kavel3RequestTestInfo");
  EXPECT_EQ(command->deviceId, kId);
  ASSERT_EQ(command->parameters.size(), 1u);
  EXPECT_EQ(command->Int("testNumber"), -3);

  // Kavel3GetName has no parameter list, so the extra name is dropped without making the call
  // invalid.
  auto plain = CommandParser(EncodableMap{{"id", kId}, {"name", "x"}}, "Kavel3GetName").Parse();
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->parameters.empty());
}

}  // namespace
