#pragma once

#include <QString>

#include "plugin_embedding/encodable_value.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_usb/domain/models/usb_callback_model.h"

// Receives the plugin's incoming calls on the channel and publishes the four callbacks.
class MethodChannelController {
 public:
  // Made on first access, which installs the incoming handler on the channel.
  static MethodChannelController& instance();
  // Teardown (and tests): the next access makes a new controller on the current channel.
  static void destroyInstance();

  quorvel::Broadcast<UsbCallbackModel>& callbacks() { return callbacks_; }

  // "device_id" of the arguments when it is a text, else the empty text.
  static QString _getIdFromArguments(const plugin_embedding::EncodableValue* arguments);

  MethodChannelController(const MethodChannelController&) = delete;
  MethodChannelController& operator=(const MethodChannelController&) = delete;
  ~MethodChannelController();

 private:
  MethodChannelController();
  void _handleCallback();

  quorvel::Broadcast<UsbCallbackModel> callbacks_;
};
