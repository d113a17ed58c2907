/*
 * Connects the program's method calls to the USB instruments. Registration makes the channel and
 * hands the plugin to the registrar; the constructor installs the call handler and then starts the
 * device manager. Each call runs through dispatch, which checks the arguments step by step before
 * passing a parsed command on, and HandleMethodCall makes sure that a reply goes out.
 */
#include "quorvel_usb_plugin.h"

#include <exception>
#include <iostream>

#include "callback_notifier.h"
#include "kavel3/method_tables.h"
#include "kavel3/send_result.h"
#include "kavel3/task_manager.h"
#include "utils/command_parser.h"

namespace quorvel_usb {

using plugin_embedding::EncodableList;
using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;
using plugin_embedding::MethodCall;
using plugin_embedding::MethodResult;

namespace {
constexpr const char* kChannelName = "quorvel_usb";
constexpr const char* kNoLibusb = "Unable to initialize libusb.";
constexpr const char* kInternalError = "Internal plugin error.";
}  // namespace

void QuorvelUsbPlugin::RegisterWithRegistrar(plugin_embedding::PluginRegistrar* registrar) {
  auto channel = std::make_shared<plugin_embedding::MethodChannel>(registrar->messenger(), kChannelName);
  registrar->AddPlugin(std::make_unique<QuorvelUsbPlugin>(std::move(channel)));
}

QuorvelUsbPlugin::QuorvelUsbPlugin(std::shared_ptr<plugin_embedding::MethodChannel> channel)
    : channel_(std::move(channel)) {
  // The handler holds a bare `this`, so the destructor has to remove it before the object goes.
  channel_->SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    HandleMethodCall(call, std::move(result));
  });
  CallbackNotifier::Instance().SetChannel(channel_);
  try {
    devices_ =
        std::make_unique<zc::DeviceManager>("QUORVEL", std::vector<zc::ProductFilter>{{0x0000, "KAVEL"}});
  } catch (const std::exception& e) {
    // Stay registered: every call gets an error reply instead of silence.
    std::cerr << e.what() << std::endl;
  }
}

// The order matters: with the handler gone no new call can start a task, then the workers stop,
// and only then does the device manager go.
QuorvelUsbPlugin::~QuorvelUsbPlugin() {
  channel_->SetMethodCallHandler(nullptr);
  // No worker may outlive the device manager it uses.
  if (TaskManager* tasks = TaskManager::Existing()) tasks->StopAll();
  devices_.reset();
  channel_.reset();
}

void QuorvelUsbPlugin::HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  try {
    dispatch(call, *result);
  } catch (...) {
    result->Error("error_generic_io", kInternalError);
  }
  // Covers a path through dispatch that returned without a reply, which would leave the program
  // waiting.
  if (!result->answered()) result->Error("error_generic_io", kInternalError);
}

void QuorvelUsbPlugin::dispatch(const MethodCall& call, MethodResult& result) {
  const std::string& method = call.method_name();
  // Handled before the argument checks, since listing takes no arguments.
  if (method == "ZorpCommListDevices") {
    HandleListDevices(result);
    return;
  }
  const EncodableValue* args = call.arguments();
  if (!args || args->IsNull()) {
    result.Error("error_no_parameters");
    return;
  }
  const auto* map = args->GetIf<EncodableMap>();
  if (!map) {
    result.Error("error_invalid_parameters");
    return;
  }
  utils::CommandParser parser(*map, method);
  std::optional<utils::Command> command = parser.Parse();
  if (!command) {
    result.Error("error_invalid_parameters");
    return;
  }
  // Case counts here, unlike in the parser's comparison of method and device: a name in the method
  // table without exactly "Kavel3" passes Parse but ends as not implemented.
  if (command->method.find("Kavel3") == std::string::npos) {
    result.NotImplemented();
    return;
  }
  // Comes after parsing, so bad arguments are reported as such even when libusb is not available.
  if (!devices_) {
    result.Error("error_generic_io", kNoLibusb);
    return;
  }
  kavel3::SendResult(result, kavel3::DispatchCommand(*devices_, std::move(*command)));
}

void QuorvelUsbPlugin::HandleListDevices(MethodResult& result) {
  std::optional<std::vector<std::string>> ids;
  if (devices_) ids = devices_->ListDevices();
  // No device manager and a failed scan end in the same error; a scan that finds nothing is a
  // success with an empty list.
  if (!ids) {
    result.Error("error_zorp_comm_list_devices");
    return;
  }
  EncodableList list;
  for (auto& id : *ids) list.emplace_back(std::move(id));
  result.Success(EncodableValue(std::move(list)));
}

}  // namespace quorvel_usb
