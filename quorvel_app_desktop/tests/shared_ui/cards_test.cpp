/*
 * Checks the recent activities card against a fixed clock, so that ages and the seven-day window
 * come out the same on each run. Activities are built at distances from kNow; the card drops those
 * outside the window and shows a title and an age for each of the others. Expected ages come from
 * the translation table, so those checks do not depend on the active language.
 */
#include "date_time_helper.h"
#include "i18n/translations.h"
#include "shared_ui/components/cards/custom_user_activities_card.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kNow = 1'750'000'000'000;  // ms
constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kHour = 60 * kMin;
constexpr std::int64_t kDay = 24 * kHour;

class ActivitiesCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // kNow is in milliseconds while the hook returns microseconds, hence the factor of 1000.
    DateTimeHelper::setClock([] { return kNow * 1000; });
  }
  void TearDown() override { DateTimeHelper::setClock({}); }
  static RecentActivityModel at(std::int64_t createdAt, const QString& title = "activity") {
    return RecentActivityModel(createdAt, title, RecentActivitiesTypeEnum::report);
  }
};

TEST_F(ActivitiesCardTest, RelativeTimesRoundDown) {
  const auto& r = t().components.customRecentActivity;
  struct Case {
    std::int64_t ago;
    QString expected;
  };
  // The largest full unit counts and the rest is dropped: 90 minutes give 1 hour, 119 seconds 1
  // minute, 6 days and 23 hours 6 days. 30 seconds give 0 minutes, in the singular form.
  for (const Case& c :
       {Case{kDay, r.day({.count = 1})}, Case{kHour, r.hour({.count = 1})},
        Case{kMin, r.minute({.count = 1})}, Case{90 * kMin, r.hour({.count = 1})},
        Case{119'000, r.minute({.count = 1})}, Case{2 * kMin, r.minutes({.count = 2})},
        Case{30'000, r.minute({.count = 0})}, Case{6 * kDay + 23 * kHour, r.days({.count = 6})},
        Case{5 * kHour, r.hours({.count = 5})}}) {
    EXPECT_EQ(CustomUserActivitiesCard::relativeTime(kNow - c.ago), c.expected) << c.ago;
  }
  // Time stamps in seconds are read as such.
  EXPECT_EQ(CustomUserActivitiesCard::relativeTime((kNow - 3 * kHour) / 1000), r.hours({.count = 3}));
}

TEST_F(ActivitiesCardTest, KeepsTheSevenDaysBeforeNowInGivenOrder) {
  // Both ends of the window are open: exactly seven days ago and exactly now are left out, like
  // the future entry. One hour and 6 days 23 hours ago remain.
  const std::vector<RecentActivityModel> all = {at(kNow - kHour, "b"), at(kNow - 7 * kDay, "week"),
                                                at(kNow + kMin, "future"),
                                                at(kNow - 6 * kDay - 23 * kHour, "a"), at(kNow, "now")};
  CustomUserActivitiesCard card(all);
  ASSERT_EQ(card.shown().size(), 2U);
  EXPECT_EQ(card.shown()[0].title, "b");
  EXPECT_EQ(card.shown()[1].title, "a");
  const auto times = card.findChildren<QLabel*>("activityTime");
  ASSERT_EQ(times.size(), 2);
  EXPECT_EQ(times[1]->text(), t().components.customRecentActivity.days({.count = 6}));
  // Lines join the icons: none above the first, none below the last.
  EXPECT_EQ(card.findChildren<QWidget*>("activityLine").size(), 2);
  EXPECT_FALSE(card.findChild<QLabel*>("activitiesEmpty"));
}

TEST_F(ActivitiesCardTest, SingleActivityHasNoLineAndNoneInWindowShowsThePortugueseText) {
  CustomUserActivitiesCard one({at(kNow - kMin)});
  // Two entries have two pieces of line between them, one below the first icon and one above the
  // second; a single entry has no neighbour to join.
  EXPECT_EQ(one.findChildren<QWidget*>("activityLine").size(), 0);
  EXPECT_EQ(one.findChildren<QLabel*>("activityTitle").size(), 1);

  // The list is not empty, but its only entry is 8 days old, so the text appears because of the
  // filter.
  CustomUserActivitiesCard none({at(kNow - 8 * kDay)});
  ASSERT_TRUE(none.findChild<QLabel*>("activitiesEmpty"));
  EXPECT_EQ(none.findChild<QLabel*>("activitiesEmpty")->text(),
            QStringLiteral("Não há nenhuma atividade nos últimos 7 dias."));
}

}  // namespace
