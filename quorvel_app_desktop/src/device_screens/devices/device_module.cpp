/*
 * Registers the DeviceCubit as the module's singleton, disposed through its own dispose, and sets
 * up the routes to the devices page and the nested Kavel module.
 */
#include "device_screens/devices/device_module.h"

#include "device_link_app/services/device_service.h"
#include "device_screens/devices/device_cubit.h"
#include "device_screens/devices/device_page.h"

using framework::Route;
using framework::RouteContext;

DeviceModule::DeviceModule(KavelModule::Options kavel) : kavel_(std::move(kavel)) {}

void DeviceModule::binds(framework::Bindings& bindings) {
  bindings.singleton<DeviceCubit>(
      [](const framework::ModuleInstance& m) {
        // The cubit accepts a null service and then shows empty lists.
        return std::make_shared<DeviceCubit>(m.tryGet<DeviceService>().get());
      },
      [](DeviceCubit& c) { c.dispose(); });
}

std::vector<Route> DeviceModule::routes() const {
  // The route's factory captures this copy, so it does not depend on the module object.
  const KavelModule::Options kavel = kavel_;
  return {Route::view("/main", [](const RouteContext& c) { return new DevicePage(c.get<DeviceCubit>()); }),
          Route::module("/kavel", [kavel] { return std::make_unique<KavelModule>(kavel); })};
}
