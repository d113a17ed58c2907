/*
 * C entry point for registering the plugin: it looks up the C++ registrar behind the given
 * reference and passes it on, and reports a failure only on the error stream, having no return
 * value.
 */
#include "quorvel_usb_plugin/quorvel_usb_plugin_c_api.h"

#include <exception>
#include <iostream>

#include "plugin_embedding/plugin_registrar_manager.h"
#include "quorvel_usb_plugin.h"

void QuorvelUsbPluginCApiRegisterWithRegistrar(QuorvelPluginRegistrarRef registrar) {
  // Nothing may escape into the program's runner.
  try {
    quorvel_usb::QuorvelUsbPlugin::RegisterWithRegistrar(
        plugin_embedding::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar));
  } catch (const std::exception& e) {
    std::cerr << "quorvel_usb_plugin: registration failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "quorvel_usb_plugin: registration failed" << std::endl;
  }
}
