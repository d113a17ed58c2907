/*
 * Reads user, banners and news once at construction and then follows each through its listener, so
 * both existing and later values reach the state.
 */
#include "modules/home_module/home_cubit.h"

HomeSources HomeSources::none() {
  HomeSources s;
  // Completed, not the default loading, makes the constructor emit empty lists, so the page does
  // not wait for services that are absent.
  s.newsStatus = [] { return DataStatusEnum(DataStatusEnum::completed); };
  s.bannerStatus = [] { return DataStatusEnum(DataStatusEnum::completed); };
  return s;
}

HomeCubit::HomeCubit(HomeSources sources) : framework::Cubit<HomeState>(HomeState{}), sources_(std::move(sources)) {
  if (sources_.user) {
    user_ = sources_.user();
    if (user_) emitState(state().copyWith({.user = user_}));
  }
  if (sources_.listenUser) {
    userSub_ = sources_.listenUser([this](const UserModel& user) {
      user_ = user;
      emitState(state().copyWith({.user = user_}));
    });
  }
  if (sources_.bannerStatus) bannerStatus_ = sources_.bannerStatus();
  applyBannerRule();
  if (sources_.listenBannerStatus) {
    bannerSub_ = sources_.listenBannerStatus([this](const DataStatusEnum& s) {
      bannerStatus_ = s;
      applyBannerRule();
    });
  }
  if (sources_.newsStatus) newsStatus_ = sources_.newsStatus();
  applyNewsRule();
  if (sources_.listenNewsStatus) {
    newsSub_ = sources_.listenNewsStatus([this](const DataStatusEnum& s) {
      newsStatus_ = s;
      applyNewsRule();
    });
  }
}

HomeCubit::~HomeCubit() { dispose(); }

void HomeCubit::dispose() {
  // The listeners capture this, so they have to be cancelled before the members they write to go.
  userSub_.cancel();
  bannerSub_.cancel();
  newsSub_.cancel();
}

void HomeCubit::applyBannerRule() {
  // Any other status emits nothing: the state keeps its last list and status, also while a reload
  // runs.
  if (bannerStatus_ != DataStatusEnum::completed) return;
  emitState(state().copyWith(
      {.banners = sources_.banners ? sources_.banners() : std::vector<BannerNewsModel>{}, .bannerStatus = bannerStatus_}));
}

void HomeCubit::applyNewsRule() {
  if (newsStatus_ != DataStatusEnum::completed) return;
  emitState(state().copyWith({.news = sources_.news ? sources_.news() : std::vector<NewsModel>{}, .newsStatus = newsStatus_}));
}
