/*
 * Keeps the side bar's entries, read from a table function, and its open or closed status, and
 * emits a new state on route changes and on toggling. The entries stay empty until init() or
 * reloadItems() runs.
 */
#include "shared_ui/components/side_bar/side_bar_cubit.h"

#include "navigation/controllers/navigation_controller.h"

SideBarCubit::SideBarCubit(nlohmann::ordered_json routes)
    : SideBarCubit(Table([routes = std::move(routes)] { return routes; })) {}

SideBarCubit::SideBarCubit(Table table)
    : framework::Cubit<SideBarState>(SideBarState{}), _routes(std::move(table)) {}

SideBarCubit::~SideBarCubit() { dispose(); }

void SideBarCubit::init() {
  // A route change keeps the status and only flips the state's toggle.
  _routeStream =
      NavigationController::routeStream().listen([this](const QString&) { emitState(state().copyWith()); });
  reloadItems();
  _update(SideBarCubitStatusEnum::drawerOpened);
}

void SideBarCubit::reloadItems() {
  // Cleared first, as the table is read again in full.
  sidebarListItems.clear();
  for (const auto& map : _routes()) sidebarListItems.push_back(SideBarTileModelFromJson(map));
}

void SideBarCubit::changeSidebarState() {
  _isOpened = !_isOpened;
  _update(_isOpened ? SideBarCubitStatusEnum::drawerOpened : SideBarCubitStatusEnum::drawerClosed);
}

void SideBarCubit::dispose() { _routeStream.cancel(); }
