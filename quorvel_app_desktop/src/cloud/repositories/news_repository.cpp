/*
 * Fetches the two home page lists, each with a single query and no retry. A failure has two
 * levels: an item that cannot be parsed is dropped from the list, while a failed query gives a
 * failure status and an empty list.
 */
#include "cloud/repositories/news_repository.h"

#include "cloud/cloud_items.h"
#include "cloud/document_client.h"
#include "zorp_exception/zorp_exception.h"

using quorvel::cloud::CloudDocument;

namespace {

// Reads one item; a failure is logged with the item's map before it is skipped by readItems.
template <typename T>
auto loggedReader(const char* key) {
  return [key](const CloudDocument& doc) {
    try {
      return T::fromJson(doc.data);
    } catch (...) {
      // Logged here because the map is still at hand; the rethrow is what tells readItems to skip
      // the item.
      ZorpException::i(QString::fromStdString(doc.data.dump()), QLatin1String(key));
      throw;
    }
  };
}

}  // namespace

QCoro::Task<ResponseWith<std::vector<NewsModel>>> NewsRepository::get() {
  ResponseWith<std::vector<NewsModel>> out;
  try {
    const auto docs =
        co_await access_->documents().queryOrdered(QStringLiteral("news"), QStringLiteral("createdAt"), true);
    // Of three documents whose second cannot be parsed, two items are returned and the status
    // stays untouched.
    out.second = quorvel::cloud::readItems<NewsModel>(docs, loggedReader<NewsModel>("news_repository"));
  } catch (...) {
    out.first = ZorpException::handle(std::current_exception());
  }
  co_return out;
}

QCoro::Task<ResponseWith<std::vector<BannerNewsModel>>> BannerNewsRepository::get() {
  ResponseWith<std::vector<BannerNewsModel>> out;
  try {
    const auto docs = co_await access_->documents().list(QStringLiteral("banner_news"));
    out.second = quorvel::cloud::readItems<BannerNewsModel>(
        docs, loggedReader<BannerNewsModel>("banner_news_repository"));
  } catch (...) {
    out.first = ZorpException::handle(std::current_exception());
  }
  co_return out;
}
