/*
 * Declares the plugin object that ties one method channel to one device manager: calls arrive
 * through the channel, and the destructor takes both down in a fixed order.
 */
#pragma once

#include <memory>

#include "plugin_embedding/method_call.h"
#include "plugin_embedding/method_channel.h"
#include "plugin_embedding/method_result.h"
#include "plugin_embedding/plugin_registrar.h"
#include "zc/device_manager.h"

namespace quorvel_usb {

class QuorvelUsbPlugin : public plugin_embedding::Plugin {
 public:
  static void RegisterWithRegistrar(plugin_embedding::PluginRegistrar* registrar);

  explicit QuorvelUsbPlugin(std::shared_ptr<plugin_embedding::MethodChannel> channel);
  ~QuorvelUsbPlugin() override;
  // Not copyable: the channel's handler points at this very object.
  QuorvelUsbPlugin(const QuorvelUsbPlugin&) = delete;
  QuorvelUsbPlugin& operator=(const QuorvelUsbPlugin&) = delete;

  void HandleMethodCall(const plugin_embedding::MethodCall& call,
                        std::unique_ptr<plugin_embedding::MethodResult> result);

 private:
  void HandleListDevices(plugin_embedding::MethodResult& result);
  // May throw or leave the result unanswered; HandleMethodCall turns either into an error reply.
  void dispatch(const plugin_embedding::MethodCall& call, plugin_embedding::MethodResult& result);

  std::shared_ptr<plugin_embedding::MethodChannel> channel_;
  std::unique_ptr<zc::DeviceManager> devices_;  // null when libusb did not initialise
};

}  // namespace quorvel_usb
