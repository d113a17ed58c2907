#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "plugin_embedding/plugin_embedding_c_api.h"
#include "plugin_embedding/plugin_registrar.h"

namespace plugin_embedding {

// Maps engine registrar handles to registrar objects (one per plugin library). A registrar is made on
// first request and destroyed, with its plugins, when the engine destroys the handle.
class PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();

  PluginRegistrarManager(const PluginRegistrarManager&) = delete;
  PluginRegistrarManager& operator=(const PluginRegistrarManager&) = delete;

  PluginRegistrar* GetRegistrar(QuorvelPluginRegistrarRef registrar);

  // Destroys every registrar now (for tests).
  void Reset();

 private:
  PluginRegistrarManager() = default;
  static void OnRegistrarDestroyed(QuorvelPluginRegistrarRef registrar);

  std::mutex mutex_;
  std::map<QuorvelPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace plugin_embedding
