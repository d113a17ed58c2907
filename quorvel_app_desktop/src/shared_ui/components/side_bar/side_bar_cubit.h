#pragma once

#include "framework/cubit.h"
#include "quorvel_async/broadcast.h"
#include "shared_ui/models/side_bar_tile_model.h"

#include <functional>

enum class SideBarCubitStatusEnum { drawerOpened, drawerClosed };

struct SideBarState {
  SideBarCubitStatusEnum status = SideBarCubitStatusEnum::drawerOpened;
  framework::FlipFlag toggle;

  SideBarState copyWith(std::optional<SideBarCubitStatusEnum> s = std::nullopt) const {
    return {s.value_or(status), toggle.flipped()};
  }
  bool operator==(const SideBarState&) const = default;
};

class SideBarCubit : public framework::Cubit<SideBarState> {
 public:
  using Table = std::function<nlohmann::ordered_json()>;
  explicit SideBarCubit(nlohmann::ordered_json routes);
  // A table whose titles are read in the interface language: built again at each change of it.
  explicit SideBarCubit(Table table);
  ~SideBarCubit() override;

  void init();
  void changeSidebarState();
  void dispose();
  // The entries read afresh from the table (after a change of the interface language).
  void reloadItems();
  bool isOpened() const { return _isOpened; }

  std::vector<SideBarTileModel> sidebarListItems;

 private:
  void _update(SideBarCubitStatusEnum status) { emitState(state().copyWith(status)); }

  Table _routes;
  bool _isOpened = true;
  quorvel::Subscription _routeStream;
};
