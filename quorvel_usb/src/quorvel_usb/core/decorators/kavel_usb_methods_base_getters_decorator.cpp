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

KavelUsbPlatFormInterface& platform() { return KavelUsbPlatFormInterface::instance(); }

template <typename R, typename V>
QCoro::Task<ResponseWith<V>> readValue(std::function<QCoro::Task<std::optional<R>>()> call,
                                       std::function<V(std::optional<R>)> convert, V fallback,
                                       std::int64_t delayMs = AsyncHelper::kDefaultDelayMs) {
  bool ok = false;
  V value = fallback;
  try {
    std::optional<R> reply = co_await AsyncHelper::retry<std::optional<R>>(std::move(call), delayMs);
    value = convert(std::move(reply));
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    co_return ResponseWith<V>{ErrorHelper::usbResponse(), std::move(fallback)};
  }
  co_return ResponseWith<V>{ErrorHelper::success(), std::move(value)};
}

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

bool textContains(const std::exception_ptr& error, const char* text) {
  return AsyncHelper::errorText(error).find(text) != std::string::npos;
}

}  // namespace

KavelUsbMethodsGettersDecorator::~KavelUsbMethodsGettersDecorator() = default;

QCoro::Task<ResponseWith<UsbHandshakeEnum>> KavelUsbMethodsGettersDecorator::handShake(QString usbId) {
  co_return co_await readValue<QString, UsbHandshakeEnum>(
      [usbId] { return platform().kavel3SendHandshake(usbId); },
      [](std::optional<QString> reply) { return UsbHandshakeEnum::fromValue(required(std::move(reply))); },
      UsbHandshakeEnum::mainFirmware);
}

QCoro::Task<ResponseWith<QString>> KavelUsbMethodsGettersDecorator::getUuid(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readValue<std::vector<std::uint8_t>, QString>(
      [id] { return platform().kavel3GetUuid(id); },
      [](std::optional<std::vector<std::uint8_t>> reply) {
        return reply ? quorvel_usb::ConversionHelper::getStringConcatenateFromByteList(*reply) : QString();
      },
      QString());
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getFwVersion(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readValue<Json, Json>(
      [id] { return platform().kavel3GetFwVersion(id); },
      [](std::optional<Json> reply) { return reply ? std::move(*reply) : emptyMap(); }, emptyMap());
}

QCoro::Task<ResponseWith<QString>> KavelUsbMethodsGettersDecorator::getName(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readValue<QString, QString>(
      [id] { return platform().kavel3GetName(id); },
      [](std::optional<QString> reply) { return required(std::move(reply)); }, QStringLiteral("N/A"));
}

QCoro::Task<ResponseWith<QString>> KavelUsbMethodsGettersDecorator::getSerialNumber(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readValue<QString, QString>(
      [id] { return platform().kavel3GetSerialNumber(id); },
      [](std::optional<QString> reply) { return required(std::move(reply)); }, QStringLiteral("N/A"));
}

QCoro::Task<ResponseWith<QString>> KavelUsbMethodsGettersDecorator::getPassword(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readValue<std::int64_t, QString>(
      [id] { return platform().kavel3GetPassword(id); },
      [](std::optional<std::int64_t> reply) {
        return QString::number(required(reply)).rightJustified(4, QLatin1Char('0'));
      },
      QString());
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getLanguageByte(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readInteger([id] { return platform().kavel3GetLanguage(id); }, 0);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getBrightness(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readInteger([id] { return platform().kavel3GetBrightness(id); }, 100);
}

QCoro::Task<ResponseWith<bool>> KavelUsbMethodsGettersDecorator::getTheme(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readValue<std::int64_t, bool>(
      [id] { return platform().kavel3GetTheme(id); },
      [](std::optional<std::int64_t> reply) { return reply.has_value() && *reply == 0; }, false);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getInactivityTimeout(
    UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readInteger([id] { return platform().kavel3GetInactivityTime(id); }, 0);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getScreenTimeout(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readInteger([id] { return platform().kavel3GetScreenTime(id); }, 0);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getNumberOfTests(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readInteger([id] { return platform().kavel3GetNumberOfTests(id); }, 0);
}

QCoro::Task<ResponseWith<std::int64_t>> KavelUsbMethodsGettersDecorator::getTamperStatus(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readInteger([id] { return platform().kavel3GetTamper(id); }, 0);
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getCalibrationDates(UsbCommandModel command) {
  const QString id = command.usbId;
  Json fallback = Json::object();
  fallback["lastCalibrationAt"] = 0;
  fallback["nextCalibrationAt"] = 0;
  co_return co_await readValue<Json, Json>(
      [id] { return platform().kavel3GetCalibrationDates(id); },
      [](std::optional<Json> reply) { return required(std::move(reply)); }, fallback);
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getTestSettings(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readValue<Json, Json>(
      [id] { return platform().kavel3GetDefaultTestSettings(id); },
      [](std::optional<Json> reply) { return required(std::move(reply)); }, emptyMap());
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getRawRecordingSettings(UsbCommandModel command) {
  const QString id = command.usbId;
  co_return co_await readValue<Json, Json>(
      [id] { return platform().kavel3GetRawRecordingSettings(id); },
      [](std::optional<Json> reply) { return required(std::move(reply)); }, emptyMap());
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getDateTime(UsbCommandModel command) {
  const QString id = command.usbId;
  ResponseWith<Json> result = co_await readValue<Json, Json>(
      [id] { return platform().kavel3GetDateTime(id); },
      [](std::optional<Json> reply) { return required(std::move(reply)); }, emptyMap());
  result.second["retrievedAt"] = quorvel::Scheduler::instance().nowMs();
  co_return result;
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getStorageInfo(UsbCommandModel command) {
  const QString id = command.usbId;
  ResponseStatusModel status = ErrorHelper::success();
  Json map = Json::object();
  map["used"] = 0;
  map["total"] = 0;
  const ResponseWith<std::int64_t> used =
      co_await readInteger([id] { return platform().kavel3GetSdCardUsed(id); }, 0);
  if (used.first.isFailed()) {
    status = ErrorHelper::usbResponse();
  } else {
    map["used"] = used.second;
  }
  const ResponseWith<std::int64_t> total =
      co_await readInteger([id] { return platform().kavel3GetSdCardSize(id); }, 0);
  if (total.first.isFailed()) {
    status = ErrorHelper::usbResponse();
  } else {
    map["total"] = total.second;
  }
  co_return ResponseWith<Json>{status, map};
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getTests(UsbCommandModel command) {
  const QString id = command.usbId;
  ResponseStatusModel status = ErrorHelper::success();
  Json tests = Json::array();
  const ResponseWith<std::int64_t> count = co_await getNumberOfTests(command);
  if (count.first.isFailed()) {
    status = ErrorHelper::usbResponse();
  }
  const std::int64_t n = count.first.isFailed() ? 0 : count.second;
  for (std::int64_t testNumber = 0; testNumber < n; ++testNumber) {
    const ResponseWith<Json> test = co_await readValue<Json, Json>(
        [id, testNumber] { return platform().kavel3RequestTestInfo(id, testNumber); },
        [](std::optional<Json> reply) { return required(std::move(reply)); }, emptyMap(), kTestInfoDelayMs);
    if (test.first.isFailed()) {
      status = ErrorHelper::usbResponse();
      continue;
    }
    tests.push_back(test.second);
  }
  co_return ResponseWith<Json>{status, tests};
}

int KavelUsbMethodsGettersDecorator::_handleGetAllErrorCount(const ResponseStatusModel& status, int count) {
  return status.isFailed() ? count + 1 : count;
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getAll(UsbCommandModel command) {
  const QString id = command.usbId;
  readsInFlight_.insert(id);
  Json map = Json::object();
  int errors = 0;
  // Each read waits for the one before; the map keeps the order of the reads.
  {
    auto r = co_await getUuid(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["uuid"] = r.second.toStdString();
  }
  {
    auto r = co_await getFwVersion(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["fwVersion"] = r.second;
  }
  {
    auto r = co_await getName(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["name"] = r.second.toStdString();
  }
  {
    auto r = co_await getPassword(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["password"] = r.second.toStdString();
  }
  {
    auto r = co_await getLanguageByte(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["languageByte"] = r.second;
  }
  {
    auto r = co_await getBrightness(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["brightness"] = r.second;
  }
  {
    auto r = co_await getTheme(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["isDarkTheme"] = r.second;
  }
  {
    auto r = co_await getInactivityTimeout(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["inactivityTimeout"] = r.second;
  }
  {
    auto r = co_await getScreenTimeout(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["screenTimeout"] = r.second;
  }
  {
    auto r = co_await getCalibrationDates(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["calibrationInfo"] = r.second;
  }
  {
    auto r = co_await getStorageInfo(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["storageInfo"] = r.second;
  }
  {
    auto r = co_await getDateTime(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["deviceDateTime"] = r.second;
  }
  {
    auto r = co_await getSerialNumber(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["serialNumber"] = r.second.toStdString();
  }
  {
    auto r = co_await getRawRecordingSettings(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["rawRecordingSettings"] = r.second;
  }
  {
    auto r = co_await getTestSettings(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["testSettings"] = r.second;
  }
  {
    auto r = co_await getNumberOfTests(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["numberOfTests"] = r.second;
  }
  {
    auto r = co_await getTests(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["tests"] = r.second;
  }
  {
    auto r = co_await getTamperStatus(command);
    errors = _handleGetAllErrorCount(r.first, errors);
    map["tamperStatus"] = r.second;
  }
  readsInFlight_.remove(id);
  ResponseStatusModel status = errors > 3 ? ErrorHelper::usbResponse() : ErrorHelper::success();
  co_return ResponseWith<Json>{status, map};
}

void KavelUsbMethodsGettersDecorator::_handleSetStatusInitial(UsbConnectedDeviceModel& record) {
  if (record.status == UsbConnectionStatusEnum::waitingHandShake ||
      record.status == UsbConnectionStatusEnum::disconnected) {
    record.status = UsbConnectionStatusEnum::initial;
  }
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::getInitialCommData(
    std::shared_ptr<UsbConnectedDeviceModel> record) {
  const UsbCommandModel command{record->usbId.value_or(QString()), {}};
  record->status = UsbConnectionStatusEnum::waitingHandShake;
  co_await quorvel::Scheduler::instance().sleep(kHandshakeDelayMs);
  const ResponseWith<UsbHandshakeEnum> handshake = co_await handShake(command.usbId);
  if (handshake.first.isFailed()) {
    _handleSetStatusInitial(*record);
    co_return handshake.first;
  }
  co_await quorvel::Scheduler::instance().sleep(kAfterHandshakeDelayMs);
  const ResponseWith<QString> uuid = co_await getUuid(command);
  record->uuid = uuid.second;
  if (handshake.second == UsbHandshakeEnum::bootloader) {
    record->status = UsbConnectionStatusEnum::bootloader;
    co_return ErrorHelper::success();
  }
  const ResponseWith<QString> name = co_await getName(command);
  record->name = name.second;
  record->status = UsbConnectionStatusEnum::waitingData;
  co_return ErrorHelper::success();
}

QCoro::Task<ResponseWith<Json>> KavelUsbMethodsGettersDecorator::getTaskStatus(UsbCommandModel command) {
  const QString id = command.usbId;
  std::exception_ptr error;
  Json map = emptyMap();
  try {
    std::optional<Json> reply = co_await AsyncHelper::retry<std::optional<Json>>(
        [id] { return platform().kavel3GetTaskStatus(id); });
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
    co_await AsyncHelper::once<void>([id, testNumber, path] { return platform().kavel3DownloadTest(id, testNumber, path); });
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    co_return ErrorHelper::usbResponse();
  }
  _handleAddTask(command, UsbTaskTypeEnum::downloadingTest);
  co_return ErrorHelper::success();
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::updateFw(UsbCommandModel command) {
  const QString id = command.usbId;
  if (command.payload.isEmpty()) {
    co_return ErrorHelper::usbResponse();
  }
  const QString binaryPath = command.payload.at(0).toString();
  const QString touchBinaryPath = command.payload.size() > 1 ? command.payload.at(1).toString() : QString();
  bool ok = false;
  try {
    co_await AsyncHelper::once<void>(
        [id, binaryPath, touchBinaryPath] { return platform().kavel3UpdateFW(id, binaryPath, touchBinaryPath); });
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    co_return ErrorHelper::usbResponse();
  }
  _handleAddTask(command, UsbTaskTypeEnum::updatingFirmware);
  co_return ErrorHelper::success();
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsGettersDecorator::deleteTest(UsbCommandModel command) {
  const QString id = command.usbId;
  if (command.payload.isEmpty()) {
    co_return ErrorHelper::usbResponse();
  }
  const std::int64_t testNumber = command.payload.at(0).toLongLong();
  bool ok = false;
  try {
    co_await AsyncHelper::once<void>([id, testNumber] { return platform().kavel3DeleteTest(id, testNumber); });
    ok = true;
  } catch (...) {
  }
  co_return ok ? ErrorHelper::success() : ErrorHelper::usbResponse();
}

void KavelUsbMethodsGettersDecorator::_handleAddTask(const UsbCommandModel& command, UsbTaskTypeEnum type) {
  // Not awaited: the add completes on its own.
  UsbTaskController::instance().add(command.usbId, type);
}
