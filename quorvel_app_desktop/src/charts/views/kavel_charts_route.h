#pragma once

#include "framework/module.h"

// What the instrument module needs to mount the chart screen: its one chart holder for the
// module's life (over the module's test-file service) and the page of "/charts", whose first
// route argument is the test folder.
namespace KavelChartsRoute {

void binds(framework::Bindings& bindings);
framework::ViewBuilder page();

}  // namespace KavelChartsRoute
