#pragma once

#include <QString>
#include <cstdint>

#include "domain/enums/news_status_enum.h"
#include "domain/enums/news_type_enum.h"
#include "domain/models/json_fields.h"

// A news item from the cloud. "text", "url", "status", "createdAt" and "type" are required when read.
struct NewsModel {
  QString text;
  QString subtext;
  QString imageUrl;
  QString url;
  NewsStatusEnum status = NewsStatusEnum::published;
  std::int64_t createdAt = 0;
  NewsTypeEnum type = NewsTypeEnum::university;

  const QString& title() const { return text; }

  json_fields::Json toJson() const;
  static NewsModel fromJson(const json_fields::Json& map);

  bool operator==(const NewsModel&) const = default;
};
