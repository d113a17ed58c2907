/*
 * Turns loosely typed JSON readings into a serial number, a version and a timestamp, with a
 * fallback in place of an error. Both map readers fetch their numbers through integer(), which
 * looks the key up with present(). A null map, a missing key, a null value and a non-number
 * therefore all arrive as an empty optional, and a single empty one sends the whole reading to its
 * fallback.
 */
#include "device_link_app/adapters/usb_adapter.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "quorvel_async/scheduler.h"

namespace {

using Json = json_fields::Json;

const Json* present(const Json* map, const char* key) {
  if (map == nullptr || !map->is_object()) return nullptr;
  const auto it = map->find(key);
  if (it == map->end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::int64_t> integer(const Json* map, const char* key) {
  const Json* v = present(map, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<std::int64_t>();
}

}  // namespace

QString UsbAdapter::getSerialNumberFromString(const std::optional<QString>& text) {
  const QString na = QStringLiteral("N/A");
  // A partly masked text such as "12xxxx34" counts as no serial number too.
  if (!text || *text == na || *text == QStringLiteral("xxxxxxxxxxxx") ||
      text->contains(QStringLiteral("xxxx"))) {
    return na;
  }
  return *text;
}

VersionModel UsbAdapter::getFwVersionFromMap(const json_fields::Json* map) {
  const auto major = integer(map, "major");
  const auto minor = integer(map, "minor");
  const auto patch = integer(map, "patch");
  VersionModel version;
  if (!major || !minor || !patch) return version;
  version.major = static_cast<int>(*major);
  version.minor = static_cast<int>(*minor);
  version.patch = static_cast<int>(*patch);
  return version;
}

std::int64_t UsbAdapter::getDeviceDateTimestampFromMap(const json_fields::Json* map) {
  const std::int64_t now = quorvel::Scheduler::instance().nowMs();
  const auto day = integer(map, "day");
  const auto hour = integer(map, "hour");
  const auto minute = integer(map, "minute");
  const auto month = integer(map, "month");
  const auto seconds = integer(map, "seconds");
  const auto year = integer(map, "year");
  if (!day || !hour || !minute || !month || !seconds || !year) {
    return now - 31536000LL * 1000;
  }
  // The year counts from 2000, so 24 gives 2024, while 0 takes the current year of the computer's
  // clock.
  const int fullYear =
      *year == 0 ? QDateTime::fromMSecsSinceEpoch(now).date().year() : static_cast<int>(*year + 2000);
  const QDateTime local(
      QDate(fullYear, static_cast<int>(*month), static_cast<int>(*day)),
      QTime(static_cast<int>(*hour), static_cast<int>(*minute), static_cast<int>(*seconds)));
  // Qt makes the value invalid for parts out of range, such as month 13, and the reading then
  // falls back to 365 days before now.
  if (!local.isValid()) return now - 31536000LL * 1000;
  return local.toMSecsSinceEpoch();
}
