/*
 * Converts a notification to and from a JSON map. Reading accepts absent keys, each with its own
 * fallback, but a value of the wrong type fails the whole read.
 */
#include "domain/models/notification_model.h"

#include "date_time_helper.h"

using json_fields::Json;
namespace jf = json_fields;

Json NotificationModel::toJson() const {
  return Json{{"id", jf::str(id)},       {"image", jf::str(image)},     {"subtitle", jf::str(subtitle)},
              {"title", jf::str(title)}, {"message", jf::str(message)}, {"url", jf::str(url)},
              {"createdAt", createdAt},  {"status", jf::name(status)}};
}

NotificationModel NotificationModel::fromJson(const Json& map) {
  jf::requireObject(map, "NotificationModel");
  NotificationModel n;
  n.id = jf::readString(map, "id");
  n.image = jf::readString(map, "image");
  n.subtitle = jf::readString(map, "subtitle");
  n.title = jf::readString(map, "title");
  n.message = jf::readString(map, "message");
  n.url = jf::readOptString(map, "url");
  const auto created = jf::readOptInt(map, "createdAt");
  // The fallback is the clock, so two reads of the same map without this key can give records that
  // compare unequal.
  n.createdAt = created ? *created : DateTimeHelper::getTimestamp();
  // n.status still holds its member default here, so an absent key leaves it unread.
  n.status = jf::readEnum(map, "status", n.status);
  return n;
}
