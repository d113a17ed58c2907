/*
 * Carries the home page's data from injected functions into an emitted state: HomeCubit reads
 * HomeSources, keeps the latest user and load statuses, and makes each new HomeState through
 * copyWith().
 */
#pragma once

#include "domain/enums/data_status_enum.h"
#include "domain/models/banner_news_model.h"
#include "domain/models/news_model.h"
#include "domain/models/user_model.h"
#include "framework/cubit.h"
#include "quorvel_async/broadcast.h"

#include <functional>
#include <optional>
#include <vector>

struct HomeState {
  std::vector<NewsModel> news;
  std::vector<BannerNewsModel> banners;
  std::optional<UserModel> user;
  DataStatusEnum bannerStatus = DataStatusEnum::loading;
  DataStatusEnum newsStatus = DataStatusEnum::loading;
  framework::FlipFlag toggle;

  // An unset field keeps the old value, so a user cannot be cleared this way; an empty list that
  // is set does replace the old one.
  struct Changes {
    std::optional<std::vector<NewsModel>> news;
    std::optional<std::vector<BannerNewsModel>> banners;
    std::optional<UserModel> user;
    std::optional<DataStatusEnum> bannerStatus;
    std::optional<DataStatusEnum> newsStatus;
  };
  HomeState copyWith(const Changes& c) const {
    HomeState next;
    next.news = c.news.value_or(news);
    next.banners = c.banners.value_or(banners);
    next.user = c.user ? c.user : user;
    // From the first copy on there is a user record, blank if none was given; only a freshly made
    // HomeState has none.
    if (!next.user) next.user = UserModel{};
    next.bannerStatus = c.bannerStatus.value_or(bannerStatus);
    next.newsStatus = c.newsStatus.value_or(newsStatus);
    next.toggle = toggle.flipped();
    return next;
  }
  bool operator==(const HomeState& o) const {
    // Lists are compared by size and the user by presence, so a change of content shows only
    // through toggle, which copyWith() flips each time.
    return toggle == o.toggle && bannerStatus == o.bannerStatus && newsStatus == o.newsStatus &&
           news.size() == o.news.size() && banners.size() == o.banners.size() && user.has_value() == o.user.has_value();
  }
};

// What the home page reads of the news, banner and user services.
struct HomeSources {
  // HomeCubit tests each function before calling it. A status that is neither given nor listened
  // to stays loading, and its list is then never fetched.
  std::function<std::vector<NewsModel>()> news;
  std::function<DataStatusEnum()> newsStatus;
  std::function<quorvel::Subscription(std::function<void(const DataStatusEnum&)>)> listenNewsStatus;
  std::function<std::vector<BannerNewsModel>()> banners;
  std::function<DataStatusEnum()> bannerStatus;
  std::function<quorvel::Subscription(std::function<void(const DataStatusEnum&)>)> listenBannerStatus;
  std::function<std::optional<UserModel>()> user;
  std::function<quorvel::Subscription(std::function<void(const UserModel&)>)> listenUser;

  // No services to ask: both loads count as ended with nothing found.
  static HomeSources none();
};

// The home page's own holder: banners, news and the user's recent activities.
class HomeCubit : public framework::Cubit<HomeState> {
 public:
  explicit HomeCubit(HomeSources sources);
  ~HomeCubit() override;
  void dispose();

 private:
  // Both rules read the stored status, so the new one has to be written to its field before the
  // call.
  void applyBannerRule();
  void applyNewsRule();

  HomeSources sources_;
  std::optional<UserModel> user_;
  DataStatusEnum bannerStatus_ = DataStatusEnum::loading;
  DataStatusEnum newsStatus_ = DataStatusEnum::loading;
  quorvel::Subscription userSub_;
  quorvel::Subscription bannerSub_;
  quorvel::Subscription newsSub_;
};
