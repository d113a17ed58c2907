#include "domain/models/banner_news_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json BannerNewsModel::toJson() const {
  return Json{{"title", jf::str(title)},
              {"imageUrl", jf::str(imageUrl)},
              {"startedAt", startedAt},
              {"createdAt", createdAt}};
}

BannerNewsModel BannerNewsModel::fromJson(const Json& map) {
  jf::requireObject(map, "BannerNewsModel");
  return {.title = jf::requireString(map, "title"),
          .imageUrl = jf::requireString(map, "imageUrl"),
          .startedAt = jf::requireInt(map, "startedAt"),
          .createdAt = jf::requireInt(map, "createdAt")};
}
