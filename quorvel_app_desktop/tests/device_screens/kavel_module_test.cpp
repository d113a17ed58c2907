// The devices and Kavel modules on the router: routes, frame and side-bar table.
#include "device_screens/constants/kavel_sidebar_routes_constants.h"
#include "device_screens/devices/device_module.h"
#include "device_screens/devices/device_page.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "device_screens/kavel/kavel_wrap_view.h"
#include "device_screens/kavel/settings/kavel_settings_update_page.h"
#include "framework/router.h"
#include "framework/router_outlet.h"
#include "quorvel_async/virtual_scheduler.h"

#include <gtest/gtest.h>
#include <QLabel>

namespace device_screens_test {
namespace {

// Root of the router under test. The module under /devices comes from a factory, so leaving and
// returning can build a new one, while /home lies outside it and gives the test a route that ends
// everything below /devices.
class Root : public framework::Module {
 public:
  std::vector<framework::Route> routes() const override {
    return {
        framework::Route::module("/devices", [] { return std::make_unique<DeviceModule>(); }),
        framework::Route::view("/home", [](const framework::RouteContext&) { return new QLabel("home"); })};
  }
};

// Rows 2 and 3 have an empty url and carry tiles: they are groups, and only their tiles lead to a
// page. Rows and tiles are checked by index, so a reordered table fails here as well.
TEST(KavelModuleTest, SideBarTableHoldsTheInstrumentsPagesInOrder) {
  const auto& table = KavelSidebarRoutesConstants::kKavelRoutes();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0]["url"], "/devices/kavel/main");
  EXPECT_EQ(table[1]["url"], "/devices/kavel/reports");
  EXPECT_EQ(table[2]["url"], "");
  EXPECT_EQ(table[3]["url"], "");
  ASSERT_EQ(table[2]["tiles"].size(), 2u);
  EXPECT_EQ(table[2]["tiles"][1]["url"], "/devices/kavel/test");
  EXPECT_EQ(table[2]["tiles"][1]["tooltip"], "Saved");
  ASSERT_EQ(table[3]["tiles"].size(), 4u);
  EXPECT_EQ(table[3]["tiles"][0]["icon"], "settingsGeneral");
  EXPECT_FALSE(table[3]["tiles"][2].contains("tooltip"));
  EXPECT_EQ(table[3]["tiles"][3]["url"], "/devices/kavel/settings-warnings");
}

TEST(KavelModuleTest, InstrumentPagesOpenInsideTheFrameWithTheModulesHolder) {
  // The scheduler is made current before the router exists and, being declared first, is destroyed
  // last, so whatever the modules schedule finds it for their whole life.
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance scope(scheduler);
  framework::RouterOutlet outlet;
  framework::Router router(std::make_unique<Root>(), &outlet);
  ASSERT_TRUE(router.navigate("/devices/kavel/settings-update"));
  const auto cubit = router.tryGet<KavelCubit>();
  ASSERT_NE(cubit, nullptr);  // made when the module started
  auto* frame = outlet.findChild<KavelWrapView*>();
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(frame->findChild<KavelSettingsUpdatePage*>(), nullptr);

  // Between the instrument's pages the frame and the holder stay.
  ASSERT_TRUE(router.navigate("/devices/kavel/main"));
  // Same pointers, not just equal content: a rebuilt frame would lose its widget state between two
  // pages.
  EXPECT_EQ(outlet.findChild<KavelWrapView*>(), frame);
  EXPECT_EQ(router.tryGet<KavelCubit>(), cubit);

  // Leaving ends the module: the next visit gets a new holder.
  ASSERT_TRUE(router.navigate("/devices/main"));
  // Uses the handle taken on the first visit, so the closed object itself is asked and not its
  // successor.
  EXPECT_TRUE(cubit->isClosed());
  ASSERT_TRUE(router.navigate("/devices/kavel/main"));
  EXPECT_NE(router.tryGet<KavelCubit>(), cubit);
  // Leaves /devices once more while outlet and scheduler are still alive.
  ASSERT_TRUE(router.navigate("/home"));
}

}  // namespace
}  // namespace device_screens_test
