#pragma once

#include "plugin_embedding/plugin_embedding_c_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registers the plugin's method channel "quorvel_usb" with the program's registrar.
QUORVEL_PLUGIN_EXPORT void QuorvelUsbPluginCApiRegisterWithRegistrar(QuorvelPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
