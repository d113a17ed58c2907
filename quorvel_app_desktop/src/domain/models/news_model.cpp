/*
 * Converts a news item to and from a JSON map, with the same keys in both directions.
 */
#include "domain/models/news_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json NewsModel::toJson() const {
  return Json{{"text", jf::str(text)}, {"subtext", jf::str(subtext)}, {"imageUrl", jf::str(imageUrl)},
              {"url", jf::str(url)},   {"status", jf::name(status)},  {"createdAt", createdAt},
              {"type", jf::name(type)}};
}

NewsModel NewsModel::fromJson(const Json& map) {
  jf::requireObject(map, "NewsModel");
  // The braces evaluate the fields in the order written, so with several bad keys the first one
  // listed here is the one that throws.
  return {.text = jf::requireString(map, "text"),
          .subtext = jf::readString(map, "subtext"),
          .imageUrl = jf::readString(map, "imageUrl"),
          .url = jf::requireString(map, "url"),
          .status = jf::requireEnum<NewsStatusEnum>(map, "status"),
          .createdAt = jf::requireInt(map, "createdAt"),
          .type = jf::requireEnum<NewsTypeEnum>(map, "type")};
}
