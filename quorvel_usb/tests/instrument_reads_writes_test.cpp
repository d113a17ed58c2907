/*
 * Exercises the instrument service against a scripted channel, so no plugin or hardware takes
 * part. A test sets the reply for a method name, runs the service task to its end, then checks the
 * status, the value and the recorded calls. Read tests look at how raw replies become values and
 * how composite reads carry on past a failed part. Write tests look at the arguments that leave
 * the service, at input refused before a call, and at the number of tries. Replies have to be
 * scripted before the task is created, since a QCoro task starts running at once.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "fake_usb_channel.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"

using namespace quorvel_usb::test;
using quorvel_usb::Json;

namespace {

const QString kId = "KAVEL:0042";
// Reads take no arguments beyond the id, so the payload stays empty and one constant serves them
// all.
const UsbCommandModel kCommand{kId, {}};

// Asks for the instance at each use, so no reference is held across a destroyInstance().
KavelUsbCommService& service() { return KavelUsbCommService::instance(); }

// Stands for a read that got no answer. The service may try such a call again:
// DateTimeStorageAndTests counts five tries for one test number.
const FakeReply kNoAnswer = FakeReply::io("No answer received from device.");

// A plugin that answers every read of a healthy instrument.
void scriptHealthyInstrument(FakeUsbChannel& channel) {
  // The bytes cover a leading zero digit, a high byte and a zero byte; as text they must give
  // "0AFF00", two upper case digits per byte.
  channel.on("Kavel3GetUuid", FakeReply::value(EncodableValue(std::vector<uint8_t>{0x0A, 0xFF, 0x00})));
  channel.on("Kavel3GetFwVersion", FakeReply::value(map({{"major", 1}, {"minor", 2}, {"patch", 3}})));
  channel.on("Kavel3GetName", FakeReply::value("ROOM 1"));
  // The PIN travels as a number, so leading zeros are lost on the way; the getter has to turn 42
  // back into "0042".
  channel.on("Kavel3GetPassword", FakeReply::value(EncodableValue(int64_t{42})));
  channel.on("Kavel3GetLanguage", FakeReply::value(EncodableValue(int64_t{2})));
  channel.on("Kavel3GetBrightness", FakeReply::value(EncodableValue(int64_t{80})));
  channel.on("Kavel3GetTheme", FakeReply::value(EncodableValue(int64_t{0})));
  channel.on("Kavel3GetInactivityTime", FakeReply::value(EncodableValue(int64_t{5})));
  channel.on("Kavel3GetScreenTime", FakeReply::value(EncodableValue(int64_t{6})));
  channel.on("Kavel3GetCalibrationDates", FakeReply::value(map({{"last", EncodableValue(int64_t{100})},
                                                                {"next", EncodableValue(int64_t{200})}})));
  channel.on("Kavel3GetSdCardUsed", FakeReply::value(EncodableValue(int64_t{10})));
  channel.on("Kavel3GetSdCardSize", FakeReply::value(EncodableValue(int64_t{1000})));
  // The year has two digits here, as in the setter test, where 2024 is sent as 24.
  channel.on("Kavel3GetDateTime",
             FakeReply::value(
                 map({{"hour", 1}, {"minute", 2}, {"seconds", 3}, {"day", 4}, {"month", 5}, {"year", 24}})));
  channel.on("Kavel3GetSerialNumber", FakeReply::value("0042"));
  channel.on("Kavel3GetRawRecordingSettings",
             FakeReply::value(
                 map({{"enabled", true}, {"frequencyWeight", 1}, {"threshold", 90}, {"timeWeight", 2}})));
  channel.on("Kavel3GetDefaultTestSettings", FakeReply::value(map({{"channel", EncodableValue(int64_t{0})},
                                                                   {"delay", EncodableValue(int64_t{0})},
                                                                   {"duration", EncodableValue(int64_t{60})},
                                                                   {"name", "TEST"}})));
  // This count decides how many test infos are requested: with 2, the numbers 0 and 1.
  channel.on("Kavel3GetNumberOfTests", FakeReply::value(EncodableValue(int64_t{2})));
  // The id is built from the requested number, so each entry shows which request it came from:
  // number 1 gives id 101.
  channel.on("Kavel3RequestTestInfo", [](const EncodableValue& args) {
    const int64_t n = args.Get<EncodableMap>().at(EncodableValue("testNumber")).LongValue();
    return FakeReply::value(map({{"duration", 60},
                                 {"id", EncodableValue(100 + n)},
                                 {"name", "T"},
                                 {"startTimestamp", EncodableValue(int64_t{1700000000})}}));
  });
  channel.on("Kavel3GetTamper", FakeReply::value(EncodableValue(int64_t{0})));
}

}  // namespace

class InstrumentReadsTest : public DeviceLinkTest {};

// Runs a table of single getters, each against one scripted reply. A null reply is not the same as
// a failed call, and getters differ on it: null brightness is a success with 100, while a null
// name is a failure with "N/A". A failed getter still returns a value, so callers have to look at
// the status first.
TEST_F(InstrumentReadsTest, GettersTurnRepliesNullsAndFailuresIntoValues) {
  struct Case {
    const char* name;
    const char* method;
    FakeReply reply;
    // Held as a function, not as a task: a task made while the table is built would call the
    // channel before its row's reply is set.
    std::function<QCoro::Task<Json>()> read;  // status and value as {"ok": bool, "value": ...}
    bool ok;
    Json value;
  };
  // Brings getters of different result types to one Json form, so that one table can compare them.
  // The task is taken by value and so lives in the coroutine's own frame; the lambda captures
  // nothing that could go out of scope while it is suspended.
  auto wrap = [](auto task) -> QCoro::Task<Json> {
    auto result = co_await std::move(task);
    const auto& status = result.first;
    const auto& value = result.second;
    Json out;
    out["ok"] = status.isSuccess();
    // Chosen at compile time for each result type: QString becomes a std::string, the handshake
    // enum is compared by its name, and other values go into Json as they are.
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>) {
      out["value"] = value.toStdString();
    } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, UsbHandshakeEnum>) {
      out["value"] = value.name().toStdString();
    } else {
      out["value"] = value;
    }
    co_return out;
  };
  // Rows worth knowing before a change: a PIN is padded to four digits (42 gives "0042") but a
  // longer one is not cut (12345 stays whole), and both int32 and int64 replies are accepted.
  // Theme 0 reads as true because the value answers "is it dark". An unknown handshake text fails,
  // yet its value is "mainFirmware", so that value means nothing without the status.
  const std::vector<Case> cases = {
      {"uuid as hex", "Kavel3GetUuid",
       FakeReply::value(EncodableValue(std::vector<uint8_t>{0x0A, 0xFF, 0x00})),
       [&] { return wrap(service().getUuid(kCommand)); }, true, "0AFF00"},
      {"null uuid", "Kavel3GetUuid", FakeReply::value(), [&] { return wrap(service().getUuid(kCommand)); },
       true, ""},
      {"failed uuid", "Kavel3GetUuid", kNoAnswer, [&] { return wrap(service().getUuid(kCommand)); }, false,
       ""},
      {"null name fails", "Kavel3GetName", FakeReply::value(),
       [&] { return wrap(service().getName(kCommand)); }, false, "N/A"},
      {"serial", "Kavel3GetSerialNumber", FakeReply::value("S1"),
       [&] { return wrap(service().getSerialNumber(kCommand)); }, true, "S1"},
      {"password padded", "Kavel3GetPassword", FakeReply::value(EncodableValue(int32_t{42})),
       [&] { return wrap(service().getPassword(kCommand)); }, true, "0042"},
      {"password kept whole", "Kavel3GetPassword", FakeReply::value(EncodableValue(int64_t{12345})),
       [&] { return wrap(service().getPassword(kCommand)); }, true, "12345"},
      {"password failed", "Kavel3GetPassword", kNoAnswer,
       [&] { return wrap(service().getPassword(kCommand)); }, false, ""},
      {"null brightness", "Kavel3GetBrightness", FakeReply::value(),
       [&] { return wrap(service().getBrightness(kCommand)); }, true, 100},
      {"failed brightness", "Kavel3GetBrightness", kNoAnswer,
       [&] { return wrap(service().getBrightness(kCommand)); }, false, 100},
      {"theme 0 is dark", "Kavel3GetTheme", FakeReply::value(EncodableValue(int32_t{0})),
       [&] { return wrap(service().getTheme(kCommand)); }, true, true},
      {"theme 1 is light", "Kavel3GetTheme", FakeReply::value(EncodableValue(int32_t{1})),
       [&] { return wrap(service().getTheme(kCommand)); }, true, false},
      {"null language", "Kavel3GetLanguage", FakeReply::value(),
       [&] { return wrap(service().getLanguageByte(kCommand)); }, true, 0},
      {"null firmware version", "Kavel3GetFwVersion", FakeReply::value(),
       [&] { return wrap(service().getFwVersion(kCommand)); }, true, Json::object()},
      {"firmware version of other values fails", "Kavel3GetFwVersion",
       FakeReply::value(map({{"major", "1"}})), [&] { return wrap(service().getFwVersion(kCommand)); }, false,
       Json::object()},
      {"null calibration fails", "Kavel3GetCalibrationDates", FakeReply::value(),
       [&] { return wrap(service().getCalibrationDates(kCommand)); }, false,
       Json{{"lastCalibrationAt", 0}, {"nextCalibrationAt", 0}}},
      {"null test settings fail", "Kavel3GetDefaultTestSettings", FakeReply::value(),
       [&] { return wrap(service().getTestSettings(kCommand)); }, false, Json::object()},
      {"bootloader", "Kavel3SendHandshake", FakeReply::value("Bootloader"),
       [&] { return wrap(service().handShake(kId)); }, true, "bootloader"},
      {"unknown handshake text", "Kavel3SendHandshake", FakeReply::value("Other"),
       [&] { return wrap(service().handShake(kId)); }, false, "mainFirmware"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several rows script the same method, so each row sets its own reply, and does so before
    // c.read() starts the call.
    channel->on(c.method, c.reply);
    const Json out = run(c.read());
    EXPECT_EQ(out["ok"], c.ok);
    EXPECT_EQ(out["value"], c.value);
  }
}

// Composite reads keep the parts that arrived and still report a failure, so a failed status can
// come with usable data.
TEST_F(InstrumentReadsTest, DateTimeStorageAndTests) {
  channel->on("Kavel3GetDateTime", kNoAnswer);
  auto [dtStatus, dt] = run(service().getDateTime(kCommand));
  EXPECT_TRUE(dtStatus.isFailed());
  // Even without an answer the map carries the time of the read. The clock is virtual, which
  // allows an exact comparison; it is read after run(), so the stamp must match the time at which
  // the read ended.
  EXPECT_EQ(dt, (Json{{"retrievedAt", scheduler.nowMs()}}));

  // Only one of the two storage reads fails: its half falls back to 0 while the total of 1000 is
  // kept.
  channel->on("Kavel3GetSdCardUsed", kNoAnswer);
  channel->on("Kavel3GetSdCardSize", FakeReply::value(EncodableValue(int64_t{1000})));
  auto [storageStatus, storage] = run(service().getStorageInfo(kCommand));
  EXPECT_TRUE(storageStatus.isFailed());
  EXPECT_EQ(storage, (Json{{"used", 0}, {"total", 1000}}));

  channel->on("Kavel3GetNumberOfTests", FakeReply::value(EncodableValue(int64_t{3})));
  // Only number 1 fails, between two that succeed, which shows that the loop goes on after a
  // failure instead of stopping there.
  channel->on("Kavel3RequestTestInfo", [](const EncodableValue& args) {
    const int64_t n = args.Get<EncodableMap>().at(EncodableValue("testNumber")).LongValue();
    if (n == 1) {
      return FakeReply::io("No answer received from device.");
    }
    return FakeReply::value(map({{"id", EncodableValue(n)}}));
  });
  auto [testsStatus, tests] = run(service().getTests(kCommand));
  EXPECT_TRUE(testsStatus.isFailed());
  // The failed test is left out, not replaced by a placeholder, so a position in this list is not
  // the test number: the entry at index 1 has id 2.
  EXPECT_EQ(tests, (Json{{{"id", 0}}, {{"id", 2}}}));
  // Test numbers start at 0; the failing one was tried five times.
  EXPECT_EQ(channel->count("Kavel3RequestTestInfo"), 1 + 5 + 1);
}

// Follows getAll from a healthy instrument to four failed getters. Replies set earlier stay in
// force until they are set again, so the failures add up from block to block; keep this in mind
// when reordering them.
TEST_F(InstrumentReadsTest, GetAllHasEighteenKeysAndFailsFromFourFailedReads) {
  scriptHealthyInstrument(*channel);
  EXPECT_FALSE(service().isReadInFlight(kId));
  // The task is already under way when getAll returns, so the read must show as in flight before
  // run() is called, and must be cleared once it has ended.
  auto pending = service().getAll(kCommand);
  EXPECT_TRUE(service().isReadInFlight(kId));
  auto [status, all] = run(std::move(pending));
  EXPECT_FALSE(service().isReadInFlight(kId));
  EXPECT_TRUE(status.isSuccess());
  // Collected in iteration order, so the comparison below pins the order of the keys as well as
  // their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : all.items()) {
    keys.push_back(k);
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"uuid", "fwVersion", "name", "password", "languageByte", "brightness",
                                      "isDarkTheme", "inactivityTimeout", "screenTimeout", "calibrationInfo",
                                      "storageInfo", "deviceDateTime", "serialNumber", "rawRecordingSettings",
                                      "testSettings", "numberOfTests", "tests", "tamperStatus"}));
  EXPECT_EQ(all["uuid"], "0AFF00");
  EXPECT_EQ(all["password"], "0042");
  EXPECT_EQ(all["isDarkTheme"], true);
  EXPECT_EQ(all["storageInfo"], (Json{{"used", 10}, {"total", 1000}}));
  EXPECT_EQ(all["tests"].size(), 2u);
  // Index 1 was requested with test number 1, hence 100 + 1.
  EXPECT_EQ(all["tests"][1]["id"], 101);

  // Three failed getters (storage counts once for both of its reads) still give a success.
  channel->on("Kavel3GetName", kNoAnswer);
  channel->on("Kavel3GetSdCardUsed", kNoAnswer);
  channel->on("Kavel3GetSdCardSize", kNoAnswer);
  channel->on("Kavel3GetSerialNumber", kNoAnswer);
  auto [three, threeMap] = run(service().getAll(kCommand));
  EXPECT_TRUE(three.isSuccess());
  EXPECT_EQ(threeMap.size(), 18u);
  // A failed read is null, not its default ("N/A", zero storage), so the model keeps what it knew.
  for (const char* key : {"name", "storageInfo", "serialNumber"}) EXPECT_TRUE(threeMap[key].is_null()) << key;
  EXPECT_EQ(threeMap["uuid"], "0AFF00");

  // A PIN that does not come through is null, not an empty text.
  channel->on("Kavel3GetName", FakeReply::value("ROOM 1"));
  // The name works again while storage and serial number still fail, so with the PIN the count is
  // three once more and the result stays a success.
  channel->on("Kavel3GetPassword", kNoAnswer);
  auto [pinLost, pinLostMap] = run(service().getAll(kCommand));
  EXPECT_TRUE(pinLost.isSuccess());
  EXPECT_TRUE(pinLostMap["password"].is_null());
  EXPECT_EQ(pinLostMap["name"], "ROOM 1");

  // The fourth failed getter, after storage, serial number and PIN, is the one that turns the
  // whole result into a failure.
  channel->on("Kavel3GetTamper", kNoAnswer);
  auto [four, fourMap] = run(service().getAll(kCommand));
  EXPECT_TRUE(four.isFailed());
  // The outcome is in the status and not in the message, which reads the same as for a success;
  // the map is still complete.
  EXPECT_EQ(four.message, "Success");
  EXPECT_EQ(fourMap.size(), 18u);
}

// Shares the scripted channel with the read tests and adds short forms for running a write and for
// building a command with a payload.
class InstrumentWritesTest : public DeviceLinkTest {
 protected:
  ResponseStatusModel write(QCoro::Task<ResponseStatusModel> task) { return run(std::move(task)); }
  // The payload is positional: each setter takes its values by index, so the order in the list
  // matters.
  UsbCommandModel cmd(QVariantList payload) { return UsbCommandModel{kId, std::move(payload)}; }
};

// Each row calls one setter and checks a single argument as it leaves for the plugin, which is
// where limits and encodings show.
TEST_F(InstrumentWritesTest, SettersApplyTheirLimitsAndEncodings) {
  // A null reply is enough for a setter to succeed. Every method used in the table needs its entry
  // here.
  for (const char* m :
       {"Kavel3SetName", "Kavel3SetBrightness", "Kavel3SetTheme", "Kavel3SetPassword",
        "Kavel3SetDefaultTestSettings", "Kavel3SetDateTime", "Kavel3SetRawRecordingSettings"}) {
    channel->on(m, FakeReply::value());
  }
  struct Case {
    const char* name;
    std::function<QCoro::Task<ResponseStatusModel>()> call;
    const char* method;
    const char* key;
    EncodableValue sent;
  };
  // Names have two limits: setName cuts at 12 characters, setTestSettings at 16, and both send
  // upper case. Brightness is brought into 0 to 100, so 130 becomes 100 and -5 becomes 0. The
  // theme flag is turned round, with dark as 0, matching getTheme. The PIN "0042" goes out as the
  // number 42, which getPassword pads again on the way back.
  const std::vector<Case> cases = {
      {"name cut to 12 then upper case",
       [&] { return service().setName(cmd({QString("abcdefghijklmnopqrst")})); }, "Kavel3SetName", "name",
       "ABCDEFGHIJKL"},
      {"16 characters whole",
       [&] {
         return service().setTestSettings(cmd({QString("abcdefghijklmnop"), 60, 0, 1}));
       },
       "Kavel3SetDefaultTestSettings", "name", "ABCDEFGHIJKLMNOP"},
      {"17th character dropped",
       [&] {
         return service().setTestSettings(cmd({QString("abcdefghijklmnopq"), 60, 0, 1}));
       },
       "Kavel3SetDefaultTestSettings", "name", "ABCDEFGHIJKLMNOP"},
      {"brightness clamped high", [&] { return service().setBrightness(cmd({130})); }, "Kavel3SetBrightness",
       "brightness", EncodableValue(int32_t{100})},
      {"brightness clamped low", [&] { return service().setBrightness(cmd({-5})); }, "Kavel3SetBrightness",
       "brightness", EncodableValue(int32_t{0})},
      {"dark theme is 0", [&] { return service().setTheme(cmd({true})); }, "Kavel3SetTheme", "theme",
       EncodableValue(int32_t{0})},
      {"light theme is 1", [&] { return service().setTheme(cmd({false})); }, "Kavel3SetTheme", "theme",
       EncodableValue(int32_t{1})},
      {"PIN with leading zeros", [&] { return service().setPassword(cmd({QString("0042")})); },
       "Kavel3SetPassword", "password", EncodableValue(int32_t{42})},
      {"raw recording flag",
       [&] {
         return service().setRawRecordingSettings(cmd({true, 1, 2, 90}));
       },
       "Kavel3SetRawRecordingSettings", "enabled", EncodableValue(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each row, so that the count and the last call below belong to this row alone.
    channel->calls.clear();
    EXPECT_TRUE(write(c.call()).isSuccess());
    // Has to stop the test on a mismatch, because back() on an empty list is undefined.
    ASSERT_EQ(channel->count(c.method), 1);
    EXPECT_EQ(arg(channel->calls.back(), c.key), c.sent);
    EXPECT_EQ(arg(channel->calls.back(), "id"), EncodableValue(kId.toStdString()));
  }

  // QDateTime built this way is in local time, while the payload is milliseconds since the epoch
  // in UTC. The setter has to convert back to local time, so the test holds in any time zone. The
  // six parts all differ, so two swapped fields would show.
  const QDateTime local(QDate(2024, 3, 5), QTime(14, 7, 9));
  channel->calls.clear();
  EXPECT_TRUE(write(service().setDateTime(cmd({local.toMSecsSinceEpoch()}))).isSuccess());
  // A reference into the list of calls, good only until another call is recorded or the list is
  // cleared.
  const RecordedCall& call = channel->calls.back();
  EXPECT_EQ(arg(call, "hour").LongValue(), 14);
  EXPECT_EQ(arg(call, "minute").LongValue(), 7);
  EXPECT_EQ(arg(call, "seconds").LongValue(), 9);
  EXPECT_EQ(arg(call, "day").LongValue(), 5);
  EXPECT_EQ(arg(call, "month").LongValue(), 3);
  EXPECT_EQ(arg(call, "year").LongValue(), 24);
}

// Covers the ways a write can fail: refused before a call, not deliverable, or left without an
// answer.
TEST_F(InstrumentWritesTest, RefusedPinsUnreachableInstrumentsAndSingleTryCalls) {
  // Scripted to succeed although it must not be called, so a failure below can only come from the
  // service's own check.
  channel->on("Kavel3SetPassword", FakeReply::value());
  // One wrong PIN for each rule: a letter among digits, too long, too short, empty, and four
  // characters that include a space.
  for (const char* pin : {"12a4", "12345", "123", "", " 123"}) {
    SCOPED_TRACE(pin);
    EXPECT_TRUE(write(service().setPassword(cmd({QString(pin)}))).isFailed());
  }
  EXPECT_EQ(channel->count("Kavel3SetPassword"), 0);

  channel->on("Kavel3SetName", FakeReply::io("Unable to send packet to device."));
  const ResponseStatusModel status = write(service().setName(cmd({QString("x")})));
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.message, "Success");
  // An instrument that cannot be reached is not asked again by this setter.
  EXPECT_EQ(channel->count("Kavel3SetName"), 1);

  // Not safe to repeat: one try, which may take up to 2 s.
  channel->on("Kavel3SetPassword", FakeReply::value(EncodableValue(), 1500));
  EXPECT_TRUE(write(service().setPassword(cmd({QString("1234")}))).isSuccess());
  // A missing answer does not prove that the instrument left the test in place, so the delete must
  // not be sent twice.
  channel->on("Kavel3DeleteTest", kNoAnswer);
  EXPECT_TRUE(write(service().deleteTest(cmd({3}))).isFailed());
  EXPECT_EQ(channel->count("Kavel3DeleteTest"), 1);
}

// Covers task status and the two calls that start long work, a download and a firmware update.
TEST_F(InstrumentWritesTest, TaskCalls) {
  // This one error text means idle, not trouble: it becomes a success with an empty map. The next
  // reply shows that another error of the same kind stays a failure.
  channel->on("Kavel3GetTaskStatus", FakeReply::io("No task running for this device."));
  auto [idle, idleMap] = run(service().getTaskStatus(kCommand));
  EXPECT_TRUE(idle.isSuccess());
  EXPECT_TRUE(idleMap.empty());
  channel->on("Kavel3GetTaskStatus", kNoAnswer);
  EXPECT_TRUE(run(service().getTaskStatus(kCommand)).first.isFailed());

  // A download that could not be started is tried once and must leave no task behind in the
  // controller.
  channel->on("Kavel3DownloadTest", kNoAnswer);
  EXPECT_TRUE(write(service().downloadTest(cmd({3, QString("/tmp/t")}))).isFailed());
  EXPECT_EQ(channel->count("Kavel3DownloadTest"), 1);
  EXPECT_TRUE(UsbTaskController::instance().tasks()->empty());

  channel->on("Kavel3DownloadTest", FakeReply::value());
  EXPECT_TRUE(write(service().downloadTest(cmd({3, QString("/tmp/t")}))).isSuccess());
  // The failed attempt above was recorded too, so the last call is the one to look at.
  EXPECT_EQ(arg(channel->callsOf("Kavel3DownloadTest").back(), "testId"), EncodableValue(int32_t{3}));
  EXPECT_EQ(arg(channel->callsOf("Kavel3DownloadTest").back(), "path"), EncodableValue("/tmp/t"));
  // The new task is looked for only after virtual time has moved on by 1 ms.
  scheduler.advanceBy(1);
  ASSERT_EQ(UsbTaskController::instance().tasks()->size(), 1u);
  EXPECT_EQ(UsbTaskController::instance().tasks()->front().type, UsbTaskTypeEnum::downloadingTest);

  // The payload names one file only; the check pins what is sent as touchBinaryPath in that case.
  channel->on("Kavel3UpdateFW", FakeReply::value());
  EXPECT_TRUE(write(service().updateFw(cmd({QString("/fw/main.bin")}))).isSuccess());
  EXPECT_EQ(arg(channel->callsOf("Kavel3UpdateFW").back(), "touchBinaryPath"), EncodableValue(""));
}
