#pragma once

#include "cloud/repositories/document_access.h"
#include "domain/models/banner_news_model.h"
#include "domain/models/news_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <qcoro/qcorotask.h>

#include <vector>

// The news items of the home page, oldest first. Items that cannot be read are logged and skipped.
class NewsRepository {
 public:
  explicit NewsRepository(DocumentAccessPtr access = cloudDocumentAccess()) : access_(std::move(access)) {}

  QCoro::Task<ResponseWith<std::vector<NewsModel>>> get();

 private:
  DocumentAccessPtr access_;
};

// The banners of the home page, one page of the collection in the database's order. Items that cannot be
// read are logged and skipped.
class BannerNewsRepository {
 public:
  explicit BannerNewsRepository(DocumentAccessPtr access = cloudDocumentAccess())
      : access_(std::move(access)) {}

  QCoro::Task<ResponseWith<std::vector<BannerNewsModel>>> get();

 private:
  DocumentAccessPtr access_;
};
