/*
 * Copies the result of a USB read, given as a JSON map, into a KavelModel that may already hold
 * values. The helpers treat a missing key, a null and a value of the wrong type alike, as no
 * reading, and keepOr then leaves the field alone. fromUsbConnectedDevice changes the caller's
 * model in place and returns it, passing nested settings and tests to the other methods. The id is
 * settled before the tests are built, since each test id starts with it.
 */
#include "device_link_app/adapters/kavel_usb_adapter.h"

#include <chrono>

#include "byte_conversion.h"
#include "device_link_app/adapters/usb_adapter.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "kavel_processing/services/test_file_service.h"
#include "quorvel_async/scheduler.h"

namespace {

using Json = json_fields::Json;

// The result points into map and is valid only while map lives unchanged.
const Json* present(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return nullptr;
  return &*it;
}

template <typename T>
void keepOr(const Json& map, const char* key, T& field) {
  const Json* v = present(map, key);
  if (v == nullptr) return;
  // Booleans and numbers do not stand in for each other: 1 does not set a bool, and true does not
  // set a number.
  if constexpr (std::is_same_v<T, bool>) {
    if (v->is_boolean()) field = v->get<bool>();
  } else {
    if (v->is_number()) field = v->get<T>();
  }
}

std::optional<QString> text(const Json& map, const char* key) {
  const Json* v = present(map, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return QString::fromStdString(v->get<std::string>());
}

std::optional<std::int64_t> integer(const Json& map, const char* key) {
  const Json* v = present(map, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  // A real number is cut to its whole part, so 2.7 reads as 2.
  return v->get<std::int64_t>();
}

// The instrument keeps one byte per character: there and back drops what it cannot hold.
QString throughBytes(const QString& value) {
  const auto bytes = ByteConversion::getByteListFromString(value.toStdU16String());
  return QString::fromStdU16String(ByteConversion::getStringFromByteList(bytes));
}

}  // namespace

KavelModel& KavelUsbAdapter::fromUsbConnectedDevice(const json_fields::Json& map, KavelModel& kavel) {
  // A read that failed is null in the map: every field keeps what the model knew.
  if (auto name = text(map, "name")) kavel.name = *name;
  if (auto uuid = text(map, "uuid")) {
    kavel.id = *uuid;
  } else if (!kavel.id) {
    // After this the id holds a value even when the first read gave none; an id already known is
    // kept.
    kavel.id = QString();
  }
  if (auto password = text(map, "password")) kavel.info.password = *password;
  keepOr(map, "screenTimeout", kavel.info.displayTimeout);
  keepOr(map, "inactivityTimeout", kavel.info.inactivityTimeout);
  if (auto language = integer(map, "languageByte")) kavel.info.language = LanguageEnum::fromByte(*language);
  keepOr(map, "brightness", kavel.info.brightness);
  keepOr(map, "isDarkTheme", kavel.info.isDarkTheme);

  // Without a clock reading both times stay, so the clock rule does not act on a reading never made.
  if (const Json* dateTime = present(map, "deviceDateTime")) {
    kavel.deviceTimeAt = UsbAdapter::getDeviceDateTimestampFromMap(dateTime);
    // The two times belong together: the instrument's clock and the moment it was read. Without a
    // recorded moment, the present one is used.
    kavel.retrievedAt = integer(*dateTime, "retrievedAt").value_or(quorvel::Scheduler::instance().nowMs());
  }
  if (const Json* version = present(map, "fwVersion"))
    kavel.version = UsbAdapter::getFwVersionFromMap(version);
  if (auto serial = text(map, "serialNumber"))
    kavel.serialNumber = UsbAdapter::getSerialNumberFromString(serial);

  static const Json kEmpty = Json::object();
  const Json* calibration = present(map, "calibrationInfo");
  // An empty map stands in for a missing section, so keepOr finds no key and the old values stay.
  keepOr(calibration ? *calibration : kEmpty, "last", kavel.info.lastCalibrationAt);
  keepOr(calibration ? *calibration : kEmpty, "next", kavel.info.nextCalibrationAt);
  const Json* storage = present(map, "storageInfo");
  const Json& storageMap = storage ? *storage : kEmpty;
  keepOr(storageMap, "total", kavel.info.totalStorage);
  keepOr(map, "numberOfTests", kavel.info.testsPerformed);
  // The total must be updated first: total 1000 and used 300 leave 700 free. If this read lacks
  // the total, the one already in the model is used.
  if (auto used = integer(storageMap, "used")) kavel.info.freeStorage = kavel.info.totalStorage - *used;

  if (const Json* settings = present(map, "testSettings")) _testSettingsFromUsb(*settings, kavel.testConfig);
  if (const Json* raw = present(map, "rawRecordingSettings"))
    _rawRecordingSettingsFromUsb(*raw, kavel.testConfig);
  // A null keeps the old list, while an empty array clears it, as does a value that is not an
  // array.
  if (const Json* tests = present(map, "tests"))
    kavel.tests = _testsFromUsb(*tests, kavel.id.value_or(QString()));
  return kavel;
}

void KavelUsbAdapter::_testSettingsFromUsb(const json_fields::Json& map, KavelTestConfigModel& config) {
  // The kept name also goes through the byte conversion, so the config holds only what the
  // instrument can store.
  config.name = throughBytes(text(map, "name").value_or(config.name));
  keepOr(map, "duration", config.duration);
  keepOr(map, "delay", config.delay);
  // With no channel read, the current channel's own byte is fed back in.
  config.enabledChannel =
      ActiveChannelEnum::fromByte(integer(map, "channel").value_or(config.enabledChannel.byte()));
}

void KavelUsbAdapter::_rawRecordingSettingsFromUsb(const json_fields::Json& map,
                                                   KavelTestConfigModel& config) {
  const Json* enabled = present(map, "enabled");
  // Unlike the fields set through keepOr, this one does not keep its old value: anything but a
  // true boolean turns recording off.
  config.isRecordEnabled = enabled != nullptr && enabled->is_boolean() && enabled->get<bool>();
  keepOr(map, "threshold", config.recordTriggerLevel);
  config.recordFrequencyWeight = FrequencyWeightEnum::fromByte(
      integer(map, "frequencyWeight").value_or(config.recordFrequencyWeight.byte()));
  config.recordTimeWeight =
      TimeWeightEnum::fromByte(integer(map, "timeWeight").value_or(config.recordTimeWeight.byte()));
}

std::vector<TestModel> KavelUsbAdapter::_testsFromUsb(const json_fields::Json& list,
                                                      const QString& deviceId) {
  std::vector<TestModel> tests;
  if (!list.is_array()) return tests;
  for (const auto& element : list) {
    // An element without its duration cannot be a test; the full read always gives one.
    if (!element.is_object() || !integer(element, "duration")) continue;
    tests.push_back(_testFromUsb(element, deviceId));
  }
  // Saved only when the library holds that same test: the instrument numbers its tests again after
  // its memory is cleared.
  if (const TestFileService* library = TestFileService::instance()) library->markStoredTests(tests);
  return tests;
}

TestModel KavelUsbAdapter::_testFromUsb(const json_fields::Json& map, const QString& deviceId) {
  KavelTestModel test;
  // Device "abc" with test 7 gives "abc:7:0"; a test without a number counts as 0. The
  // instrument's number alone would clash between devices.
  test.id =
      deviceId + QLatin1Char(':') + QString::number(integer(map, "id").value_or(0)) + QStringLiteral(":0");
  test.deviceId = deviceId;
  test.name = throughBytes(text(map, "name").value_or(test.name));
  test.deviceType = DeviceTypeEnum::kavel;
  test.duration = std::chrono::seconds(integer(map, "duration").value_or(0));
  // Without a start time, createdAt keeps the default of a new model.
  if (auto start = integer(map, "startTimestamp")) test.createdAt = *start;
  test.isSavedLocal = false;  // until the library is asked
  return static_cast<TestModel>(test);
}
