/*
 * Brings time stamps into a fixed millisecond range and turns dates and durations into text. The
 * methods that take a time stamp pass it through assertTimestamp on the way to a QDateTime, and
 * the date texts then go through format, which translates the pattern for Qt. The only shared
 * state is the replaceable clock behind getTimestamp; setClock affects all later calls in the
 * process.
 */
#include "date_time_helper.h"

#include <QLocale>
#include <QTime>
#include <chrono>
#include <string>

namespace {

DateTimeHelper::Clock& clockSource() {
  // Created on first use, so it is ready even when called during static initialisation. It starts
  // empty, which getTimestamp takes as the system clock.
  static DateTimeHelper::Clock clock;
  return clock;
}

// Date-pattern letters to Qt's format letters. Those that mean the same in both pass unchanged.
QString toQtPattern(const QString& pattern) {
  QString out;
  out.reserve(pattern.size() + 8);
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  // Wraps text in single quotes, Qt's mark for verbatim text, and doubles any quote inside it.
  auto literal = [&out](const QString& text) {
    out += QLatin1Char('\'');
    out += QString(text).replace(QLatin1String("'"), QLatin1String("''"));
    out += QLatin1Char('\'');
  };
  while (i < n) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('\'')) {
      // Quoted literal text; '' is a quote.
      qsizetype j = i + 1;
      QString text;
      if (j < n && pattern[j] == QLatin1Char('\'')) {
        literal(QStringLiteral("'"));
        i = j + 1;
        continue;
      }
      // Without a closing quote this runs to the end and the rest counts as literal; i then passes
      // n and the outer loop stops.
      while (j < n) {
        if (pattern[j] == QLatin1Char('\'')) {
          if (j + 1 < n && pattern[j + 1] == QLatin1Char('\'')) {
            text += QLatin1Char('\'');
            j += 2;
            continue;
          }
          break;
        }
        text += pattern[j++];
      }
      literal(text);
      i = j + 1;
      continue;
    }
    // Separators and non-ASCII characters are copied as they are. The limit of 127 also lets the
    // cast to char below keep its value.
    if (!c.isLetter() || c.unicode() > 127) {
      out += c;
      ++i;
      continue;
    }
    qsizetype run = 1;
    while (i + run < n && pattern[i + run] == c) ++run;
    const char letter = static_cast<char>(c.unicode());
    switch (letter) {
      case 'y':
        // Only a run of exactly two gives the short year; "y" alone becomes "yyyy".
        out += run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        break;
      case 'M':
      case 'd':
      case 'H':
      case 'h':
      case 'm':
      case 's':
        // Months may run to four letters for their names. Days stop at two because "ddd" and
        // "dddd" are weekday names in Qt.
        out += QString(std::min<qsizetype>(run, letter == 'M' ? 4 : 2), c);
        break;
      case 'E':
        out += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
        break;
      case 'a':
        out += QStringLiteral("AP");
        break;
      case 'S':
        out += QStringLiteral("zzz");
        break;
      default:
        // Quoted so that Qt does not read the letter as a format of its own, as it would "t", its
        // time zone.
        literal(QString(run, c));
        break;
    }
    i += run;
  }
  return out;
}

// Only a single character is padded: 7 gives "07", while 100 stays "100".
QString pad2(std::int64_t value) {
  QString text = QString::number(value);
  if (text.size() < 2) text.prepend(QString(2 - text.size(), QLatin1Char('0')));
  return text;
}

}  // namespace

void DateTimeHelper::setClock(Clock microsSinceEpoch) { clockSource() = std::move(microsSinceEpoch); }

std::int64_t DateTimeHelper::getTimestamp() {
  const auto& clock = clockSource();
  if (clock) return clock() / 1000;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(now).count() / 1000;
}

std::int64_t DateTimeHelper::assertTimestamp(std::int64_t value) {
  if (value == 0) return 0;
  // The magnitude in unsigned arithmetic: the smallest 64-bit value has no positive counterpart.
  std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The product stays under 10^14, so it cannot overflow. A value equal to the limit is left
  // alone.
  if (magnitude < static_cast<std::uint64_t>(kSecondsLimit)) magnitude *= 1000;
  if (magnitude < static_cast<std::uint64_t>(kMaxTimestamp)) return static_cast<std::int64_t>(magnitude);
  // Digits are cut off, not converted as a unit: 1665014400000000 becomes 16650144000000. At most
  // 14 digits remain, so stoull cannot overflow.
  const std::string digits = std::to_string(magnitude).substr(0, 14);
  const std::uint64_t leading = std::stoull(digits);
  return static_cast<std::int64_t>(std::min<std::uint64_t>(leading, kMaxTimestamp));
}

QDateTime DateTimeHelper::getDateTimeFromTimestamp(std::int64_t timestamp, bool isUtc) {
  return QDateTime::fromMSecsSinceEpoch(assertTimestamp(timestamp), isUtc ? Qt::UTC : Qt::LocalTime);
}

QString DateTimeHelper::getDateAndTimeStringFromTimestamp(std::int64_t timestamp, const QString& format_,
                                                          bool isUtc, bool useDash) {
  // A copy, so the caller's pattern is untouched. The replacement comes before translation and
  // therefore reaches quoted text too.
  QString pattern = format_;
  if (useDash)
    pattern.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('-'));
  return format(getDateTimeFromTimestamp(timestamp, isUtc), pattern);
}

QString DateTimeHelper::getDateStringFromTimestamp(std::int64_t timestamp, bool isUtc) {
  return format(getDateTimeFromTimestamp(timestamp, isUtc), _dateFormat);
}

QString DateTimeHelper::getTimeStringFromTimestamp(std::int64_t timestamp, const QString& format_,
                                                   bool isUtc) {
  return format(getDateTimeFromTimestamp(timestamp, isUtc), format_);
}

QString DateTimeHelper::getDateStringFromDateTime(const QDateTime& value) {
  return format(value, _dateFormat);
}

QDateTime DateTimeHelper::getYMDFromDateTime(const QDateTime& value) {
  // Takes the date as the value's own time zone shows it, without converting first: 23:00 UTC on
  // 15 March gives local midnight of 15 March.
  return QDateTime(value.date(), QTime(0, 0), Qt::LocalTime);
}

QString DateTimeHelper::getStringHourFromDuration(std::int64_t microseconds) {
  const std::int64_t hours = microseconds / 3600000000;
  // Whole minutes of the full duration, from which the hours are then removed. For 3723 seconds: 1
  // hour, 62 total minutes, so 2 minutes and 3723 - 3720 = 3 seconds.
  const std::int64_t totalMinutes = microseconds / 60000000;
  const std::int64_t minutes = totalMinutes - 60 * hours;
  const std::int64_t seconds = microseconds / 1000000 - 60 * totalMinutes;
  return pad2(hours) + QLatin1Char(':') + pad2(minutes) + QLatin1Char(':') + pad2(seconds);
}

QString DateTimeHelper::format(const QDateTime& value, const QString& pattern) {
  // The C locale keeps month and weekday names in English whatever the system's language.
  return QLocale::c().toString(value, toQtPattern(pattern));
}
