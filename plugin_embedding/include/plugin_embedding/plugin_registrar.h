#pragma once

#include <memory>
#include <vector>

#include "plugin_embedding/binary_messenger.h"
#include "plugin_embedding/plugin_embedding_c_api.h"

namespace plugin_embedding {

// Base of every plugin object; the registrar owns them.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

// Plugin-side registrar for one engine registrar handle. Made and destroyed by PluginRegistrarManager.
class PluginRegistrar {
 public:
  explicit PluginRegistrar(QuorvelPluginRegistrarRef registrar);
  // Destroys the plugins, last added first.
  virtual ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* messenger() { return &messenger_; }
  void AddPlugin(std::unique_ptr<Plugin> plugin);

  QuorvelPluginRegistrarRef handle() const { return registrar_; }

 private:
  QuorvelPluginRegistrarRef registrar_;
  BinaryMessenger messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace plugin_embedding
