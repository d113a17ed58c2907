// Test download and firmware update tasks through the real plugin against the simulated instrument.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kavel_fixture.h"

namespace {

using namespace quorvel_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint32_t kTestId = 7;

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> folderEntries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A small file system of its own at `folder` (root only), taken away by unmountTmpfs.
void mountTmpfs(const fs::path& folder, unsigned long flags, const char* options) {
  ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", flags, options), 0) << std::strerror(errno);
}

struct Progress {
  int64_t step;
  double percentage;
  bool operator==(const Progress&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Progress& p) {
  return o << "(" << p.step << ", " << p.percentage << ")";
}

class TasksTest : public KavelFixture {
 protected:
  void SetUp() override {
    KavelFixture::SetUp();
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.path().toStdString();
  }
  void TearDown() override {
    kavel_sim::OpenInGate();
    KavelFixture::TearDown();
  }

  MethodReply download(uint32_t testId = kTestId) {
    return call("Kavel3DownloadTest", {{"testId", int64_t{testId}}, {"path", path_}});
  }
  EncodableMap status() {
    const auto r = call("Kavel3GetTaskStatus");
    EXPECT_TRUE(r.IsSuccess()) << r.error_message.value_or("");
    return r.IsSuccess() ? r.value.Get<EncodableMap>() : EncodableMap{};
  }
  static EncodableValue field(const EncodableMap& m, const char* key) {
    auto it = m.find(EncodableValue(key));
    return it == m.end() ? EncodableValue() : it->second;
  }
  bool waitForCallback(const char* method, int count = 1) {
    return plugin_->PumpUntil([&] { return plugin_->CountCallbacks(method) >= count; });
  }
  int endCallbacks() const {
    int n = 0;
    for (const char* m : {"downloadErrorCallback", "downloadFinishedCallback", "updateErrorCallback",
                          "updateFinishedCallback"}) {
      n += plugin_->CountCallbacks(m);
    }
    return n;
  }
  // A second after its end the device has no task.
  void expectTaskRemoved() {
    // Bounded in real time only to end a broken run; a busy machine merely takes more rounds.
    bool removed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; !removed && std::chrono::steady_clock::now() < end; ++i) {
      if (i % 100 == 0) kavel_sim::AdvanceMs(1000);
      removed = IsError(call("Kavel3GetTaskStatus"), "error_generic_io", "No task running for this device.");
      if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(removed);
  }

  QTemporaryDir folder_;
  std::string path_;
};

TEST_F(TasksTest, DownloadWritesTheFourFilesWithStepAndPercentage) {
  setFaults([](auto& f) { f.packetSize = 1000; });
  kavel_sim::CloseInGate();
  ASSERT_TRUE(download().IsSuccess());
  // Look at the task before every frame the instrument sends.
  std::vector<Progress> seen;
  while (plugin_->CountCallbacks("downloadFinishedCallback") == 0 &&
         plugin_->CountCallbacks("downloadErrorCallback") == 0) {
    ASSERT_TRUE(plugin_->PumpUntil([&] { return kavel_sim::TransferWaitingAtGate() || endCallbacks() > 0; }));
    if (!kavel_sim::TransferWaitingAtGate()) break;
    const auto s = status();
    seen.push_back({field(s, "step").LongValue(), field(s, "percentage").Get<double>()});
    kavel_sim::PassOneTransfer();
  }
  kavel_sim::OpenInGate();
  ASSERT_EQ(plugin_->CountCallbacks("downloadFinishedCallback"), 1);
  EXPECT_EQ(endCallbacks(), 1);

  auto pct = [](uint32_t got, uint32_t size) {
    return static_cast<double>(static_cast<float>(got) / static_cast<float>(size) * 100.0f);
  };
  // Sizes: TEST.LOG 2112 (3 packets), AUDIO.DIR 64 (1), MIC0.BIN 2500 (3), MIC1.BIN 1999 (2).
  const std::vector<Progress> expected = {{1, 0},
                                          {1, 0},
                                          {1, pct(1000, 2112)},
                                          {1, pct(2000, 2112)},
                                          {2, 0},
                                          {2, 0},
                                          {3, 0},
                                          {3, 0},
                                          {3, pct(1000, 2500)},
                                          {3, pct(2000, 2500)},
                                          {4, 0},
                                          {4, 0},
                                          {4, pct(1000, 1999)}};
  EXPECT_EQ(seen, expected);

  const auto& cb = plugin_->callbacks().back();
  EXPECT_EQ(cb.arguments, EncodableValue(EncodableMap{{"device_id", id_}, {"test_id", int64_t{kTestId}}}));

  // The final status of the ended task, until the monitor removes it (the clock stands still
  // meanwhile).
  const EncodableMap end = status();
  EXPECT_EQ(field(end, "finished"), EncodableValue(true));
  EXPECT_EQ(field(end, "canceled"), EncodableValue(false));
  EXPECT_EQ(field(end, "step"), EncodableValue(int64_t{4}));
  EXPECT_EQ(field(end, "max_steps"), EncodableValue(int64_t{4}));
  EXPECT_EQ(field(end, "percentage"), EncodableValue(100.0));
  EXPECT_EQ(field(end, "type"), EncodableValue("TestDownload"));
  expectTaskRemoved();

  const auto files = instrument_->State().tests[0].files;
  EXPECT_EQ(folderEntries(path_), (std::set<std::string>{"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"}));
  for (const auto& f : files) EXPECT_EQ(readFile(fs::path(path_) / f.name), f.content) << f.name;
}

TEST_F(TasksTest, StatusQueriesWhileTheWorkerRunsFreely) {
  setFaults([](auto& f) { f.packetSize = 7; });  // many packets, many status changes
  // Held at the first frame, the task is surely running when it is first asked about.
  kavel_sim::CloseInGate();
  ASSERT_TRUE(download().IsSuccess());
  ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
  const auto first = status();
  EXPECT_EQ(field(first, "step"), EncodableValue(int64_t{1}));
  EXPECT_EQ(field(first, "finished"), EncodableValue(false));
  kavel_sim::OpenInGate();
  // From here the worker runs freely while the queries go on.
  int64_t lastStep = 1;
  ASSERT_TRUE(plugin_->PumpUntil([&] {
    const auto r = call("Kavel3GetTaskStatus");
    if (r.IsSuccess()) {
      const int64_t step = field(r.value.Get<EncodableMap>(), "step").LongValue();
      EXPECT_GE(step, lastStep);
      EXPECT_LE(step, 4);
      lastStep = step;
    }
    return endCallbacks() > 0;
  }));
  EXPECT_EQ(plugin_->CountCallbacks("downloadFinishedCallback"), 1);
  const auto files = instrument_->State().tests[0].files;
  for (const auto& f : files) EXPECT_EQ(readFile(fs::path(path_) / f.name), f.content) << f.name;
}

// The download holds its instrument inside a packet's transfer (the gate), a few packets into
// its first file. The 2.5 s listing, the task's status and a command to another instrument are
// served all the same: none waits for a packet of the download.
TEST_F(TasksTest, ADownloadInsideAPacketHoldsUpNoListingStatusOrOtherInstrument) {
  auto other = kavel_sim::Kavel3Instrument::Plug("KV0000000002");
  setFaults([](auto& f) { f.packetSize = 16; });
  kavel_sim::CloseInGate();
  ASSERT_TRUE(download().IsSuccess());
  for (int packet = 0; packet < 4; ++packet) {  // the announcement, then three data packets
    ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
    kavel_sim::PassOneTransfer();
  }
  ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));

  const auto listed = plugin_->Call("ZorpCommListDevices");
  ASSERT_TRUE(listed.IsSuccess()) << listed.error_code;
  EXPECT_EQ(listed.value, EncodableValue(plugin_embedding::EncodableList{
                              EncodableValue(id_), EncodableValue(other->ChannelId())}));
  EXPECT_EQ(field(status(), "step"), EncodableValue(int64_t{1}));
  const auto named =
      plugin_->Call("Kavel3SetName", EncodableValue(Args(other->ChannelId(), {{"name", "B"}})));
  EXPECT_TRUE(named.IsSuccess()) << named.error_code;
  EXPECT_EQ(other->FramesWith(0x40).size(), 1u);
  EXPECT_TRUE(kavel_sim::TransferWaitingAtGate());  // the download is still where it was

  kavel_sim::OpenInGate();
  ASSERT_TRUE(waitForCallback("downloadFinishedCallback"));
  const auto files = instrument_->State().tests[0].files;
  for (const auto& f : files) EXPECT_EQ(readFile(fs::path(path_) / f.name), f.content) << f.name;
}

// A file the plugin cannot write ends the download with the reason, named as the program's own
// file failure codes.
TEST_F(TasksTest, FileFailuresTellTheProgramWhy) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> before;      // before the download starts
    std::function<void(const fs::path& folder)> duringFile;  // while the first file streams
    std::string errorCode;
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      // Room for the folder and one file.
      {"disk full", [](const fs::path& folder) { mountTmpfs(folder, 0, "nr_inodes=2"); }, nullptr,
       "ioExceptionDiskFull", true},
      {"folder removed mid-download", nullptr, [](const fs::path& folder) { fs::remove_all(folder); },
       "ioExceptionFileMissing"},
      {"folder read-only",
       [](const fs::path& folder) {
         // Root writes into a read-only folder all the same, not into a read-only file system.
         if (::geteuid() == 0) return mountTmpfs(folder, MS_RDONLY, nullptr);
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
       },
       nullptr, "ioExceptionReadOnly"},
  };
  int errors = 0;
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    QTemporaryDir parent;
    const fs::path folder = fs::path(parent.path().toStdString()) / "test";
    fs::create_directory(folder);
    if (c.before) c.before(folder);
    if (c.duringFile) kavel_sim::CloseInGate();
    ASSERT_TRUE(
        call("Kavel3DownloadTest", {{"testId", int64_t{kTestId}}, {"path", folder.string()}}).IsSuccess());
    if (c.duringFile) {
      // The announcement and one packet: the staging file is open.
      for (int packet = 0; packet < 2; ++packet) {
        ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
        kavel_sim::PassOneTransfer();
      }
      ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
      c.duringFile(folder);
      kavel_sim::OpenInGate();
    }
    ++errors;
    ASSERT_TRUE(waitForCallback("downloadErrorCallback", errors));
    EXPECT_EQ(plugin_->callbacks().back().arguments,
              EncodableValue(EncodableMap{
                  {"device_id", id_}, {"test_id", int64_t{kTestId}}, {"error_code", c.errorCode}}));
    expectTaskRemoved();
    ::umount2(folder.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
  for (const auto& name : skipped) GTEST_SKIP() << "needs root to mount a small file system: " << name;
}

// Whatever is planted at a file's staging name is replaced, never written through; while it streams
// the staging file is the user's alone, and once whole each file has a new file's mode.
TEST_F(TasksTest, APlantedStagingEntryIsReplacedNotWrittenThrough) {
  struct Case {
    const char* name;
    bool noteExists;
    std::function<void(const fs::path& note, const fs::path& at)> plant;
  };
  const std::vector<Case> cases = {
      {"a link to a file of the user's", true,
       [](const fs::path& note, const fs::path& at) { fs::create_symlink(note, at); }},
      {"a hard link to a file of the user's", true,
       [](const fs::path& note, const fs::path& at) { fs::create_hard_link(note, at); }},
      {"a link to where no file is", false,
       [](const fs::path& note, const fs::path& at) { fs::create_symlink(note, at); }},
  };
  const Bytes note(100, 'n');
  setFaults([](auto& f) { f.packetSize = 1000; });
  const mode_t umaskBefore = ::umask(027);
  int finished = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir parent;
    const fs::path folder = fs::path(parent.path().toStdString()) / "test";
    const fs::path notePath = fs::path(parent.path().toStdString()) / "note";
    fs::create_directory(folder);
    if (c.noteExists) writeFile(notePath, note);
    c.plant(notePath, folder / ".TEST.LOG.partial");
    kavel_sim::CloseInGate();
    ASSERT_TRUE(
        call("Kavel3DownloadTest", {{"testId", int64_t{kTestId}}, {"path", folder.string()}}).IsSuccess());
    // The announcement and one packet: the staging file is open.
    for (int packet = 0; packet < 2; ++packet) {
      ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
      kavel_sim::PassOneTransfer();
    }
    ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
    struct stat staging {};
    ASSERT_EQ(::lstat((folder / ".TEST.LOG.partial").c_str(), &staging), 0);
    EXPECT_TRUE(S_ISREG(staging.st_mode));
    EXPECT_EQ(staging.st_mode & 0777, 0600u);
    kavel_sim::OpenInGate();
    ASSERT_TRUE(waitForCallback("downloadFinishedCallback", ++finished));
    expectTaskRemoved();

    if (c.noteExists) {
      EXPECT_EQ(readFile(notePath), note) << "the planted link's target was written";
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(notePath))) << "a file was made where the link pointed";
    }
    EXPECT_EQ(folderEntries(folder),
              (std::set<std::string>{"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"}));
    const auto files = instrument_->State().tests[0].files;
    for (const auto& f : files) {
      EXPECT_EQ(readFile(folder / f.name), f.content) << f.name;
      struct stat st {};
      ASSERT_EQ(::lstat((folder / f.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u) << f.name;
    }
  }
  ::umask(umaskBefore);
}

TEST_F(TasksTest, EmptyFilesAndEmptyLastPacketsDownloadInFull) {
  struct Case {
    const char* name;
    bool audioEmpty;
    bool emptyLastPacket;
  };
  const std::vector<Case> cases = {
      {"test recorded without audio", true, false},
      {"every file ends with an empty packet", false, true},
      {"both", true, true},
  };
  int finished = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    instrument_->Update([&](kavel_sim::Kavel3State& s) {
      s.tests[0].files = kavel_sim::GeneratedTestFiles(kTestId);
      if (c.audioEmpty) {
        for (size_t i = 1; i < 4; ++i) s.tests[0].files[i].content.clear();
      }
    });
    setFaults([&](auto& f) { f.emptyLastPacket = c.emptyLastPacket; });
    ASSERT_TRUE(call("Kavel3DownloadTest", {{"testId", int64_t{kTestId}}, {"path", dir.path().toStdString()}})
                    .IsSuccess());
    ++finished;
    ASSERT_TRUE(plugin_->PumpUntil([&] { return endCallbacks() >= finished; }));
    EXPECT_EQ(plugin_->CountCallbacks("downloadFinishedCallback"), finished);
    expectTaskRemoved();
    const auto files = instrument_->State().tests[0].files;
    for (const auto& f : files) {
      const fs::path written = fs::path(dir.path().toStdString()) / f.name;
      ASSERT_TRUE(fs::exists(written)) << f.name;
      EXPECT_EQ(readFile(written), f.content) << f.name;
    }
  }
}

// A program that answers a download's end callback at once, with a command and the next download
// of the same instrument, finds the task ended: its final status readable, the instrument free and
// the next task accepted. The plugin's sending thread is held right after its callback meanwhile.
TEST_F(TasksTest, ACommandAndTheNextDownloadSentOnTheEndCallbackAreServed) {
  constexpr int kRounds = 20;
  constexpr uint32_t kMissingTest = 99;  // the instrument stays silent: the download fails
  struct Round {
    std::string callback;
    EncodableMap status;
    MethodReply command;
    MethodReply next;
  };
  std::vector<Round> rounds;
  std::vector<QTemporaryDir> dirs(kRounds);
  auto start = [&](int n) {
    return call("Kavel3DownloadTest", {{"testId", int64_t{n % 2 == 0 ? kTestId : kMissingTest}},
                                       {"path", dirs[n].path().toStdString()}});
  };
  plugin_->OnCallback([&](const ReceivedCallback& cb) {
    Round r;
    r.callback = cb.method;
    const auto s = call("Kavel3GetTaskStatus");
    if (s.IsSuccess()) r.status = s.value.Get<EncodableMap>();
    r.command = call("Kavel3GetName");
    const size_t index = rounds.size();
    rounds.push_back(r);
    // Its own end callback may come while this call waits for its reply.
    if (index + 1 < kRounds) {
      const MethodReply next = start(static_cast<int>(index) + 1);
      rounds[index].next = next;
    }
  });
  ASSERT_TRUE(start(0).IsSuccess());
  // A refused download ends the chain.
  plugin_->PumpUntil([&] {
    return static_cast<int>(rounds.size()) >= kRounds || (!rounds.empty() && !rounds.back().next.IsSuccess());
  });
  EXPECT_EQ(static_cast<int>(rounds.size()), kRounds);
  for (int n = 0; n < static_cast<int>(rounds.size()); ++n) {
    SCOPED_TRACE("round " + std::to_string(n));
    const Round& r = rounds[n];
    const bool succeeded = n % 2 == 0;
    EXPECT_EQ(r.callback, succeeded ? "downloadFinishedCallback" : "downloadErrorCallback");
    EXPECT_EQ(field(r.status, "finished"), EncodableValue(succeeded));
    EXPECT_EQ(field(r.status, "canceled"), EncodableValue(!succeeded));
    EXPECT_TRUE(r.command.IsSuccess()) << r.command.error_message.value_or("");
    EXPECT_EQ(r.command.value, EncodableValue("KAVEL3"));
    if (n + 1 < kRounds) {
      EXPECT_TRUE(r.next.IsSuccess()) << r.next.error_message.value_or("");
    }
  }
  const auto files = instrument_->State().tests[0].files;
  for (int n = 0; n < static_cast<int>(rounds.size()); n += 2) {
    for (const auto& f : files) {
      EXPECT_EQ(readFile(fs::path(dirs[n].path().toStdString()) / f.name), f.content) << n << f.name;
    }
  }
}

TEST_F(TasksTest, DownloadReplacesAnExistingFileAndTakesTheLow32BitsOfTheId) {
  writeFile(fs::path(path_) / "TEST.LOG", Bytes(50000, 0xEE));
  ASSERT_TRUE(download(kTestId).IsSuccess());
  ASSERT_TRUE(waitForCallback("downloadFinishedCallback"));
  EXPECT_EQ(readFile(fs::path(path_) / "TEST.LOG"), instrument_->State().tests[0].files[0].content);
  expectTaskRemoved();

  // 4294967297 travels as test id 1, which the instrument does not have: it stays silent.
  const auto r = call("Kavel3DownloadTest", {{"testId", int64_t{4294967297}}, {"path", path_}});
  ASSERT_TRUE(r.IsSuccess());
  ASSERT_TRUE(waitForCallback("downloadErrorCallback"));
  EXPECT_EQ(plugin_->callbacks().back().arguments,
            EncodableValue(EncodableMap{{"device_id", id_}, {"test_id", int64_t{1}}}));
  EXPECT_EQ(instrument_->FramesWith(0x4E).back().payload, (Bytes{1, 0, 0, 0}));
}

TEST_F(TasksTest, DownloadFailuresEndWithOneErrorCallback) {
  struct Case {
    const char* name;
    std::function<void(kavel_sim::Kavel3Faults&)> fault;
    std::set<std::string> filesLeft;
    bool stopSent;
  };
  const std::vector<Case> cases = {
      {"only three files announced",
       [](auto& f) { f.filesToAnnounce = 3; },
       {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN"},
       true},
      {"last packet one byte short", [](auto& f) { f.lastPacketShort = true; }, {}, true},
      {"name with a backslash", [](auto& f) { f.announcedName = "..\\TEST"; }, {}, true},
      {"name with a slash", [](auto& f) { f.announcedName = "a/b"; }, {}, true},
      {"name of dots", [](auto& f) { f.announcedName = ".."; }, {}, true},
      {"empty name", [](auto& f) { f.announcedName = ""; }, {}, true},
      {"silent after the first packet", [](auto& f) { f.stallAfterPackets = 1; }, {}, true},
      {"first frame not written", [](auto& f) { f.refusedWrites = {0x4E}; }, {}, false},
      {"a name the program writes", [](auto& f) { f.announcedName = "DATA.JSON"; }, {}, true},
      {"an exported recording's name", [](auto& f) { f.announcedName = "record-1"; }, {}, true},
      {"a size beyond any test file", [](auto& f) { f.announcedSize = 0xFFFFFFF0u; }, {}, true},
      {"more data than announced", [](auto& f) { f.announcedSize = 1500; }, {}, true},
  };
  int errors = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    kavel_sim::Kavel3Faults faults;
    c.fault(faults);
    instrument_->SetFaults(faults);
    const size_t stopsBefore = instrument_->FramesWith(0x52).size();
    ASSERT_TRUE(call("Kavel3DownloadTest", {{"testId", int64_t{kTestId}}, {"path", dir.path().toStdString()}})
                    .IsSuccess());
    ++errors;
    ASSERT_TRUE(waitForCallback("downloadErrorCallback", errors));
    EXPECT_EQ(plugin_->CountCallbacks("downloadFinishedCallback"), 0);
    EXPECT_EQ(endCallbacks(), errors);
    // The instrument's faults are no file failure: no reason goes with them.
    EXPECT_EQ(plugin_->callbacks().back().arguments.Get<EncodableMap>().count(EncodableValue("error_code")),
              0u);
    expectTaskRemoved();
    EXPECT_EQ(instrument_->FramesWith(0x52).size() - stopsBefore, c.stopSent ? 1u : 0u);
    EXPECT_EQ(folderEntries(dir.path().toStdString()), c.filesLeft);  // no partial file either
    instrument_->SetFaults({});
  }
}

TEST_F(TasksTest, CancelStopsADownloadAtItsNextRead) {
  kavel_sim::CloseInGate();
  ASSERT_TRUE(download().IsSuccess());
  ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
  // While the task runs the instrument is busy for commands, and a second task is refused.
  EXPECT_TRUE(IsError(call("Kavel3GetName"), "error_generic_io", "Device busy."));
  EXPECT_TRUE(IsError(download(), "error_generic_io", "Failed to create download task."));
  QTemporaryDir images;
  writeFile(fs::path(images.path().toStdString()) / "a.bin", Bytes(10, 1));
  const std::string image = (fs::path(images.path().toStdString()) / "a.bin").string();
  EXPECT_TRUE(IsError(call("Kavel3UpdateFW", {{"binaryPath", image}, {"touchBinaryPath", image}}),
                      "error_generic_io", "Failed to create update firmware task."));

  EXPECT_TRUE(call("Kavel3CancelDownload").IsSuccess());
  kavel_sim::OpenInGate();
  ASSERT_TRUE(waitForCallback("downloadErrorCallback"));
  EXPECT_EQ(endCallbacks(), 1);
  // The task has ended before its callback; its status stays until a second later.
  const EncodableMap ended = status();
  EXPECT_EQ(field(ended, "canceled"), EncodableValue(true));
  EXPECT_EQ(field(ended, "finished"), EncodableValue(false));
  EXPECT_EQ(instrument_->FramesWith(0x52).size(), 1u);
  EXPECT_TRUE(folderEntries(path_).empty());
  expectTaskRemoved();
  EXPECT_EQ(value("Kavel3GetNumberOfTests"), EncodableValue(int64_t{2}));  // no longer busy
}

// A cancel that comes as a download ends, before the program has heard of the end (sent while the
// worker is held right after its end callback) and after it: the task has ended, so the cancel answers
// so and changes nothing. The status reads finished only, the four files stay whole and no stop is sent.
TEST_F(TasksTest, ACancelAsTheDownloadEndsFindsItEndedAndKeepsIt) {
  for (const bool beforeTheProgramHeard : {true, false}) {
    SCOPED_TRACE(beforeTheProgramHeard ? "before the end callback is seen" : "after it");
    QTemporaryDir dir;
    const size_t stopsBefore = instrument_->FramesWith(0x52).size();
    const int finishedBefore = plugin_->CountCallbacks("downloadFinishedCallback");
    std::optional<MethodReply> cancel;
    EncodableMap statusAtCancel;
    const auto cancelNow = [&] {
      cancel = call("Kavel3CancelDownload");
      statusAtCancel = status();
    };
    if (beforeTheProgramHeard) plugin_->OnCallback([&](const ReceivedCallback&) { cancelNow(); });
    ASSERT_TRUE(call("Kavel3DownloadTest", {{"testId", int64_t{kTestId}}, {"path", dir.path().toStdString()}})
                    .IsSuccess());
    ASSERT_TRUE(waitForCallback("downloadFinishedCallback", finishedBefore + 1));
    plugin_->OnCallback(nullptr);
    if (!beforeTheProgramHeard) cancelNow();
    ASSERT_TRUE(cancel.has_value());
    EXPECT_TRUE(IsError(*cancel, "error_generic_io", "The task has already ended."));
    EXPECT_EQ(field(statusAtCancel, "finished"), EncodableValue(true));
    EXPECT_EQ(field(statusAtCancel, "canceled"), EncodableValue(false));
    const EncodableMap after = status();
    EXPECT_EQ(field(after, "finished"), EncodableValue(true));
    EXPECT_EQ(field(after, "canceled"), EncodableValue(false));
    EXPECT_EQ(plugin_->CountCallbacks("downloadErrorCallback"), 0);
    EXPECT_EQ(instrument_->FramesWith(0x52).size(), stopsBefore);
    expectTaskRemoved();
    const auto files = instrument_->State().tests[0].files;
    for (const auto& f : files)
      EXPECT_EQ(readFile(fs::path(dir.path().toStdString()) / f.name), f.content) << f.name;
  }
}

TEST_F(TasksTest, TaskArgumentChecks) {
  QTemporaryDir images;
  const fs::path dir = images.path().toStdString();
  writeFile(dir / "main.bin", Bytes(10, 1));
  const std::string file = (dir / "main.bin").string();
  EXPECT_TRUE(IsError(call("Kavel3DownloadTest", {{"testId", 1}, {"path", file}}), "error_generic_io",
                      "Path is not a directory."));
  EXPECT_TRUE(IsError(call("Kavel3DownloadTest", {{"testId", 1}, {"path", (dir / "missing").string()}}),
                      "error_generic_io", "Path is not a directory."));
  EXPECT_TRUE(IsError(call("Kavel3UpdateFW", {{"binaryPath", dir.string()}, {"touchBinaryPath", file}}),
                      "error_generic_io", "Binary path is not a regular file."));
  EXPECT_TRUE(IsError(call("Kavel3UpdateFW", {{"binaryPath", file}, {"touchBinaryPath", ""}}),
                      "error_generic_io", "Touch binary path is not empty, but it's not a regular file."));
  EXPECT_TRUE(IsError(call("Kavel3GetTaskStatus"), "error_generic_io", "No task running for this device."));
  EXPECT_TRUE(call("Kavel3CancelDownload").IsSuccess());
  EXPECT_TRUE(instrument_->FramesWith(0x4E).empty());
  EXPECT_TRUE(instrument_->FramesWith(0x54).empty());
}

class UpdateTest : public TasksTest {
 protected:
  void SetUp() override {
    TasksTest::SetUp();
    main_ = Bytes(2049);
    for (size_t i = 0; i < main_.size(); ++i) main_[i] = static_cast<uint8_t>(i * 3 + 1);
    touch_ = Bytes(3000);
    for (size_t i = 0; i < touch_.size(); ++i) touch_[i] = static_cast<uint8_t>(i * 11 + 7);
    writeFile(fs::path(path_) / "Kavel.bin", main_);
    writeFile(fs::path(path_) / "KavelTouchGFX.bin", touch_);
  }
  MethodReply update() {
    return call("Kavel3UpdateFW", {{"binaryPath", (fs::path(path_) / "Kavel.bin").string()},
                                   {"touchBinaryPath", (fs::path(path_) / "KavelTouchGFX.bin").string()}});
  }
  Bytes main_, touch_;
};

TEST_F(UpdateTest, BothImagesAreAcceptedAndTheInstrumentComesBackUpdated) {
  ASSERT_TRUE(update().IsSuccess());
  ASSERT_TRUE(waitForCallback("updateFinishedCallback"));
  EXPECT_EQ(endCallbacks(), 1);
  EXPECT_EQ(plugin_->callbacks().back().arguments, EncodableValue(EncodableMap{{"device_id", id_}}));

  const auto images = instrument_->Images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].header, 0x10);
  EXPECT_EQ(images[0].bytes, main_);
  EXPECT_TRUE(images[0].checksumMatches());
  EXPECT_EQ(images[1].header, 0x14);
  EXPECT_EQ(images[1].bytes, touch_);
  EXPECT_TRUE(images[1].checksumMatches());
  std::vector<size_t> chunkSizes;
  for (const auto& f : instrument_->FramesWith(0x12)) chunkSizes.push_back(f.payload.size());
  EXPECT_EQ(chunkSizes, (std::vector<size_t>{1027, 1027, 4, 1027, 1027, 955}));
  EXPECT_EQ(instrument_->Restarts(), 2);  // into the bootloader before each image

  expectTaskRemoved();

  // The bootloader restarts into the main firmware with the new version under the same id.
  kavel_sim::AdvanceMs(200);
  plugin_->Call("ZorpCommListDevices");
  kavel_sim::AdvanceMs(400);
  ASSERT_TRUE(plugin_->Call("ZorpCommListDevices").IsSuccess());
  EXPECT_EQ(value("Kavel3SendHandshake"), EncodableValue("MainFirmware"));
  EXPECT_EQ(value("Kavel3GetFwVersion"),
            EncodableValue(EncodableMap{{"major", 3}, {"minor", 2}, {"patch", 0}}));
}

TEST_F(UpdateTest, ProgressRisesWithEachAcknowledgedChunk) {
  kavel_sim::CloseInGate();
  ASSERT_TRUE(update().IsSuccess());
  // Look at the task before every reply the plugin reads: handshake, header ack, chunk acks.
  std::vector<Progress> seen;
  while (endCallbacks() == 0) {
    ASSERT_TRUE(plugin_->PumpUntil([&] { return kavel_sim::TransferWaitingAtGate() || endCallbacks() > 0; }));
    if (!kavel_sim::TransferWaitingAtGate()) break;
    const auto s = status();
    seen.push_back({field(s, "step").LongValue(), field(s, "percentage").Get<double>()});
    kavel_sim::PassOneTransfer();
  }
  kavel_sim::OpenInGate();
  ASSERT_EQ(plugin_->CountCallbacks("updateFinishedCallback"), 1);
  auto pct = [](uint32_t sent, uint32_t size) {
    return static_cast<double>(static_cast<float>(sent) / static_cast<float>(size) * 100.0f);
  };
  // Main image 2049 bytes (chunks 1024, 1024, 1), touch image 3000 bytes (1024, 1024, 952).
  const std::vector<Progress> expected = {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, pct(1024, 2049)},
                                          {2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, pct(1024, 3000)}};
  EXPECT_EQ(seen, expected);
}

TEST_F(UpdateTest, FailuresEndWithOneErrorCallback) {
  struct Case {
    const char* name;
    std::function<void(kavel_sim::Kavel3Faults&)> fault;
    size_t touchHeaders;  // 0x14 frames sent
  };
  const std::vector<Case> cases = {
      {"header refused", [](auto& f) { f.refuseHeader = true; }, 0},
      {"a chunk refused", [](auto& f) { f.refuseChunk = 1; }, 0},
      {"no restart into the bootloader", [](auto& f) { f.ignoreBootloaderRequest = true; }, 0},
      {"restart slower than the pause", [](auto& f) { f.reenumerationDelayMs = 1500; }, 0},
      {"bootloader request not written", [](auto& f) { f.refusedWrites = {0x54}; }, 0},
      {"touch header not written", [](auto& f) { f.refusedWrites = {0x14}; }, 0},
  };
  int errors = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kavel_sim::Kavel3Faults faults;
    c.fault(faults);
    instrument_->SetFaults(faults);
    const uint64_t start = kavel_sim::NowMs();
    ASSERT_TRUE(update().IsSuccess());
    ++errors;
    ASSERT_TRUE(waitForCallback("updateErrorCallback", errors));
    EXPECT_EQ(plugin_->CountCallbacks("updateFinishedCallback"), 0);
    EXPECT_EQ(endCallbacks(), errors);
    // A refusal ends the acknowledgement wait at once, not after its 10000 reads.
    EXPECT_LT(kavel_sim::NowMs() - start, 20000u);
    EXPECT_EQ(instrument_->FramesWith(0x14).size(), c.touchHeaders);
    expectTaskRemoved();
    // Back to a clean main-firmware instrument for the next case.
    instrument_->SetFaults({});
    instrument_->Update([](kavel_sim::Kavel3State& s) { s.inBootloader = false; });
    kavel_sim::AdvanceMs(2000);
    plugin_->Call("ZorpCommListDevices");
  }
}

// An update whose second image fails leaves the instrument in its bootloader. There it still answers
// the identifier read that the program sends after the handshake and probes with, so the program
// keeps it listed instead of losing and finding it again.
TEST_F(UpdateTest, AnInstrumentLeftInItsBootloaderStillAnswersItsIdentifier) {
  const EncodableValue uuid = value("Kavel3GetUuid");
  ASSERT_FALSE(uuid.IsNull());
  setFaults([](auto& f) { f.refusedWrites = {0x14}; });
  ASSERT_TRUE(update().IsSuccess());
  ASSERT_TRUE(waitForCallback("updateErrorCallback"));
  expectTaskRemoved();  // the failed update lets go of the instrument before it is asked again
  instrument_->SetFaults({});
  kavel_sim::AdvanceMs(2000);
  plugin_->Call("ZorpCommListDevices");
  EXPECT_EQ(value("Kavel3SendHandshake"), EncodableValue("Bootloader"));
  EXPECT_EQ(value("Kavel3GetUuid"), uuid);
  EXPECT_EQ(value("Kavel3GetUuid"), uuid);
}

TEST_F(UpdateTest, CanceledUpdateFailsInsteadOfFinishing) {
  kavel_sim::CloseInGate();
  ASSERT_TRUE(update().IsSuccess());
  ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
  EXPECT_TRUE(call("Kavel3CancelDownload").IsSuccess());
  kavel_sim::OpenInGate();
  ASSERT_TRUE(waitForCallback("updateErrorCallback"));
  EXPECT_EQ(plugin_->CountCallbacks("updateFinishedCallback"), 0);
  EXPECT_EQ(endCallbacks(), 1);
  EXPECT_TRUE(instrument_->FramesWith(0x14).empty());
}

TEST_F(TasksTest, PluginTeardownStopsARunningDownload) {
  kavel_sim::CloseInGate();
  ASSERT_TRUE(download().IsSuccess());
  ASSERT_TRUE(plugin_->PumpUntil([] { return kavel_sim::TransferWaitingAtGate(); }));
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kavel_sim::OpenInGate();
  });
  plugin_.reset();  // cancels the task and waits for its worker before the device manager goes
  opener.join();
  EXPECT_EQ(kavel_sim::LiveHandles(), 0);
  EXPECT_EQ(kavel_sim::LiveContexts(), 0);
}

}  // namespace
