#pragma once

#include "framework/cubit.h"
#include "framework/route.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace framework {

class ModuleInstance;

// The bindings a module declares: one instance per type and module life, made in the listed order
// when the module starts (not on first use) and disposed in reverse order when it stops.
class Bindings {
 public:
  template <typename T>
  using Factory = std::function<std::shared_ptr<T>(const ModuleInstance&)>;

  // onDispose runs when the module stops; state holders are also closed then.
  template <typename T>
  void singleton(Factory<T> make, std::function<void(T&)> onDispose = {}) {
    Entry e{std::type_index(typeid(T)), nullptr, nullptr, nullptr};
    e.make = [make = std::move(make)](const ModuleInstance& m) -> std::shared_ptr<void> { return make(m); };
    e.dispose = [onDispose = std::move(onDispose)](void* p) {
      T* obj = static_cast<T*>(p);
      if (onDispose) onDispose(*obj);
      if constexpr (std::is_base_of_v<CubitBase, T>) obj->close();
    };
    entries_.push_back(std::move(e));
  }

  // A process-wide instance that the module only hands out; the module never frees it.
  template <typename T>
  void instance(T* object) {
    singleton<T>([object](const ModuleInstance&) { return std::shared_ptr<T>(object, [](T*) {}); });
  }

 private:
  friend class ModuleInstance;
  struct Entry {
    std::type_index type;
    std::function<std::shared_ptr<void>(const ModuleInstance&)> make;
    std::function<void(void*)> dispose;
    std::shared_ptr<void> object;
  };
  std::vector<Entry> entries_;
};

// A module declares its bindings and its routes.
class Module {
 public:
  virtual ~Module() = default;
  virtual void binds(Bindings& bindings) { (void)bindings; }
  virtual std::vector<Route> routes() const = 0;
};

// A module while the router knows it: its routes, and, once started, its bindings. Lookups go to
// the enclosing modules when the type is not bound here.
class ModuleInstance {
 public:
  ModuleInstance(std::unique_ptr<Module> module, const ModuleInstance* parent, const Route* declaredBy,
                 QString mountPath);
  ~ModuleInstance();
  ModuleInstance(const ModuleInstance&) = delete;
  ModuleInstance& operator=(const ModuleInstance&) = delete;

  void start();
  void stop();
  bool isStarted() const { return started_; }

  const std::vector<Route>& routes() const { return routes_; }
  const ModuleInstance* parent() const { return parent_; }
  const Route* declaredBy() const { return declaredBy_; }
  const QString& mountPath() const { return mountPath_; }
  Module& module() const { return *module_; }

  template <typename T>
  std::shared_ptr<T> tryGet() const {
    return std::static_pointer_cast<T>(find(std::type_index(typeid(T))));
  }
  template <typename T>
  std::shared_ptr<T> get() const {
    auto p = tryGet<T>();
    if (!p) qFatal("framework: no binding for %s", typeid(T).name());
    return p;
  }

 private:
  std::shared_ptr<void> find(std::type_index type) const;

  std::unique_ptr<Module> module_;
  const ModuleInstance* parent_;
  const Route* declaredBy_;
  QString mountPath_;
  std::vector<Route> routes_;
  Bindings bindings_;
  bool started_ = false;
};

template <typename T>
std::shared_ptr<T> RouteContext::get() const {
  if (!module) qFatal("framework: route context without module");
  return module->get<T>();
}

template <typename T>
std::shared_ptr<T> RouteContext::tryGet() const {
  return module ? module->tryGet<T>() : nullptr;
}

}  // namespace framework
