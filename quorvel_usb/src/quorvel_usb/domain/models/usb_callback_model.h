/*
 * Holds one plugin callback, with the instrument it concerns and its raw arguments, and turns it
 * into JSON with the enums written as names.
 */
#pragma once

#include <QString>

#include "plugin_embedding/encodable_value.h"
#include "quorvel_usb/core/helpers/conversion_helper.h"
#include "quorvel_usb/domain/enums/usb_callback_type_enum.h"
#include "quorvel_usb/domain/enums/usb_device_type_enum.h"

// One incoming callback of the plugin.
struct UsbCallbackModel {
  QString usbId;
  // A record that nobody filled in reads as an unknown device and an invalid callback.
  UsbDeviceTypeEnum deviceType = UsbDeviceTypeEnum::unknown;
  UsbCallbackTypeEnum type = UsbCallbackTypeEnum::invalid;
  // As received.
  plugin_embedding::EncodableValue arguments;

  quorvel_usb::Json toJson() const {
    quorvel_usb::Json json = quorvel_usb::Json::object();
    json["usbId"] = usbId.toStdString();
    json["deviceType"] = deviceType.name().toStdString();
    json["type"] = type.name().toStdString();
    json["arguments"] = quorvel_usb::ConversionHelper::toJsonLenient(arguments);
    return json;
  }
};
