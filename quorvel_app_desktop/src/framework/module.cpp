#include "framework/module.h"

namespace framework {

ModuleInstance::ModuleInstance(std::unique_ptr<Module> module, const ModuleInstance* parent,
                               const Route* declaredBy, QString mountPath)
    : module_(std::move(module)),
      parent_(parent),
      declaredBy_(declaredBy),
      mountPath_(std::move(mountPath)),
      routes_(module_->routes()) {}

ModuleInstance::~ModuleInstance() { stop(); }

void ModuleInstance::start() {
  if (started_) return;
  started_ = true;
  bindings_.entries_.clear();
  module_->binds(bindings_);
  // In order, so a binding can take the ones listed before it.
  for (auto& e : bindings_.entries_) e.object = e.make(*this);
}

void ModuleInstance::stop() {
  if (!started_) return;
  started_ = false;
  auto& entries = bindings_.entries_;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->object) it->dispose(it->object.get());
  }
  // Views that still hold an instance keep it alive until they go; we only drop our references.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) it->object.reset();
  entries.clear();
}

std::shared_ptr<void> ModuleInstance::find(std::type_index type) const {
  for (const auto& e : bindings_.entries_) {
    if (e.type == type && e.object) return e.object;
  }
  return parent_ ? parent_->find(type) : nullptr;
}

}  // namespace framework
