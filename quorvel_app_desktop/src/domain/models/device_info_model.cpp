#include "domain/models/device_info_model.h"

using json_fields::Json;
namespace jf = json_fields;

namespace {
QString& defaultPin() {
  static QString pin = QStringLiteral("0000");
  return pin;
}
}  // namespace

QString DeviceInfoModel::defaultPassword() { return defaultPin(); }
void DeviceInfoModel::setDefaultPassword(const QString& pin) { defaultPin() = pin; }

Json DeviceInfoModel::toJson() const {
  return Json{
      {"freeStorage", freeStorage},
      {"totalStorage", totalStorage},
      {"testsPerformed", testsPerformed},
      {"password", jf::str(password)},
      {"language", jf::name(language)},
      {"brightness", brightness},
      {"displayTimeout", displayTimeout},
      {"inactivityTimeout", inactivityTimeout},
      {"lastCalibrationAt", lastCalibrationAt},
      {"nextCalibrationAt", nextCalibrationAt},
      {"isDarkTheme", isDarkTheme},
  };
}

DeviceInfoModel DeviceInfoModel::fromJson(const Json& map) {
  jf::requireObject(map, "DeviceInfoModel");
  DeviceInfoModel info;
  info.freeStorage = jf::readInt(map, "freeStorage", info.freeStorage);
  info.totalStorage = jf::readInt(map, "totalStorage", info.totalStorage);
  info.testsPerformed = jf::readInt(map, "testsPerformed", info.testsPerformed);
  info.password = jf::readString(map, "password", info.password);
  info.language = jf::readEnum(map, "language", info.language);
  info.brightness = jf::readInt(map, "brightness", info.brightness);
  info.displayTimeout = jf::readInt(map, "displayTimeout", info.displayTimeout);
  info.inactivityTimeout = jf::readInt(map, "inactivityTimeout", info.inactivityTimeout);
  info.lastCalibrationAt = jf::readInt(map, "lastCalibrationAt", info.lastCalibrationAt);
  info.nextCalibrationAt = jf::readInt(map, "nextCalibrationAt", info.nextCalibrationAt);
  info.isDarkTheme = jf::readBool(map, "isDarkTheme", info.isDarkTheme);
  return info;
}
