/*
 * Holds the drawer's open or closed status as a cubit state, with the open flag, the routes and
 * the tile list kept beside that state.
 */
#pragma once

#include "domain/models/side_bar_tile_model.h"
#include "framework/cubit.h"
#include "quorvel_async/broadcast.h"

enum class SideBarCubitStatusEnum { drawerOpened, drawerClosed };

struct SideBarState {
  SideBarCubitStatusEnum status = SideBarCubitStatusEnum::drawerOpened;
  framework::FlipFlag toggle;

  /* Flips toggle on each copy, so asking for the status already held still yields a state that
     compares unequal to the old one. */
  SideBarState copyWith(std::optional<SideBarCubitStatusEnum> s = std::nullopt) const {
    return {s.value_or(status), toggle.flipped()};
  }
  bool operator==(const SideBarState&) const = default;
};

class SideBarCubit : public framework::Cubit<SideBarState> {
 public:
  explicit SideBarCubit(nlohmann::ordered_json routes);
  ~SideBarCubit() override;

  void init();
  void changeSidebarState();
  void dispose();
  bool isOpened() const { return _isOpened; }

  std::vector<SideBarTileModel> sidebarListItems;

 private:
  void _update(SideBarCubitStatusEnum status) { emitState(state().copyWith(status)); }

  nlohmann::ordered_json _routes;
  bool _isOpened = true;
  quorvel::Subscription _routeStream;
};
