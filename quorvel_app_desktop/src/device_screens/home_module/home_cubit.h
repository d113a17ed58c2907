/*
 * Holds the data of the home page, the interface it is read through and the cubit that joins them.
 * A HomeSources implementation supplies current values through getters and later ones through
 * listeners; HomeCubit turns both into HomeState copies made by copyWith(). The base HomeSources
 * has a default for each getter and listener, so none() can hand out the base class itself.
 */
#pragma once

#include "cloud/enums/data_status_enum.h"
#include "domain/models/banner_news_model.h"
#include "domain/models/news_model.h"
#include "domain/models/user_model.h"
#include "framework/cubit.h"
#include "quorvel_async/broadcast.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct HomeState {
  std::vector<NewsModel> news;
  std::vector<BannerNewsModel> banners;
  std::optional<UserModel> user;
  // A list counts as loading until a completed status arrives, which lets a view tell an empty
  // result from one still awaited.
  DataStatusEnum bannerStatus = DataStatusEnum::loading;
  DataStatusEnum newsStatus = DataStatusEnum::loading;
  framework::FlipFlag toggle;

  // An empty optional keeps the old value; one that holds an empty list clears the list.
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
    // From the first copy on the user is never empty: a default UserModel fills the gap, so
    // has_value() does not tell whether a source delivered one.
    if (!next.user) next.user = UserModel{};
    next.bannerStatus = c.bannerStatus.value_or(bannerStatus);
    next.newsStatus = c.newsStatus.value_or(newsStatus);
    next.toggle = toggle.flipped();
    return next;
  }
  // Lists are compared by length and the user by presence; 3 news items replaced by 3 others can
  // differ only through toggle.
  bool operator==(const HomeState& o) const {
    return toggle == o.toggle && bannerStatus == o.bannerStatus && newsStatus == o.newsStatus &&
           news.size() == o.news.size() && banners.size() == o.banners.size() &&
           user.has_value() == o.user.has_value();
  }
};

// What the home page reads of the news, banner and user services; the composition root binds the
// program's services. The defaults are no services to ask: both loads count as ended with nothing
// found, no user, no events.
class HomeSources {
 public:
  using StatusListener = std::function<void(const DataStatusEnum&)>;
  virtual ~HomeSources() = default;

  virtual std::vector<NewsModel> news() const { return {}; }
  virtual DataStatusEnum newsStatus() const { return DataStatusEnum::completed; }
  virtual quorvel::Subscription listenNewsStatus(StatusListener listener);
  virtual std::vector<BannerNewsModel> banners() const { return {}; }
  virtual DataStatusEnum bannerStatus() const { return DataStatusEnum::completed; }
  virtual quorvel::Subscription listenBannerStatus(StatusListener listener);
  virtual std::optional<UserModel> user() const { return std::nullopt; }
  virtual quorvel::Subscription listenUser(std::function<void(const UserModel&)> listener);

  static std::shared_ptr<HomeSources> none() { return std::make_shared<HomeSources>(); }
};

// The home page's own holder: banners, news and the user's recent activities.
class HomeCubit : public framework::Cubit<HomeState> {
 public:
  // Null sources: HomeSources::none().
  explicit HomeCubit(std::shared_ptr<HomeSources> sources);
  ~HomeCubit() override;
  void dispose();

 private:
  void applyBannerRule();
  void applyNewsRule();

  std::shared_ptr<HomeSources> sources_;
  std::optional<UserModel> user_;
  DataStatusEnum bannerStatus_ = DataStatusEnum::loading;
  DataStatusEnum newsStatus_ = DataStatusEnum::loading;
  quorvel::Subscription userSub_;
  quorvel::Subscription bannerSub_;
  quorvel::Subscription newsSub_;
};
