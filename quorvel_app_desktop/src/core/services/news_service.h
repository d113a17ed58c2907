#pragma once

#include "core/repositories/news_repository.h"
#include "domain/enums/data_status_enum.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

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
};
