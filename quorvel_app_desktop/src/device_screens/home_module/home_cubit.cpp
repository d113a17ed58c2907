/*
 * Turns what the sources report into home page states. The constructor reads the user, the banner
 * status and the news status, each followed by its subscription, so data loaded earlier shows at
 * once; later events run the same rules. The callbacks capture this, so dispose() must cancel them
 * before the object goes.
 */
#include "device_screens/home_module/home_cubit.h"

quorvel::Subscription HomeSources::listenNewsStatus(StatusListener) { return {}; }
quorvel::Subscription HomeSources::listenBannerStatus(StatusListener) { return {}; }
quorvel::Subscription HomeSources::listenUser(std::function<void(const UserModel&)>) { return {}; }

HomeCubit::HomeCubit(std::shared_ptr<HomeSources> sources)
    : framework::Cubit<HomeState>(HomeState{}), sources_(sources ? std::move(sources) : HomeSources::none()) {
  user_ = sources_->user();
  if (user_) emitState(state().copyWith({.user = user_}));
  userSub_ = sources_->listenUser([this](const UserModel& user) {
    user_ = user;
    emitState(state().copyWith({.user = user_}));
  });
  bannerStatus_ = sources_->bannerStatus();
  applyBannerRule();
  bannerSub_ = sources_->listenBannerStatus([this](const DataStatusEnum& s) {
    bannerStatus_ = s;
    applyBannerRule();
  });
  newsStatus_ = sources_->newsStatus();
  applyNewsRule();
  newsSub_ = sources_->listenNewsStatus([this](const DataStatusEnum& s) {
    newsStatus_ = s;
    applyNewsRule();
  });
}

HomeCubit::~HomeCubit() { dispose(); }

void HomeCubit::dispose() {
  userSub_.cancel();
  bannerSub_.cancel();
  newsSub_.cancel();
}

void HomeCubit::applyBannerRule() {
  // Any other status publishes nothing, so the state keeps its previous banners and status; a
  // repeated completed event reads the list again.
  if (bannerStatus_ != DataStatusEnum::completed) return;
  emitState(state().copyWith({.banners = sources_->banners(), .bannerStatus = bannerStatus_}));
}

void HomeCubit::applyNewsRule() {
  if (newsStatus_ != DataStatusEnum::completed) return;
  emitState(state().copyWith({.news = sources_->news(), .newsStatus = newsStatus_}));
}
