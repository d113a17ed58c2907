#include "plugin_embedding/plugin_registrar_manager.h"

#include <utility>

namespace plugin_embedding {

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager instance;
  return &instance;
}

PluginRegistrar* PluginRegistrarManager::GetRegistrar(QuorvelPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  auto it = registrars_.find(registrar);
  if (it != registrars_.end()) {
    return it->second.get();
  }
  auto made = std::make_unique<PluginRegistrar>(registrar);
  PluginRegistrar* result = made.get();
  registrars_.emplace(registrar, std::move(made));
  QuorvelPluginRegistrarSetDestructionHandler(registrar, &PluginRegistrarManager::OnRegistrarDestroyed);
  return result;
}

void PluginRegistrarManager::Reset() {
  std::map<QuorvelPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(registrars_);
  }
  // A later destruction call from the engine finds nothing and does nothing.
  // Plugins are destroyed here, outside the lock: their destructors may call back into the manager.
}

void PluginRegistrarManager::OnRegistrarDestroyed(QuorvelPluginRegistrarRef registrar) {
  PluginRegistrarManager* self = GetInstance();
  std::unique_ptr<PluginRegistrar> gone;
  {
    std::lock_guard lock(self->mutex_);
    auto it = self->registrars_.find(registrar);
    if (it == self->registrars_.end()) {
      return;
    }
    gone = std::move(it->second);
    self->registrars_.erase(it);
  }
}

}  // namespace plugin_embedding
