#pragma once

#include "device_screens/kavel/kavel_module.h"

// The devices page at "/devices/main" and the Kavel instrument's module at "/devices/kavel"; the
// page's holder lives as long as the user stays under "/devices".
class DeviceModule : public framework::Module {
 public:
  explicit DeviceModule(KavelModule::Options kavel = {});
  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

 private:
  KavelModule::Options kavel_;
};
