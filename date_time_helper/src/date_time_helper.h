#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

// Time stamps (milliseconds since 1970-01-01 UTC) brought into range, and the date and time texts of
// the program. Durations are microseconds. Patterns use the date-pattern letters yyyy, MM, dd, HH, mm,
// ss (also h, a, E, S); other letters are taken literally.
class DateTimeHelper {
 public:
  DateTimeHelper() = delete;

  static inline const QString _dateTimeFormat = QStringLiteral("HH:mm dd/MM/yyyy");
  static inline const QString _dateFormat = QStringLiteral("dd/MM/yyyy");
  static inline const QString _timeFormat = QStringLiteral("HH:mm");

  // A positive value below this is taken as seconds.
  static constexpr std::int64_t kSecondsLimit = 99999999999;
  // The largest time stamp: 2650-01-06 00:00:00 UTC.
  static constexpr std::int64_t kMaxTimestamp = 21459168000000;

  // Where "now" comes from: microseconds since the epoch. The program points it at its scheduler, tests
  // at virtual time; an empty function restores the system clock.
  using Clock = std::function<std::int64_t()>;
  static void setClock(Clock microsSinceEpoch);

  // Now in milliseconds (the clock's microseconds / 1000, towards zero).
  static std::int64_t getTimestamp();

  // Seconds to milliseconds, magnitude of negatives, at most 14 leading digits, never above
  // kMaxTimestamp.
  static std::int64_t assertTimestamp(std::int64_t value);

  static QDateTime getDateTimeFromTimestamp(std::int64_t timestamp, bool isUtc = false);

  // `useDash` turns every "/" and ":" of the pattern into "-" (for file names).
  static QString getDateAndTimeStringFromTimestamp(std::int64_t timestamp,
                                                   const QString& format = _dateTimeFormat,
                                                   bool isUtc = false, bool useDash = false);
  static QString getDateStringFromTimestamp(std::int64_t timestamp, bool isUtc = false);
  static QString getTimeStringFromTimestamp(std::int64_t timestamp, const QString& format = _timeFormat,
                                            bool isUtc = false);
  static QString getDateStringFromDateTime(const QDateTime& value);

  // Local midnight that begins the calendar day of `value`.
  static QDateTime getYMDFromDateTime(const QDateTime& value);

  // "HH:MM:SS" of a duration in microseconds; hours are not limited to two digits.
  static QString getStringHourFromDuration(std::int64_t microseconds);

  // Formats with a date pattern (see above), in the value's own time zone.
  static QString format(const QDateTime& value, const QString& pattern);
};
