/*
 * Turns incoming plugin calls into callback records and hands them to the listeners of a single
 * shared controller. The first access creates it and installs the channel handler, which matches
 * the method name, reads the device id and publishes the record.
 */
#include "quorvel_usb/core/controllers/method_channel_controller.h"

#include <memory>

#include "quorvel_usb/core/helpers/conversion_helper.h"
#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"

namespace {

std::unique_ptr<MethodChannelController>& slot() {
  static std::unique_ptr<MethodChannelController> controller;
  return controller;
}

}  // namespace

MethodChannelController& MethodChannelController::instance() {
  auto& controller = slot();
  if (!controller) {
    controller.reset(new MethodChannelController());
    controller->_handleCallback();
  }
  return *controller;
}

void MethodChannelController::destroyInstance() {
  if (slot()) {
    // Comes before the reset because the handler captured a plain pointer to the controller and
    // must not outlive it.
    QuorvelUsbChannel::instance().setMethodCallHandler(nullptr);
  }
  slot().reset();
}

MethodChannelController::MethodChannelController() = default;
MethodChannelController::~MethodChannelController() = default;

QString MethodChannelController::_getIdFromArguments(const plugin_embedding::EncodableValue* arguments) {
  if (arguments == nullptr || arguments->IsNull()) {
    return {};
  }
  try {
    const quorvel_usb::Json map = quorvel_usb::ConversionHelper::toJson(*arguments);
    if (!map.is_object()) {
      return {};
    }
    auto it = map.find("device_id");
    if (it == map.end() || !it->is_string()) {
      return {};
    }
    return QString::fromStdString(it->get<std::string>());
  } catch (...) {
    // Arguments that cannot be converted count as having no id; the call is still published, with
    // an empty usbId.
    return {};
  }
}

void MethodChannelController::_handleCallback() {
  QuorvelUsbChannel::instance().setMethodCallHandler(
      [this](const plugin_embedding::MethodCall& call,
             std::unique_ptr<plugin_embedding::MethodResult> result) {
        const UsbCallbackTypeEnum type =
            UsbCallbackTypeEnum::fromIdentifier(QString::fromStdString(call.method_name()));
        if (type != UsbCallbackTypeEnum::invalid) {
          UsbCallbackModel record;
          record.usbId = _getIdFromArguments(call.arguments());
          record.deviceType = UsbDeviceTypeEnum::fromUsbId(record.usbId);
          record.type = type;
          record.arguments = call.arguments() ? *call.arguments() : plugin_embedding::EncodableValue();
          callbacks_.add(record);
        }
        // Answers unknown methods with success too; they are dropped without a record.
        result->Success();
      });
}
