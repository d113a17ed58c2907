/*
 * Builds a connection record stamped with the scheduler's time and converts it to and from JSON.
 * Enums travel as names and absent texts as null. Reading starts from a default record, replaces
 * what the JSON holds and throws on a value of the wrong kind instead of guessing.
 */
#include "quorvel_usb/domain/models/usb_connected_device_model.h"

#include "quorvel_async/scheduler.h"
#include "zorp_exception/errors.h"

using quorvel_usb::Json;

UsbConnectedDeviceModel::UsbConnectedDeviceModel(UsbConnectedDeviceModelArgs args)
    : usbId(std::move(args.usbId)),
      uuid(std::move(args.uuid)),
      name(std::move(args.name)),
      status(args.status),
      lastSeenAt(quorvel::Scheduler::instance().nowMs()),
      deviceType(args.deviceType) {}

namespace {

Json optionalText(const std::optional<QString>& text) {
  return text ? Json(text->toStdString()) : Json(nullptr);
}

// A missing key and null both give nullopt, while a present value of another type throws.
std::optional<QString> readOptionalText(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_string()) {
    throw zorp::TypeError(std::string("\"") + key + "\" is not a string");
  }
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

Json UsbConnectedDeviceModel::toJson() const {
  Json json = Json::object();
  json["usbId"] = optionalText(usbId);
  json["uuid"] = optionalText(uuid);
  json["name"] = name.toStdString();
  json["status"] = status.name().toStdString();
  json["lastSeenAt"] = lastSeenAt;
  json["deviceType"] = deviceType.name().toStdString();
  return json;
}

UsbConnectedDeviceModel UsbConnectedDeviceModel::fromJson(const Json& json) {
  if (!json.is_object()) {
    throw zorp::TypeError("connection record is not a map");
  }
  UsbConnectedDeviceModel record;
  record.usbId = readOptionalText(json, "usbId");
  record.uuid = readOptionalText(json, "uuid");
  record.name = readOptionalText(json, "name").value_or(QString());
  // Without a status the default, initial, stays; a name that matches no value is an error.
  if (auto status = readOptionalText(json, "status")) {
    auto value = UsbConnectionStatusEnum::fromName(*status);
    if (!value) {
      throw zorp::TypeError("unknown connection status: " + status->toStdString());
    }
    record.status = *value;
  }
  if (auto type = readOptionalText(json, "deviceType")) {
    auto value = UsbDeviceTypeEnum::fromName(*type);
    if (!value) {
      throw zorp::TypeError("unknown device type: " + type->toStdString());
    }
    record.deviceType = *value;
  }
  // The constructor has already stamped the record with the current time, so a missing value would
  // pass for "seen just now"; it is therefore required. A floating-point 5.0 is refused too.
  auto seen = json.find("lastSeenAt");
  if (seen == json.end() || !seen->is_number_integer()) {
    throw zorp::TypeError("\"lastSeenAt\" is missing or not an integer");
  }
  record.lastSeenAt = seen->get<std::int64_t>();
  return record;
}
