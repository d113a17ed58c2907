/*
 * Loads the news and banner lists through two services that share one flow. Each constructor
 * starts a read, and a get() that finds one running suspends until it ends and returns that read's
 * status. The call that did the read stores the list on success, then wakes the waiters and
 * publishes completed. Shared ownership of the alive flag and the load record lets a suspended
 * get() outlive its service.
 */
#include "cloud/services/news_service.h"

#include <algorithm>
#include <iterator>

void news_detail::LoadInFlight::finish(const ResponseStatusModel& status) {
  running = false;
  last = status;
  // Moved out first, because a resumed coroutine may call get() again and add to waiting while
  // this loop runs.
  auto resumed = std::move(waiting);
  waiting.clear();
  for (auto h : resumed) h.resume();
}

NewsService::NewsService(NewsRepository repository) : repository_(std::move(repository)) {
  get();  // not awaited: readers wait on the status stream
}

NewsService::~NewsService() {
  *alive_ = false;
  // Wakes the callers still waiting, with a default status, since the running read will now return
  // without calling finish.
  load_->finish(ResponseStatusModel{});
}

QCoro::Task<ResponseStatusModel> NewsService::get() {
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<news_detail::LoadInFlight> load = load_;
  if (load->running) {
    news_detail::LoadInFlight::Join join{load.get()};  // named: no braced temporary where we await
    co_await join;
    co_return load->last;
  }
  load->running = true;
  // No structured binding across co_await: GCC 12 miscompiles it.
  auto read = co_await repository_.get();
  const ResponseStatusModel status = read.first;
  if (!*alive) co_return status;
  if (status.isSuccess()) _news = std::move(read.second);
  _newsDataStatus = DataStatusEnum::completed;
  load->finish(status);
  dataStatusController_.add(DataStatusEnum::completed);
  co_return status;
}

std::vector<NewsModel> NewsService::_getUniversityNews() const {
  std::vector<NewsModel> out;
  std::copy_if(_news.begin(), _news.end(), std::back_inserter(out),
               [](const NewsModel& n) { return n.type == NewsTypeEnum::university; });
  return out;
}

BannerNewsService::BannerNewsService(BannerNewsRepository repository) : repository_(std::move(repository)) {
  get();
}

BannerNewsService::~BannerNewsService() {
  *alive_ = false;
  load_->finish(ResponseStatusModel{});
}

QCoro::Task<ResponseStatusModel> BannerNewsService::get() {
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<news_detail::LoadInFlight> load = load_;
  if (load->running) {
    news_detail::LoadInFlight::Join join{load.get()};  // named: no braced temporary where we await
    co_await join;
    co_return load->last;
  }
  load->running = true;
  auto read = co_await repository_.get();
  const ResponseStatusModel status = read.first;
  if (!*alive) co_return status;
  if (status.isSuccess()) _banners = std::move(read.second);
  _dataStatus = DataStatusEnum::completed;
  // Comes after the list and status are set, because waiters resume inside this call and may read
  // them.
  load->finish(status);
  dataStatusController_.add(DataStatusEnum::completed);
  co_return status;
}
