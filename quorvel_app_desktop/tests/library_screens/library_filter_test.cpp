/*
 * Checks the date arithmetic behind the library's filters and the defaults and titles of the
 * filter models. The presets are given their own "now", so the results do not depend on the day of
 * the run. A window is a start and an end, made from a preset, from a list of records or from two
 * chosen days, and contains() decides whether a creation stamp lies strictly between them. The
 * title checks go through the process-wide language setting.
 */
#include "i18n/locale_settings.h"
#include "library_screens/domain/library_date_windows.h"
#include "library_screens/domain/library_filter_models.h"

#include <gtest/gtest.h>

namespace {

// fullSpan() takes a list of these, so it asks no more of a record than its creation stamp.
struct Item {
  std::int64_t createdAt;
};

QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min, s));
}
std::int64_t ms(const QDateTime& v) { return v.toMSecsSinceEpoch(); }

TEST(LibraryDateWindows, PresetWindowsAtKnownDays) {
  struct Case {
    const char* what;
    FilterDateRangeEnum preset;
    QDateTime now;
    DateWindow expected;
  };
  // The week begins on Monday: Wednesday 15 May 2024 gives a week from the 13th, and Sunday the
  // 19th still belongs to it. This week and the last 7 or 30 days end at the midnight after today;
  // last month ends instead at 23:59:59 of its last day.
  const Case cases[] = {
      // Wednesday 15:00: from the Wednesday a week earlier to Thursday 00:00.
      {"last 7 days", FilterDateRangeEnum::last7Days, at(2024, 5, 15, 15), {at(2024, 5, 8), at(2024, 5, 16)}},
      {"last 30 days",
       FilterDateRangeEnum::last30Days,
       at(2024, 5, 15, 15),
       {at(2024, 4, 15), at(2024, 5, 16)}},
      {"last month in January",
       FilterDateRangeEnum::lastMonth,
       at(2024, 1, 10, 9),
       {at(2023, 12, 1), at(2023, 12, 31, 23, 59, 59)}},
      {"last month in March of a leap year",
       FilterDateRangeEnum::lastMonth,
       at(2024, 3, 31, 23, 59),
       {at(2024, 2, 1), at(2024, 2, 29, 23, 59, 59)}},
      {"this week on a Wednesday",
       FilterDateRangeEnum::thisWeek,
       at(2024, 5, 15, 15),
       {at(2024, 5, 13), at(2024, 5, 16)}},
      {"this week on a Monday",
       FilterDateRangeEnum::thisWeek,
       at(2024, 5, 13, 0, 1),
       {at(2024, 5, 13), at(2024, 5, 14)}},
      {"this week on a Sunday",
       FilterDateRangeEnum::thisWeek,
       at(2024, 5, 19, 22),
       {at(2024, 5, 13), at(2024, 5, 20)}},
      {"last week", FilterDateRangeEnum::lastWeek, at(2024, 5, 15, 15), {at(2024, 5, 6), at(2024, 5, 13)}},
      {"last week across a year",
       FilterDateRangeEnum::lastWeek,
       at(2025, 1, 1, 8),
       {at(2024, 12, 23), at(2024, 12, 30)}},
  };
  for (const auto& c : cases) {
    const auto window = library_dates::presetWindow(c.preset, c.now);
    // Stops here before an empty optional is dereferenced below.
    ASSERT_TRUE(window) << c.what;
    EXPECT_EQ(window->start, c.expected.start)
        << c.what << " start " << window->start.toString().toStdString();
    EXPECT_EQ(window->end, c.expected.end) << c.what << " end " << window->end.toString().toStdString();
  }
  EXPECT_FALSE(library_dates::presetWindow(FilterDateRangeEnum::none, at(2024, 5, 15)));
}

TEST(LibraryDateWindows, EdgesAreExcludedOnBothSides) {
  const auto window = *library_dates::presetWindow(FilterDateRangeEnum::last7Days, at(2024, 5, 15, 15));
  struct Case {
    QDateTime created;
    bool inside;
  };
  // The window runs from 8 May 00:00 to 16 May 00:00; one millisecond past the start is already
  // inside.
  const Case cases[] = {
      {at(2024, 5, 15, 23, 59), true},  // today late
      {at(2024, 5, 8, 8), true},        // the Wednesday a week earlier
      {at(2024, 5, 7, 23, 59), false},  // the Tuesday before
      {at(2024, 5, 8), false},          // exactly the start
      {at(2024, 5, 16), false},         // exactly the end
      {at(2024, 5, 8).addMSecs(1), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library_dates::contains(window, ms(c.created)), c.inside) << c.created.toString().toStdString();
  }
  // Stamps in seconds are normalised before the comparison.
  EXPECT_TRUE(library_dates::contains(window, ms(at(2024, 5, 10)) / 1000));
}

TEST(LibraryDateWindows, FullSpanOrdersTheListAndCoversWholeDays) {
  std::vector<Item> list = {{ms(at(2024, 5, 3, 18))}, {ms(at(2024, 5, 1, 7))}, {ms(at(2024, 5, 2, 12))}};
  // The second argument is the answer for an empty list; 2030 is far from these days, so it would
  // show if it were used here. The list itself is sorted in place, oldest first, which the checks
  // below read back.
  const auto span = library_dates::fullSpan(list, at(2030, 1, 1));
  EXPECT_EQ(span.start, at(2024, 5, 1));
  EXPECT_EQ(span.end, at(2024, 5, 3, 23, 59, 59));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].createdAt, ms(at(2024, 5, 1, 7)));
  EXPECT_EQ(list[2].createdAt, ms(at(2024, 5, 3, 18)));

  // A single day still gives a span with a length, from its midnight to its last second.
  std::vector<Item> oneDay = {{ms(at(2024, 5, 1, 7))}, {ms(at(2024, 5, 1, 22))}};
  const auto daySpan = library_dates::fullSpan(oneDay, at(2030, 1, 1));
  EXPECT_EQ(daySpan.start, at(2024, 5, 1));
  EXPECT_EQ(daySpan.end, at(2024, 5, 1, 23, 59, 59));

  std::vector<Item> empty;
  EXPECT_EQ(library_dates::fullSpan(empty, at(2030, 1, 1)), (DateWindow{at(2030, 1, 1), at(2030, 1, 1)}));

  // The end is moved to the last second of the chosen day, as a bare 15 May 00:00 would leave that
  // whole day out. The edge itself is excluded, so 23:59:58 is tried.
  const auto custom = library_dates::customWindow(at(2024, 5, 1), at(2024, 5, 15));
  EXPECT_EQ(custom.end, at(2024, 5, 15, 23, 59, 59));
  EXPECT_TRUE(library_dates::contains(custom, ms(at(2024, 5, 15, 23, 59, 58))));
}

TEST(LibraryFilterModel, DefaultsAndTitlesFollowTheLanguage) {
  const TestFilterSettingsModel tests;
  EXPECT_EQ(tests.start, 0.0);
  EXPECT_EQ(tests.end, 100.0);
  EXPECT_EQ(tests.dateRange, FilterDateRangeEnum::none);
  EXPECT_EQ(tests.order, (TestOrderModel{}));
  EXPECT_EQ(tests.order.orderByDuration, OrderByEnum::asc);
  const ReportFilterSettingsModel reports;
  EXPECT_TRUE(reports.companies.empty());
  EXPECT_EQ(reports.order.orderByCompany, OrderByEnum::asc);

  // The sixth preset is none.
  EXPECT_EQ(static_cast<int>(FilterDateRangeEnum::none), 5);
  // The language is shared by the whole process: it is set before the titles are read and put back
  // to English at the end for the tests that follow.
  LocaleSettings::instance().setLocale(AppLocale::en);
  EXPECT_EQ(FilterDateRangeEnum(FilterDateRangeEnum::none).title(), "None");
  EXPECT_EQ(TestSelectFilterDropdownEnum(TestSelectFilterDropdownEnum::deviceType).title(), "Device");
  EXPECT_EQ(ReportFilterFieldsEnum(ReportFilterFieldsEnum::company).title(), "Company");
  EXPECT_EQ(TestFilterFieldsEnum(TestFilterFieldsEnum::duration).title(), "Duration");
  LocaleSettings::instance().setLocale(AppLocale::br);
  // Asks just for another, non-empty text, so the translation can be reworded freely.
  EXPECT_NE(FilterDateRangeEnum(FilterDateRangeEnum::none).title(), "None");
  EXPECT_FALSE(FilterDateRangeEnum(FilterDateRangeEnum::none).title().isEmpty());
  LocaleSettings::instance().setLocale(AppLocale::en);
}

}  // namespace
