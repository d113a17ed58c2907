/*
 * Builds activity entries and converts them to and from JSON. Reading goes through the
 * constructor, which is the one place that fills in a missing time.
 */
#include "domain/models/recent_activity_model.h"

#include <utility>

#include "date_time_helper.h"

using json_fields::Json;
namespace jf = json_fields;

RecentActivityModel::RecentActivityModel(std::optional<std::int64_t> createdAtMs, QString titleText,
                                         RecentActivitiesTypeEnum activityType, QString subtitleText)
    : title(std::move(titleText)),
      subtitle(std::move(subtitleText)),
      createdAt(createdAtMs ? *createdAtMs : DateTimeHelper::getTimestamp()),
      type(activityType) {}

Json RecentActivityModel::toJson() const {
  return Json{{"title", jf::str(title)},
              {"subtitle", jf::str(subtitle)},
              {"createdAt", createdAt},
              {"type", jf::name(type)}};
}

RecentActivityModel RecentActivityModel::fromJson(const Json& map) {
  jf::requireObject(map, "RecentActivityModel");
  // The optional time is passed on as read: an absent createdAt becomes the current time in the
  // constructor, while a stored 0 stays 0. An absent type becomes general.
  return RecentActivityModel(
      jf::readOptInt(map, "createdAt"), jf::readString(map, "title"),
      jf::readEnum(map, "type", RecentActivitiesTypeEnum(RecentActivitiesTypeEnum::general)),
      jf::readString(map, "subtitle"));
}
