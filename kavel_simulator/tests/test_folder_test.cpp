// Tests read from a folder are listed as their logs say; generated tests carry a readable header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "kavel_simulator/kavel3_instrument.h"
#include "kavel_simulator/test_log.h"

namespace {

namespace fs = std::filesystem;

class TestFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kavel_sim_tests_" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void writeTest(const std::string& folder, const std::vector<kavel_sim::StoredFile>& files) {
    fs::create_directories(root_ / folder);
    for (const auto& f : files) {
      std::ofstream out(root_ / folder / f.name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(f.content.data()),
                static_cast<std::streamsize>(f.content.size()));
    }
  }

  fs::path root_;
};

TEST_F(TestFolderTest, ListedNameStartAndDurationComeFromTheLogHeader) {
  kavel_sim::GeneratedTest workday;
  workday.number = 41;
  workday.name = "WORKDAY";
  workday.createdAtMs = 1712300400000;
  workday.seconds = 4;
  auto files = kavel_sim::DecodableTestFiles(workday);
  // An 8 h test: only the header's duration matters for the listing.
  files[0].content[62] = 28800 & 0xFF;
  files[0].content[63] = 28800 >> 8;
  writeTest("1", files);

  // Start stored in seconds, as some logs have it; a number already taken.
  kavel_sim::GeneratedTest second = workday;
  second.name = "NIGHT";
  second.createdAtMs = 1712340000;
  writeTest("2", kavel_sim::DecodableTestFiles(second));

  // No log header: the folder's name and a free number.
  auto bare = kavel_sim::GeneratedTestFiles(5);
  bare[0].content[0] = 0;
  writeTest("3", bare);
  // Not four files: not a test.
  writeTest("4", {{"TEST.LOG", files[0].content}});

  const auto tests = kavel_sim::TestsFromFolder(root_);
  ASSERT_EQ(tests.size(), 3u);
  EXPECT_EQ(tests[0].name, "WORKDAY");
  EXPECT_EQ(tests[0].id, 41u);
  EXPECT_EQ(tests[0].startTimestamp, 1712300400000);
  EXPECT_EQ(tests[0].duration, 28800);
  EXPECT_EQ(tests[1].name, "NIGHT");
  EXPECT_EQ(tests[1].startTimestamp, 1712340000000);
  EXPECT_NE(tests[1].id, 41u);
  EXPECT_EQ(tests[2].name, "3");
  EXPECT_NE(tests[2].id, tests[1].id);
  EXPECT_NE(tests[2].id, 41u);
}

TEST_F(TestFolderTest, GeneratedTestsHoldBothChannelsAndAudioOnlyWhenAsked) {
  for (const bool audio : {false, true}) {
    SCOPED_TRACE(audio);
    kavel_sim::GeneratedTest g;
    g.seconds = 120;
    g.withAudio = audio;
    const auto files = kavel_sim::DecodableTestFiles(g);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].content.size(), 320u + 224u * 2 * 120);
    const auto header = kavel_sim::ReadTestLogHeader(files[0].content);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->seconds, 120);
    EXPECT_EQ(files[0].content[97], audio ? 1 : 0);
    EXPECT_EQ(files[0].content[96] & 0x09, 0x09);  // mic and mire
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(files[i].content.empty(), !audio) << files[i].name;
  }
}

}  // namespace
