#pragma once

#include "cloud/enums/data_status_enum.h"
#include "cloud/repositories/news_repository.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <vector>

namespace news_detail {
// One load at a time: a get() while a load runs waits for that load instead of reading again.
struct LoadInFlight {
  bool running = false;
  ResponseStatusModel last;
  std::vector<std::coroutine_handle<>> waiting;
  void finish(const ResponseStatusModel& status);
  struct Join {
    LoadInFlight* load;
    bool await_ready() const noexcept { return !load->running; }
    void await_suspend(std::coroutine_handle<> h) { load->waiting.push_back(h); }
    void await_resume() const noexcept {}
  };
};
}  // namespace news_detail

// The news items of the home page, loaded once when the service is made (one per life of the module that
// binds it). The status stream tells when a load has ended.
class NewsService {
 public:
  explicit NewsService(NewsRepository repository = NewsRepository());
  ~NewsService();
  NewsService(const NewsService&) = delete;
  NewsService& operator=(const NewsService&) = delete;

  // Keeps the previous list when the load fails; completed is published either way.
  QCoro::Task<ResponseStatusModel> get();

  const std::vector<NewsModel>& news() const { return _news; }
  std::vector<NewsModel> _getUniversityNews() const;
  DataStatusEnum dataStatus() const { return _newsDataStatus; }
  quorvel::Broadcast<DataStatusEnum>& dataStatusStream() { return dataStatusController_; }

 private:
  NewsRepository repository_;
  std::vector<NewsModel> _news;
  DataStatusEnum _newsDataStatus = DataStatusEnum::loading;
  quorvel::Broadcast<DataStatusEnum> dataStatusController_;
  // A load still running when the service goes must not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<news_detail::LoadInFlight> load_ = std::make_shared<news_detail::LoadInFlight>();
};

// The banners of the home page; as NewsService.
class BannerNewsService {
 public:
  explicit BannerNewsService(BannerNewsRepository repository = BannerNewsRepository());
  ~BannerNewsService();
  BannerNewsService(const BannerNewsService&) = delete;
  BannerNewsService& operator=(const BannerNewsService&) = delete;

  QCoro::Task<ResponseStatusModel> get();

  const std::vector<BannerNewsModel>& banners() const { return _banners; }
  DataStatusEnum dataStatus() const { return _dataStatus; }
  quorvel::Broadcast<DataStatusEnum>& dataStatusStream() { return dataStatusController_; }

 private:
  BannerNewsRepository repository_;
  std::vector<BannerNewsModel> _banners;
  DataStatusEnum _dataStatus = DataStatusEnum::loading;
  quorvel::Broadcast<DataStatusEnum> dataStatusController_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<news_detail::LoadInFlight> load_ = std::make_shared<news_detail::LoadInFlight>();
};
