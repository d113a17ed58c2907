/*
 * Reads one instrument through the platform plugin, runs its connection step and starts its long
 * tasks. A getter hands a plugin call and a converter to readValue, which retries the call and
 * turns any exception into a failure status with a fallback value. getAll chains the getters into
 * one map and counts itself in readsInFlight_ while it runs. Calls that change something on the
 * instrument are tried once, and the download and the firmware update are then put in the queue of
 * UsbTaskController.
 */
#include "quorvel_usb/core/decorators/kavel_usb_methods_base_getters_decorator.h"

#include <functional>
#include <optional>
#include <utility>

#include "quorvel_async/scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/helpers/async_helper.h"
#include "quorvel_usb/core/helpers/error_helper.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"
#include "zorp_exception/errors.h"

using quorvel_usb::AsyncHelper;
using quorvel_usb::ErrorHelper;
using quorvel_usb::Json;

namespace {

// Looked up at each call instead of being kept, so a repeated try goes to the instance that is
// current at that moment.
KavelUsbPlatFormInterface& platform() { return KavelUsbPlatFormInterface::instance(); }

// Common path of the getters: R is what the plugin replies, V what the caller gets. The converter
// decides what a null reply means: it returns a default, which counts as success, or throws
// through required, which counts as failure. On failure the value is the fallback, so callers must
// look at the status to tell a real value from a substitute.
template <typename R, typename V>
QCoro::Task<ResponseWith<V>> readValue(std::function<QCoro::Task<std::optional<R>>()> call,
                                       std::function<V(std::optional<R>)> convert, V fallback,
                                       std::int64_t delayMs = AsyncHelper::kDefaultDelayMs) {
  bool ok = false;
  V value = fallback;
  try {
    // Only the plugin call is inside the retry. The conversion runs once, on the reply that the
    // retry hands back, so a reply the converter rejects is not asked for again.
    auto coTask0 = AsyncHelper::retry<std::optional<R>>(std::move(call), delayMs);
    std::optional<R> reply = co_await std::move(coTask0);
    // Kept inside the try: a converter that throws, on a null reply for example, must end as a
    // failure status and not escape to the caller.
    value = convert(std::move(reply));
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    co_return ResponseWith<V>{ErrorHelper::usbResponse(), std::move(fallback)};
  }
  co_return ResponseWith<V>{ErrorHelper::success(), std::move(value)};
}

// Turns a null reply into an exception, for reads where null is no valid answer. It is meant for
// converters run by readValue, whose catch makes the failure status of it.
template <typename T>
T required(std::optional<T> reply) {
  if (!reply) {
    throw zorp::TypeError("null reply");
  }
  return std::move(*reply);
}

// An integer read: null gives the default with success.
QCoro::Task<ResponseWith<std::int64_t>> readInteger(
    std::function<QCoro::Task<std::optional<std::int64_t>>()> call, std::int64_t fallback) {
  return readValue<std::int64_t, std::int64_t>(
      std::move(call), [fallback](std::optional<std::int64_t> reply) { return reply.value_or(fallback); },
      fallback);
}

Json emptyMap() { return Json::object(); }

// Looks for the text anywhere in the error's message, case-sensitively, so words that surround it
// do not matter but a changed wording of the plugin's message would no longer match.
bool textContains(const std::exception_ptr& error, const char* text) {
  return AsyncHelper::errorText(error).find(text) != std::string::npos;
}

}  // namespace

KavelUsbMethodsGettersDecorator::~KavelUsbMethodsGettersDecorator() = default;

// A null reply is a failure. The mainFirmware that goes with a failure is only a filler, so the
// status has to be checked before the kind of handshake is used, as getInitialCommData does.
QCoro::Task<ResponseWith<UsbHandshakeEnum>> KavelUsbMethodsGettersDecorator::handShake(QString usbId) {
  auto coTask1 = readValue<QString, UsbHandshakeEnum>(
      [usbId] { return platform().kavel3SendHandshake(usbId); },
      [](std::optional<QString> reply) { return UsbHandshakeEnum::fromValue(required(std::move(reply))); },
      UsbHandshakeEnum::mainFirmware);
  co_return co_await std::move(coTask1);
}

// A null reply is a success with an empty string here, unlike getName and getSerialNumber, where
// null is a failure.
QCoro::Task<ResponseWith<QString>> KavelUsbMethodsGettersDecorator::getUuid(UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask2 = readValue<std::vector<std::uint8_t>, QString>(
      [id] { return platform().kavel3GetUuid(id); },
      [](std::optional<std::vector<std::uint8_t>> reply) {
        return reply ? quorvel_usb::ConversionHelper::getStringConcatenateFromByteList(*reply) : QString();
      },
      QString());
  co_return co_await std::move(coTask2);
}

// The reply itself is dropped: even a null one shows that the instrument answered. Only an
// exception other than the busy one makes the probe fail.
QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::probe(UsbCommandModel command) {
  const QString id = command.usbId;
  std::exception_ptr error;
  try {
    auto coTask = AsyncHelper::retry<std::optional<std::vector<std::uint8_t>>>(
        [id] { return platform().kavel3GetUuid(id); });
    co_await std::move(coTask);
  } catch (...) {
    error = std::current_exception();
  }
  // While a task holds the instrument the plugin refuses the read, yet that refusal proves the
  // instrument is there. Without this exception to the rule, a running download would look like a
  // lost connection.
  if (error && !textContains(error, kDeviceBusyText)) {
    co_return ErrorHelper::usbResponse();
  }
  co_return ErrorHelper::success();
}

// A null reply gives an empty object with success; a failed read gives the same object with the
// failure status.
QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getFwVersion(UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask3 = readValue<Json, Json>(
      [id] { return platform().kavel3GetFwVersion(id); },
      [](std::optional<Json> reply) { return reply ? std::move(*reply) : emptyMap(); }, emptyMap());
  co_return co_await std::move(coTask3);
}

// Null counts as a failure, so "N/A" comes only with a failure status unless the instrument itself
// is named that way.
QCoro::Task<ResponseWith<QString>> KavelUsbMethodsGettersDecorator::getName(UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask4 = readValue<QString, QString>(
      [id] { return platform().kavel3GetName(id); },
      [](std::optional<QString> reply) { return required(std::move(reply)); }, QStringLiteral("N/A"));
  co_return co_await std::move(coTask4);
}

QCoro::Task<ResponseWith<QString>> KavelUsbMethodsGettersDecorator::getSerialNumber(UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask5 = readValue<QString, QString>(
      [id] { return platform().kavel3GetSerialNumber(id); },
      [](std::optional<QString> reply) { return required(std::move(reply)); }, QStringLiteral("N/A"));
  co_return co_await std::move(coTask5);
}

// The plugin gives the password as a number, which loses leading zeros; padding to four characters
// restores them. 42 becomes "0042", while a number of five digits is kept whole. Null is a failure
// with an empty string, not "0000".
QCoro::Task<ResponseWith<QString>> KavelUsbMethodsGettersDecorator::getPassword(UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask6 = readValue<std::int64_t, QString>(
      [id] { return platform().kavel3GetPassword(id); },
      [](std::optional<std::int64_t> reply) {
        return QString::number(required(reply)).rightJustified(4, QLatin1Char('0'));
      },
      QString());
  co_return co_await std::move(coTask6);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getLanguageByte(
    UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask7 = readInteger([id] { return platform().kavel3GetLanguage(id); }, 0);
  co_return co_await std::move(coTask7);
}

// The default is 100 where the other integer reads use 0; it is given with success for a null
// reply and with the failure status for a failed read.
QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getBrightness(
    UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask8 = readInteger([id] { return platform().kavel3GetBrightness(id); }, 100);
  co_return co_await std::move(coTask8);
}

// The plugin's 0 means dark: it gives true, which getAll stores under "isDarkTheme". Another
// number gives false, and so does a null reply, with success.
QCoro::Task<ResponseWith<bool>> KavelUsbMethodsGettersDecorator::getTheme(UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask9 = readValue<std::int64_t, bool>(
      [id] { return platform().kavel3GetTheme(id); },
      [](std::optional<std::int64_t> reply) { return reply.has_value() && *reply == 0; }, false);
  co_return co_await std::move(coTask9);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getInactivityTimeout(
    UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask10 = readInteger([id] { return platform().kavel3GetInactivityTime(id); }, 0);
  co_return co_await std::move(coTask10);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getScreenTimeout(
    UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask11 = readInteger([id] { return platform().kavel3GetScreenTime(id); }, 0);
  co_return co_await std::move(coTask11);
}

// getTests uses this count as its loop bound, so a null reply, read as 0 with success, leads there
// to an empty list and no failure.
QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getNumberOfTests(
    UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask12 = readInteger([id] { return platform().kavel3GetNumberOfTests(id); }, 0);
  co_return co_await std::move(coTask12);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getTamperStatus(
    UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask13 = readInteger([id] { return platform().kavel3GetTamper(id); }, 0);
  co_return co_await std::move(coTask13);
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getCalibrationDates(
    UsbCommandModel command) {
  const QString id = command.usbId;
  // Both keys exist even after a failure, so a caller can read them without checking first; a null
  // reply is treated as a failure too.
  Json fallback = Json::object();
  fallback["lastCalibrationAt"] = 0;
  fallback["nextCalibrationAt"] = 0;
  auto coTask14 =
      readValue<Json, Json>([id] { return platform().kavel3GetCalibrationDates(id); },
                            [](std::optional<Json> reply) { return required(std::move(reply)); }, fallback);
  co_return co_await std::move(coTask14);
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getTestSettings(UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask15 =
      readValue<Json, Json>([id] { return platform().kavel3GetDefaultTestSettings(id); },
                            [](std::optional<Json> reply) { return required(std::move(reply)); }, emptyMap());
  co_return co_await std::move(coTask15);
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getRawRecordingSettings(
    UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask16 =
      readValue<Json, Json>([id] { return platform().kavel3GetRawRecordingSettings(id); },
                            [](std::optional<Json> reply) { return required(std::move(reply)); }, emptyMap());
  co_return co_await std::move(coTask16);
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getDateTime(UsbCommandModel command) {
  const QString id = command.usbId;
  auto coTask17 =
      readValue<Json, Json>([id] { return platform().kavel3GetDateTime(id); },
                            [](std::optional<Json> reply) { return required(std::move(reply)); }, emptyMap());
  ResponseWith<Json> result = co_await std::move(coTask17);
  // Stamped after the reply has arrived, so the instrument's time can be set against the program's
  // clock at nearly the same moment. The key is added after a failed read as well, so its presence
  // does not show that the read succeeded.
  result.second["retrievedAt"] = quorvel::Scheduler::instance().nowMs();
  co_return result;
}

// Joins two separate reads, one after the other. A failure of the first does not stop the second:
// with 300 used and a failed size read the map is used 300, total 0, and the status is failure.
QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getStorageInfo(UsbCommandModel command) {
  const QString id = command.usbId;
  ResponseStatusModel status = ErrorHelper::success();
  Json map = Json::object();
  map["used"] = 0;
  map["total"] = 0;
  auto coTask18 = readInteger([id] { return platform().kavel3GetSdCardUsed(id); }, 0);
  const ResponseWith<std::int64_t> used = co_await std::move(coTask18);
  if (used.first.isFailed()) {
    status = ErrorHelper::usbResponse();
  } else {
    map["used"] = used.second;
  }
  auto coTask19 = readInteger([id] { return platform().kavel3GetSdCardSize(id); }, 0);
  const ResponseWith<std::int64_t> total = co_await std::move(coTask19);
  if (total.first.isFailed()) {
    status = ErrorHelper::usbResponse();
  } else {
    map["total"] = total.second;
  }
  co_return ResponseWith<Json>{status, map};
}

// Asks for the count, then for each test by its number, starting at 0. One failed test makes the
// whole status a failure but keeps the others: with a count of 3 and test 1 failing, the array
// holds tests 0 and 2. A position in the array is therefore not the test number.
QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getTests(UsbCommandModel command) {
  const QString id = command.usbId;
  ResponseStatusModel status = ErrorHelper::success();
  Json tests = Json::array();
  auto coTask20 = getNumberOfTests(command);
  const ResponseWith<std::int64_t> count = co_await std::move(coTask20);
  if (count.first.isFailed()) {
    status = ErrorHelper::usbResponse();
  }
  // A failed count gives no loop at all; the failure status set above is returned with an empty
  // array.
  const std::int64_t n = count.first.isFailed() ? 0 : count.second;
  for (std::int64_t testNumber = 0; testNumber < n; ++testNumber) {
    // Passes its own delay of 2000 ms to the retry in place of the default one.
    auto coTask21 = readValue<Json, Json>(
        [id, testNumber] { return platform().kavel3RequestTestInfo(id, testNumber); },
        [](std::optional<Json> reply) { return required(std::move(reply)); }, emptyMap(), kTestInfoDelayMs);
    const ResponseWith<Json> test = co_await std::move(coTask21);
    if (test.first.isFailed()) {
      status = ErrorHelper::usbResponse();
      continue;
    }
    tests.push_back(test.second);
  }
  co_return ResponseWith<Json>{status, tests};
}

// Returns the new count and leaves storing it to the caller; getAll compares the total with its
// limit at the end.
int KavelUsbMethodsGettersDecorator::_handleGetAllErrorCount(const ResponseStatusModel& status, int count) {
  return status.isFailed() ? count + 1 : count;
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getAll(UsbCommandModel command) {
  const QString id = command.usbId;
  // Counted before the first wait, so that isReadInFlight is already true while the first read is
  // pending. A counter, not a flag, because two full reads of one instrument may overlap: the
  // first to end leaves 1, and the instrument still shows as being read.
  ++readsInFlight_[id];
  Json map = Json::object();
  int errors = 0;
  // A read that failed is null in the map, not the getter's default: the model then keeps what it knew.
  auto put = [&map, &errors](const char* key, const ResponseStatusModel& status, Json value) {
    // The status decides both the count and the null, so each read must pass through here exactly
    // once or the limit at the end would be wrong.
    errors = _handleGetAllErrorCount(status, errors);
    map[key] = status.isFailed() ? Json(nullptr) : std::move(value);
  };
  // Each read waits for the one before; the map keeps the order of the reads.
  {
    auto coTask22 = getUuid(command);
    auto r = co_await std::move(coTask22);
    put("uuid", r.first, r.second.toStdString());
  }
  {
    auto coTask23 = getFwVersion(command);
    auto r = co_await std::move(coTask23);
    put("fwVersion", r.first, r.second);
  }
  {
    auto coTask24 = getName(command);
    auto r = co_await std::move(coTask24);
    put("name", r.first, r.second.toStdString());
  }
  {
    auto coTask25 = getPassword(command);
    auto r = co_await std::move(coTask25);
    put("password", r.first, r.second.toStdString());
  }
  {
    auto coTask26 = getLanguageByte(command);
    auto r = co_await std::move(coTask26);
    put("languageByte", r.first, r.second);
  }
  {
    auto coTask27 = getBrightness(command);
    auto r = co_await std::move(coTask27);
    put("brightness", r.first, r.second);
  }
  {
    auto coTask28 = getTheme(command);
    auto r = co_await std::move(coTask28);
    put("isDarkTheme", r.first, r.second);
  }
  {
    auto coTask29 = getInactivityTimeout(command);
    auto r = co_await std::move(coTask29);
    put("inactivityTimeout", r.first, r.second);
  }
  {
    auto coTask30 = getScreenTimeout(command);
    auto r = co_await std::move(coTask30);
    put("screenTimeout", r.first, r.second);
  }
  {
    auto coTask31 = getCalibrationDates(command);
    auto r = co_await std::move(coTask31);
    put("calibrationInfo", r.first, r.second);
  }
  {
    // Counts as one error even if both of its reads failed, and one failed half makes the whole
    // entry null.
    auto coTask32 = getStorageInfo(command);
    auto r = co_await std::move(coTask32);
    put("storageInfo", r.first, r.second);
  }
  {
    // On failure the entry is null, so the "retrievedAt" stamp that getDateTime adds is dropped
    // with it.
    auto coTask33 = getDateTime(command);
    auto r = co_await std::move(coTask33);
    put("deviceDateTime", r.first, r.second);
  }
  {
    auto coTask34 = getSerialNumber(command);
    auto r = co_await std::move(coTask34);
    put("serialNumber", r.first, r.second.toStdString());
  }
  {
    auto coTask35 = getRawRecordingSettings(command);
    auto r = co_await std::move(coTask35);
    put("rawRecordingSettings", r.first, r.second);
  }
  {
    auto coTask36 = getTestSettings(command);
    auto r = co_await std::move(coTask36);
    put("testSettings", r.first, r.second);
  }
  {
    auto coTask37 = getNumberOfTests(command);
    auto r = co_await std::move(coTask37);
    put("numberOfTests", r.first, r.second);
  }
  {
    // Reads the number of tests again by itself and does not use the entry stored just before. A
    // single test that failed makes this entry null, including the tests that did arrive.
    auto coTask38 = getTests(command);
    auto r = co_await std::move(coTask38);
    put("tests", r.first, r.second);
  }
  {
    auto coTask39 = getTamperStatus(command);
    auto r = co_await std::move(coTask39);
    put("tamperStatus", r.first, r.second);
  }
  // The last full read to end removes the entry, so the table keeps no instruments that are not
  // being read; a missing entry reads as 0.
  if (--readsInFlight_[id] <= 0) {
    readsInFlight_.remove(id);
  }
  // Three failed reads still give success, with three null entries; the fourth turns the status to
  // failure. The map is returned in both cases, so what did arrive can be used.
  ResponseStatusModel status = errors > 3 ? ErrorHelper::usbResponse() : ErrorHelper::success();
  co_return ResponseWith<Json>{status, map};
}

// Goes back to initial only from these two states. A status that has been set to something else,
// bootloader for example, is left as it is.
void KavelUsbMethodsGettersDecorator::_handleSetStatusInitial(UsbConnectedDeviceModel& record) {
  if (record.status == UsbConnectionStatusEnum::waitingHandShake ||
      record.status == UsbConnectionStatusEnum::disconnected) {
    record.status = UsbConnectionStatusEnum::initial;
  }
}

// Takes the record from waitingHandShake to bootloader or waitingData, or back to initial when the
// handshake fails. The shared pointer keeps the record alive through the waits, during which other
// code may also change it.
QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::getInitialCommData(
    std::shared_ptr<UsbConnectedDeviceModel> record) {
  const UsbCommandModel command{record->usbId.value_or(QString()), {}};
  // Set before the wait, so that the record shows the pending handshake during the whole 5
  // seconds.
  record->status = UsbConnectionStatusEnum::waitingHandShake;
  co_await quorvel::Scheduler::instance().sleep(kHandshakeDelayMs);
  auto coTask40 = handShake(command.usbId);
  const ResponseWith<UsbHandshakeEnum> handshake = co_await std::move(coTask40);
  if (handshake.first.isFailed()) {
    _handleSetStatusInitial(*record);
    co_return handshake.first;
  }
  co_await quorvel::Scheduler::instance().sleep(kAfterHandshakeDelayMs);
  auto coTask41 = getUuid(command);
  const ResponseWith<QString> uuid = co_await std::move(coTask41);
  // The status of this read is not part of the result: after a failed read the identifier is an
  // empty string and the step goes on.
  record->uuid = uuid.second;
  // The identifier is read in both modes, but in bootloader mode the step ends here: the name is
  // not asked for and the record's name stays unchanged.
  if (handshake.second == UsbHandshakeEnum::bootloader) {
    record->status = UsbConnectionStatusEnum::bootloader;
    co_return ErrorHelper::success();
  }
  auto coTask42 = getName(command);
  const ResponseWith<QString> name = co_await std::move(coTask42);
  // A failed read stores "N/A" and does not fail the step; only the handshake can do that.
  record->name = name.second;
  record->status = UsbConnectionStatusEnum::waitingData;
  co_return ErrorHelper::success();
}

// An empty map with success means there is nothing to report, either because the reply was null or
// because the plugin holds no task. An empty map with failure means the state is unknown, so
// callers must keep the two apart by the status.
QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getTaskStatus(UsbCommandModel command) {
  const QString id = command.usbId;
  std::exception_ptr error;
  Json map = emptyMap();
  try {
    auto coTask43 =
        AsyncHelper::retry<std::optional<Json>>([id] { return platform().kavel3GetTaskStatus(id); });
    std::optional<Json> reply = co_await std::move(coTask43);
    if (reply) {
      map = std::move(*reply);
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    // The plugin's answer when it holds no task for the instrument: nothing to report.
    if (textContains(error, "No task running for this device.")) {
      co_return ResponseWith<Json>{ErrorHelper::success(), emptyMap()};
    }
    co_return ResponseWith<Json>{ErrorHelper::usbResponse(), emptyMap()};
  }
  co_return ResponseWith<Json>{ErrorHelper::success(), map};
}

// Expects the test number and the target path in the payload, with an optional label third. With
// fewer than two arguments it fails before the plugin is called.
QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::downloadTest(UsbCommandModel command) {
  const QString id = command.usbId;
  if (command.payload.size() < 2) {
    co_return ErrorHelper::usbResponse();
  }
  const std::int64_t testNumber = command.payload.at(0).toLongLong();
  const QString path = command.payload.at(1).toString();
  bool ok = false;
  try {
    // Not safe to repeat: a second try would start a second download.
    auto coTask44 = AsyncHelper::once<void>(
        [id, testNumber, path] { return platform().kavel3DownloadTest(id, testNumber, path); });
    co_await std::move(coTask44);
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    co_return ErrorHelper::usbResponse();
  }
  // Queued only once the plugin has accepted the call, so a refused download leaves no task
  // behind. Success here means started, not finished; the queue follows the rest.
  _handleAddTask(command, UsbTaskTypeEnum::downloadingTest);
  co_return ErrorHelper::success();
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::updateFw(UsbCommandModel command) {
  const QString id = command.usbId;
  if (command.payload.isEmpty()) {
    co_return ErrorHelper::usbResponse();
  }
  const QString binaryPath = command.payload.at(0).toString();
  // The second path is optional; without it the plugin gets an empty string.
  const QString touchBinaryPath = command.payload.size() > 1 ? command.payload.at(1).toString() : QString();
  bool ok = false;
  try {
    // Tried once, as in downloadTest, because the call starts a long task on the instrument.
    auto coTask45 = AsyncHelper::once<void>([id, binaryPath, touchBinaryPath] {
      return platform().kavel3UpdateFW(id, binaryPath, touchBinaryPath);
    });
    co_await std::move(coTask45);
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    co_return ErrorHelper::usbResponse();
  }
  _handleAddTask(command, UsbTaskTypeEnum::updatingFirmware);
  co_return ErrorHelper::success();
}

// Tried once and, unlike the download and the update, not followed by a queued task: its result is
// complete when the call returns.
QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::deleteTest(UsbCommandModel command) {
  const QString id = command.usbId;
  if (command.payload.isEmpty()) {
    co_return ErrorHelper::usbResponse();
  }
  const std::int64_t testNumber = command.payload.at(0).toLongLong();
  bool ok = false;
  try {
    auto coTask46 =
        AsyncHelper::once<void>([id, testNumber] { return platform().kavel3DeleteTest(id, testNumber); });
    co_await std::move(coTask46);
    ok = true;
  } catch (...) {
  }
  co_return ok ? ErrorHelper::success() : ErrorHelper::usbResponse();
}

// Only passes the request to the plugin and leaves the queue alone; the status says whether the
// plugin took the request, and ending the task is up to UsbTaskController.
QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::cancelDownload(UsbCommandModel command) {
  const QString id = command.usbId;
  bool ok = false;
  try {
    auto coTask47 = AsyncHelper::once<void>([id] { return platform().kavel3CancelDownload(id); });
    co_await std::move(coTask47);
    ok = true;
  } catch (...) {
  }
  co_return ok ? ErrorHelper::success() : ErrorHelper::usbResponse();
}

void KavelUsbMethodsGettersDecorator::_handleAddTask(const UsbCommandModel& command, UsbTaskTypeEnum type) {
  // A download's folder (second argument) and what the screens call it (optional third) go with its
  // task, so that each download is told apart from the others of the same instrument.
  QString folder;
  QString label;
  // The type has to be checked because the same position means something else in an update: there
  // the second argument is the path of another binary, which must not be taken for a folder. An
  // update is therefore queued with both texts empty.
  if (type == UsbTaskTypeEnum::downloadingTest) {
    if (command.payload.size() > 1) folder = command.payload.at(1).toString();
    if (command.payload.size() > 2) label = command.payload.at(2).toString();
  }
  // Not awaited: the add completes on its own.
  UsbTaskController::instance().add(command.usbId, type, std::move(label), std::move(folder));
}
