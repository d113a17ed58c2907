/*
 * Builds a university page on a shared cubit twice and checks the loaded state as well as the
 * widgets made from it. The data checks read the cubit, while the last ones count the page's child
 * widgets after it was shown and the event loop ran once.
 */
#include "account_screens/university/university_module.h"
#include "shared_ui/components/cards/custom_banner_university.h"
#include "shared_ui/components/cards/custom_university_course_card.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(UniversityPage, ShowsTheBannerFourRecentAndThreeCourseCardsOnceHoweverOftenItStarts) {
  auto cubit = std::make_shared<UniversityCubit>();
  EXPECT_EQ(cubit->state().status, UniversityStatusEnum::loading);
  { UniversityPage first(cubit); }
  // This second page reuses the cubit of the page just destroyed, so a start that appended its
  // entries again would break the sizes below.
  UniversityPage page(cubit);
  page.resize(1100, 760);
  page.show();
  QCoreApplication::processEvents();
  const UniversityState& s = cubit->state();
  EXPECT_EQ(s.status, UniversityStatusEnum::initial);
  ASSERT_TRUE(s.banner);
  EXPECT_EQ(s.banner->finishVideo - s.banner->startVideo, 5);
  ASSERT_EQ(s.recentlyAdded.size(), 4u);
  ASSERT_EQ(s.courses.size(), 3u);
  EXPECT_EQ(s.recentlyAdded[0].startVideo - s.recentlyAdded[0].finishVideo, 8);
  EXPECT_EQ(s.courses[2].startVideo - s.courses[2].finishVideo, 7);
  EXPECT_EQ(s.courses[0].numVideos, 16);
  EXPECT_EQ(s.courses[0].deviceType, DeviceTypeEnum::fendra);
  EXPECT_EQ(page.findChildren<CustomBannerUniversity*>().size(), 1);
  // Seven cards are the 4 recent entries plus the 3 courses.
  EXPECT_EQ(page.findChildren<CustomUniversityCourseCard*>().size(), 7);
  const QString shots = qEnvironmentVariable("QUORVEL_SHOT_DIR");
  // The result of the save is ignored, so a failed write does not fail the test.
  if (!shots.isEmpty()) page.grab().save(shots + "/university_main.png");
}

}  // namespace
