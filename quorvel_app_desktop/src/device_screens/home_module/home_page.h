#pragma once

#include "device_screens/home_module/home_cubit.h"

#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;
class QVariantAnimation;

// The banners, one page at a time, advancing by themselves every 8 s.
class HomeBannerCarousel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAdvanceMs = 8000;
  static constexpr int kTransitionMs = 2000;

  HomeBannerCarousel(const std::vector<BannerNewsModel>& banners, QWidget* parent = nullptr);
  ~HomeBannerCarousel() override;
  int currentPage() const { return current_; }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  void advance();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  std::vector<QWidget*> pages_;
  int current_ = 0;
  double phase_ = 0.0;  // 0..1 during a transition to the next page
  QVariantAnimation* slide_;
  struct Timer;
  std::unique_ptr<Timer> timer_;
};

// The landing page of the signed-in part: banners, news and the user's recent activities.
class HomeView : public QWidget {
  Q_OBJECT
 public:
  explicit HomeView(std::shared_ptr<HomeCubit> cubit, QWidget* parent = nullptr);
  ~HomeView() override;

  static int bannerHeight(int windowHeight) { return windowHeight * 0.4 > 350 ? 350 : 250; }
  QWidget* bannerStrip() const { return banner_; }
  QWidget* newsBox() const { return news_; }
  QWidget* activitiesBox() const { return activities_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onState(const HomeState& state);
  void fill(QWidget* holder, QWidget* content);

  std::shared_ptr<HomeCubit> cubit_;
  QWidget* banner_ = nullptr;
  QWidget* news_ = nullptr;
  QWidget* activities_ = nullptr;
  QVBoxLayout* columns_ = nullptr;
  std::optional<HomeState> shown_;
};

// The route page of "/home": makes its own holder.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  explicit HomePage(std::shared_ptr<HomeSources> sources, QWidget* parent = nullptr);
  HomeView* view() const { return view_; }
  const std::shared_ptr<HomeCubit>& cubit() const { return cubit_; }

 private:
  std::shared_ptr<HomeCubit> cubit_;
  HomeView* view_;
};
