/*
 * Ties a registrar handle to its messenger and keeps its plugins.
 */
#include "plugin_embedding/plugin_registrar.h"

namespace plugin_embedding {

PluginRegistrar::PluginRegistrar(QuorvelPluginRegistrarRef registrar)
    : registrar_(registrar), messenger_(QuorvelPluginRegistrarGetMessenger(registrar)) {}

PluginRegistrar::~PluginRegistrar() {
  // A vector leaves its own destruction order unspecified, hence the explicit loop.
  while (!plugins_.empty()) {
    plugins_.pop_back();
  }
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

}  // namespace plugin_embedding
