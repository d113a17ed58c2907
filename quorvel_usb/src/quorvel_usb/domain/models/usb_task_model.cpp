/*
 * Creates a running task that expires 10000 ms after the scheduler's current time and writes its
 * state as JSON.
 */
#include "quorvel_usb/domain/models/usb_task_model.h"

#include "quorvel_async/scheduler.h"

UsbTaskModel::UsbTaskModel(UsbDeviceTypeEnum deviceType_, UsbTaskTypeEnum type_, QString usbId_)
    : usbId(std::move(usbId_)),
      expireAt(quorvel::Scheduler::instance().nowMs() + kLifetimeMs),
      type(type_),
      deviceType(deviceType_) {}

quorvel_usb::Json UsbTaskModel::toJson() const {
  quorvel_usb::Json json = quorvel_usb::Json::object();
  json["usbId"] = usbId.toStdString();
  json["step"] = step;
  json["totalSteps"] = totalSteps;
  json["expireAt"] = expireAt;
  json["status"] = status.name().toStdString();
  json["percentage"] = percentage;
  json["type"] = type.name().toStdString();
  json["deviceType"] = deviceType.name().toStdString();
  json["data"] = data;
  // The key is present only when there is a code; label, folder and stopAs are not written at all.
  if (!failureCode.isEmpty()) json["failureCode"] = failureCode.toStdString();
  return json;
}
