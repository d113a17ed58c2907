/*
 * Checks the recent activity list, which is kept per user as JSON text in the settings store. The
 * fixture builds the service over stores in a temporary folder and a virtual clock, and records
 * the lists the service publishes. Tests either plant text under the user's key and call get(), or
 * add reports and read them back through a second service.
 */
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "cloud/services/user_recent_activities_service.h"
#include "i18n/translations.h"
#include "platform/services/secret_store.h"
#include "platform/services/settings_store.h"
#include "quorvel_async/virtual_scheduler.h"

namespace {

class RecentActivitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    prefs_ = std::make_unique<SharedPrefService>(
        std::make_unique<SettingsStore>(dir_.filePath("settings.json")),
        std::make_unique<SecretStore>("quorvel-test", dir_.filePath("secrets.json"),
                                      SecretStore::Backend::FileOnly));
    // The id is asked for again on later calls, so assigning userId_ is enough to switch accounts.
    prefs_->setUserIdProvider([this] { return userId_; });
    service_ = std::make_unique<UserRecentActivitiesService>(*prefs_, clock_);
    service_->listen([this](const std::vector<RecentActivityModel>& list) { published_.push_back(list); });
  }

  // Needs at least one published list, since back() on an empty vector is undefined; check the
  // size first.
  std::vector<std::int64_t> publishedTimes() const {
    std::vector<std::int64_t> times;
    for (const auto& a : published_.back()) times.push_back(a.createdAt);
    return times;
  }

  QTemporaryDir dir_;
  QString userId_ = QStringLiteral("u1");
  quorvel::VirtualScheduler clock_;
  std::unique_ptr<SharedPrefService> prefs_;
  std::unique_ptr<UserRecentActivitiesService> service_;
  std::vector<std::vector<RecentActivityModel>> published_;
};

TEST_F(RecentActivitiesTest, StoredListIsPublishedNewestFirst) {
  // Stored as 1000, 3000, 2000: merely reversing the list would give 2000, 3000, 1000, so only
  // ordering by time passes.
  prefs_->store().setString("u1_recentActivities",
                            R"([{"title":"a","createdAt":1000},{"title":"c","createdAt":3000},)"
                            R"({"title":"b","createdAt":2000,"type":"sent"}])");
  EXPECT_TRUE(service_->get().isSuccess());
  ASSERT_EQ(published_.size(), 1u);
  EXPECT_EQ(publishedTimes(), (std::vector<std::int64_t>{3000, 2000, 1000}));
  EXPECT_EQ(published_.back()[1].type, RecentActivitiesTypeEnum::sent);
}

TEST_F(RecentActivitiesTest, BadStoredData) {
  struct Case {
    const char* text;
    size_t loaded;
    bool success;
  };
  // An unreadable item ends the reading: the first case keeps the entry before the 7 and loses the
  // one after it. Empty text and text that is not JSON count as an empty list.
  const Case cases[] = {
      {R"([{"title":"a","createdAt":1000},7,{"title":"b","createdAt":2000}])", 1, false},
      {R"([{"title":"a","createdAt":1000,"type":"weird"}])", 0, false},
      {"", 0, true},
      {"not json", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prefs_->store().setString("u1_recentActivities", QString::fromUtf8(c.text));
    EXPECT_EQ(service_->get().isSuccess(), c.success);
    EXPECT_EQ(service_->activities().size(), c.loaded);
  }
  prefs_->store().remove("u1_recentActivities");
  EXPECT_TRUE(service_->get().isSuccess());
  EXPECT_TRUE(service_->activities().empty());
}

TEST_F(RecentActivitiesTest, AddReportIsStoredPerUser) {
  service_->get();
  service_->addReport(QStringLiteral("R1"));
  // Gives the two reports different times, so R2 comes first as the newer one.
  clock_.advanceBy(1000);
  service_->addReport(QStringLiteral("R2"));
  ASSERT_EQ(service_->activities().size(), 2u);
  EXPECT_EQ(service_->activities()[0].title, t().warnings.reports.addReport({.name = "R2"}));
  EXPECT_EQ(service_->activities()[0].type, RecentActivitiesTypeEnum::report);
  EXPECT_EQ(service_->activities()[0].createdAt, clock_.nowMs());

  userId_ = QStringLiteral("u2");
  EXPECT_TRUE(service_->get().isSuccess());
  EXPECT_TRUE(service_->activities().empty());

  userId_ = QStringLiteral("u1");
  // This service starts with nothing in memory, so what it lists came from the store.
  UserRecentActivitiesService again(*prefs_, clock_);
  again.get();
  ASSERT_EQ(again.activities().size(), 2u);
  EXPECT_EQ(again.activities()[1].title, t().warnings.reports.addReport({.name = "R1"}));
  EXPECT_TRUE(prefs_->store().getString("u1_recentActivities")->contains("\"type\":\"report\""));
}

}  // namespace
