/*
 * Checks the time stamp range, the date and duration texts and the replaceable clock. Expected
 * texts are fixed strings where UTC is requested; where local time is used, the expectation comes
 * from Qt or from the date's parts, so the tests do not depend on the machine's time zone. Only
 * the last test changes shared state, the clock, and it puts the system clock back before ending.
 */
#include "date_time_helper.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

// GoogleTest finds PrintTo through the namespace of its argument, so it must sit where QString
// does, including in Qt builds configured with a namespace. Failures then show readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

TEST(DateTimeHelperAssert, BringsEveryValueToMillisecondsInRange) {
  struct Case {
    std::int64_t value;
    std::int64_t expected;
  };
  // The rows go through each branch of assertTimestamp. -5 loses its sign and, being below the
  // seconds limit, becomes 5000. The two rows around 99999999999 show that the limit itself is
  // excluded from the multiplication, and the two around 21459168000000 that the cap is itself a
  // valid result.
  const Case cases[] = {
      {0, 0},
      {-5, 5000},
      {1, 1000},
      {1665014400, 1665014400000},
      {1665014400000, 1665014400000},
      {-1665014400000, 1665014400000},
      {99999999998, 21459168000000},  // seconds far in the future: capped
      {99999999999, 99999999999},     // not multiplied
      {21459167999999, 21459167999999},
      {21459168000000, 21459168000000},
      {1665014400000000, 16650144000000},   // microseconds: first 14 digits
      {99999999999999999, 21459168000000},  // 17 digits, leading 14 above the cap
      {std::numeric_limits<std::int64_t>::max(), 21459168000000},
      {std::numeric_limits<std::int64_t>::min(), 21459168000000},  // no overflow taking the magnitude
      {std::numeric_limits<std::int64_t>::min() + 1, 21459168000000},
      {123456789012345, 12345678901234},  // 15 digits, leading 14 below the cap
  };
  for (const auto& c : cases) EXPECT_EQ(DateTimeHelper::assertTimestamp(c.value), c.expected) << c.value;
}

TEST(DateTimeHelperText, FormatsThePatternsInUtcAndWithDashes) {
  const std::int64_t t = 1665014400000;  // 2022-10-06 00:00:00 UTC
  struct Case {
    QString text;
    QString expected;
  };
  // The texts are computed while the table is built and compared afterwards. The smallest 64-bit
  // value ends at the cap, hence the year 2650. In the last row the value is formatted in its own
  // UTC; converting it to local time could move 23:00 into the next day.
  const Case cases[] = {
      {DateTimeHelper::getDateAndTimeStringFromTimestamp(t, DateTimeHelper::_dateTimeFormat, true),
       "00:00 06/10/2022"},
      {DateTimeHelper::getDateAndTimeStringFromTimestamp(t, "HH:mm:ss dd/MM/yyyy", true, true),
       "00-00-00 06-10-2022"},
      {DateTimeHelper::getDateAndTimeStringFromTimestamp(t + 13 * 3600000 + 5 * 60000 + 9000,
                                                         "HH:mm:ss dd/MM/yyyy", true),
       "13:05:09 06/10/2022"},
      {DateTimeHelper::getDateAndTimeStringFromTimestamp(1665014400, DateTimeHelper::_dateTimeFormat, true),
       "00:00 06/10/2022"},  // seconds are normalised first
      {DateTimeHelper::getDateAndTimeStringFromTimestamp(t, "HH:mm - dd/MM/yyyy", true),
       "00:00 - 06/10/2022"},
      {DateTimeHelper::getDateAndTimeStringFromTimestamp(t, "yyyy-MM-dd'T'HH", true), "2022-10-06T00"},
      {DateTimeHelper::getDateStringFromTimestamp(t, true), "06/10/2022"},
      {DateTimeHelper::getTimeStringFromTimestamp(t + 3600000 * 23 + 59 * 60000, DateTimeHelper::_timeFormat,
                                                  true),
       "23:59"},
      {DateTimeHelper::getTimeStringFromTimestamp(t + 1000, "HH:mm:ss", true), "00:00:01"},
      {DateTimeHelper::getDateAndTimeStringFromTimestamp(std::numeric_limits<std::int64_t>::min(),
                                                         "HH:mm:ss dd/MM/yyyy", true),
       "00:00:00 06/01/2650"},
      {DateTimeHelper::getDateStringFromDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 0), Qt::UTC)),
       "31/12/1999"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Compares with Qt's own local conversion of the same instant, since a fixed text would hold in
// one time zone only. The timeSpec checks are needed because QDateTime equality compares instants,
// so a UTC value would also equal the local one.
TEST(DateTimeHelperText, LocalTimeIsTheDefault) {
  const std::int64_t t = 1665014400000;
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(t, Qt::LocalTime);
  EXPECT_EQ(DateTimeHelper::getDateTimeFromTimestamp(t), local);
  EXPECT_EQ(DateTimeHelper::getDateTimeFromTimestamp(t).timeSpec(), Qt::LocalTime);
  EXPECT_EQ(DateTimeHelper::getDateTimeFromTimestamp(t, true).timeSpec(), Qt::UTC);
  EXPECT_EQ(DateTimeHelper::getDateAndTimeStringFromTimestamp(t), local.toString("HH:mm dd/MM/yyyy"));
}

// Date and time are checked separately, so that a midnight of a neighbouring day would fail too.
TEST(DateTimeHelperDay, StartOfDayIsLocalMidnightOfTheSameCalendarDay) {
  const QDateTime value(QDate(2023, 3, 15), QTime(17, 42, 9, 123), Qt::LocalTime);
  const QDateTime start = DateTimeHelper::getYMDFromDateTime(value);
  EXPECT_EQ(start.date(), QDate(2023, 3, 15));
  EXPECT_EQ(start.time(), QTime(0, 0));
  EXPECT_EQ(start.timeSpec(), Qt::LocalTime);
}

// Fractions of a second are dropped, so 999999 extra microseconds change nothing. The largest
// value is 9223372036854 whole seconds: 2562047788 hours take 9223372036800 of them and leave 54
// seconds and no minutes.
TEST(DateTimeHelperDuration, HoursMinutesSecondsPaddedToTwoDigits) {
  struct Case {
    std::int64_t micros;
    QString expected;
  };
  const std::int64_t s = 1000000;
  const Case cases[] = {
      {0, "00:00:00"},
      {(3600 + 2 * 60 + 3) * s, "01:02:03"},
      {(3600 + 2 * 60 + 3) * s + 999999, "01:02:03"},  // towards zero
      {100 * 3600 * s, "100:00:00"},
      {59 * s, "00:00:59"},
      {std::numeric_limits<std::int64_t>::max(), "2562047788:00:54"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateTimeHelper::getStringHourFromDuration(c.micros), c.expected) << c.micros;
}

TEST(DateTimeHelperNow, ReadsTheSettableClockAndTheSystemClockNeverGoesBack) {
  // The 999 microseconds at the end show that the division cuts and does not round up: the result
  // ends in 123, not 124.
  DateTimeHelper::setClock([] { return std::int64_t{1700000000123999}; });
  EXPECT_EQ(DateTimeHelper::getTimestamp(), 1700000000123);
  // Needed beyond this test: the clock belongs to the whole process, and a fixed one would stay in
  // force for whatever runs later.
  DateTimeHelper::setClock({});
  const std::int64_t first = DateTimeHelper::getTimestamp();
  const std::int64_t second = DateTimeHelper::getTimestamp();
  // Equality is allowed because both reads can fall within the same millisecond.
  EXPECT_LE(first, second);
  // Proves that the fixed clock is gone, provided the machine's own clock is later than November
  // 2023.
  EXPECT_GT(first, 1700000000000);
}
