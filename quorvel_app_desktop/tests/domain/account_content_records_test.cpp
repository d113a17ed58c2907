/*
 * Checks how account, news, support and version records are read from JSON, filled with defaults
 * and written back. Documents are parsed, their fields inspected, and the text of toJson() is
 * compared in full, so key order and the form of unset fields are fixed too. Records that stamp
 * themselves take the time from DateTimeHelper, whose clock is shared, so a FixedClock must exist
 * before such a record is built. Failed reads come in two kinds: zorp::TypeError for a missing or
 * wrongly typed value, and zorp::ArgumentError for a value of the right type that is not
 * understood.
 */
#include <gtest/gtest.h>

#include "date_time_helper.h"
#include "domain/models/analyzed_company_model.h"
#include "domain/models/app_version_update_model.h"
#include "domain/models/banner_news_model.h"
#include "domain/models/delete_account_model.h"
#include "domain/models/evaluator_model.h"
#include "domain/models/news_model.h"
#include "domain/models/notification_model.h"
#include "domain/models/recent_activity_model.h"
#include "domain/models/support_request_model.h"
#include "domain/models/university_model.h"
#include "domain/models/user_model.h"
#include "domain/models/version_control_model.h"
#include "shared_ui/models/check_box_model.h"
#include "zorp_exception/errors.h"

using json_fields::Json;

namespace {
// Holds the clock still for one scope. The destructor installs an empty function, not the clock
// that was there before, so two of these must not be nested: the inner one would end the outer one
// as well.
class FixedClock {
 public:
  explicit FixedClock(std::int64_t ms) {
    // The clock counts in microseconds while the records hold milliseconds: 1700000000000 is
    // passed on as 1700000000000000 and appears in createdAt as 1700000000000 again.
    DateTimeHelper::setClock([ms] { return ms * 1000; });
  }
  ~FixedClock() { DateTimeHelper::setClock({}); }
};
}  // namespace

TEST(UserModelTest, ReadsAMinimalDocumentWithDefaults) {
  const UserModel user = UserModel::fromJson(Json::parse(R"({"id": "u1"})"));
  // Absent fields take two forms: name and email stay without a value, while phone and register_
  // become empty strings. Callers have to test them differently.
  EXPECT_EQ(user.id, QStringLiteral("u1"));
  EXPECT_FALSE(user.name.has_value());
  EXPECT_FALSE(user.email.has_value());
  EXPECT_TRUE(user.phone.isEmpty());
  EXPECT_TRUE(user.register_.isEmpty());
  EXPECT_EQ(user.company, CompanyModel{});
  // A document without permissions yields one entry, normal, and not an empty list.
  ASSERT_EQ(user.permissions.size(), 1u);
  EXPECT_EQ(user.permissions[0], AppPermissionsEnum::normal);
  EXPECT_EQ(user.status, UserStatusEnum::valid);

  // An explicit null counts as an absent company, and writing it back gives an object, so the null
  // does not survive a round trip.
  const UserModel nullCompany = UserModel::fromJson(Json::parse(R"({"id": "u1", "company": null})"));
  EXPECT_EQ(nullCompany.company, CompanyModel{});
  EXPECT_TRUE(nullCompany.toJson()["company"].is_object());
}

TEST(UserModelTest, RoundTripKeepsTheWrittenFieldsOnly) {
  UserModel user;
  user.id = QStringLiteral("u1");
  user.name = QStringLiteral("Ana");
  user.email = QStringLiteral("ana@example.com");
  user.phone = QStringLiteral("5511999990000");
  user.register_ = QStringLiteral("52998224725");
  user.company = {.name = QStringLiteral("ACME"),
                  .register_ = QStringLiteral("11222333000181"),
                  .address = QStringLiteral("Rua 1")};
  user.permissions = {AppPermissionsEnum::admin, AppPermissionsEnum::webManagement};
  user.status = UserStatusEnum::disabled;
  // Filled on purpose: the expected text below has no key for notifications or reports, and the
  // record read back has none, so saving a user this way does not carry them.
  user.notifications.push_back(NotificationModel{.id = QStringLiteral("n")});
  user.reports.emplace_back();

  const Json map = user.toJson();
  // The whole text is compared, which fixes the order of keys as well as their values. Company
  // fields that were not set are written as empty strings, not left out.
  EXPECT_EQ(
      map.dump(),
      R"({"id":"u1","name":"Ana","email":"ana@example.com","phone":"5511999990000","register":"52998224725",)"
      R"("company":{"name":"ACME","email":"","phone":"","register":"11222333000181","imageLogo":"","address":"Rua 1"},)"
      R"("permissions":["admin","webManagement"],"status":"disabled"})");
  const UserModel read = UserModel::fromJson(map);
  EXPECT_EQ(read.id, user.id);
  EXPECT_EQ(read.name, user.name);
  EXPECT_EQ(read.company, user.company);
  EXPECT_EQ(read.permissions, user.permissions);
  EXPECT_EQ(read.status, user.status);
  EXPECT_TRUE(read.notifications.empty());
  EXPECT_TRUE(read.reports.empty());
  EXPECT_TRUE(read.subscription.devices.empty());
}

// The first two documents have the right JSON type but an unknown name, which gives ArgumentError.
// The other three have the wrong type, such as a string for the permission list or a number for
// the phone, which gives TypeError.
TEST(UserModelTest, UnknownNamesAndWrongTypesFailTheRead) {
  EXPECT_THROW((void)UserModel::fromJson(Json::parse(R"({"status": "banned"})")), zorp::ArgumentError);
  EXPECT_THROW((void)UserModel::fromJson(Json::parse(R"({"permissions": ["root"]})")), zorp::ArgumentError);
  EXPECT_THROW((void)UserModel::fromJson(Json::parse(R"({"permissions": "admin"})")), zorp::TypeError);
  EXPECT_THROW((void)UserModel::fromJson(Json::parse(R"({"company": "ACME"})")), zorp::TypeError);
  EXPECT_THROW((void)UserModel::fromJson(Json::parse(R"({"phone": 11})")), zorp::TypeError);
}

TEST(AccountRecordsTest, NotificationsActivitiesEvaluatorsCompanies) {
  // Must come before the records below, since they take their creation time while being built or
  // read.
  const FixedClock clock(1700000000000);
  const NotificationModel n = NotificationModel::fromJson(Json::parse(R"({"title": "Hi"})"));
  EXPECT_EQ(n.createdAt, 1700000000000);
  EXPECT_EQ(n.status, NotificationsStatusEnum::unread);
  EXPECT_FALSE(n.url.has_value());
  // The missing url is written as null, whereas the other missing texts become empty strings.
  EXPECT_EQ(
      n.toJson().dump(),
      R"({"id":"","image":"","subtitle":"","title":"Hi","message":"","url":null,"createdAt":1700000000000,"status":"unread"})");
  EXPECT_EQ(NotificationModel::fromJson(n.toJson()), n);

  // With nullopt as its first argument the record takes its time from the clock.
  const RecentActivityModel a(std::nullopt, QStringLiteral("Exported"), RecentActivitiesTypeEnum::report);
  EXPECT_EQ(a.createdAt, 1700000000000);
  EXPECT_EQ(a.toJson().dump(),
            R"({"title":"Exported","subtitle":"","createdAt":1700000000000,"type":"report"})");
  // A missing type falls back to general and is not an error.
  EXPECT_EQ(RecentActivityModel::fromJson(Json::parse(R"({"createdAt": 5})")).type,
            RecentActivitiesTypeEnum::general);
  EXPECT_EQ(RecentActivityModel::fromJson(a.toJson()), a);

  const EvaluatorModel e(QStringLiteral("Ana"), QStringLiteral("CREA 1"));
  // The constructor makes a six-character id by itself, but reading does not: a document without
  // an id, or with a number as id, is refused.
  EXPECT_EQ(e.id.size(), 6);
  EXPECT_EQ(EvaluatorModel::fromJson(e.toJson()), e);
  EXPECT_THROW((void)EvaluatorModel::fromJson(Json::parse(R"({"name": "Ana"})")), zorp::TypeError);
  EXPECT_THROW((void)EvaluatorModel::fromJson(Json::parse(R"({"id": 7})")), zorp::TypeError);

  const AnalyzedCompanyModel first(QStringLiteral("A"));
  const AnalyzedCompanyModel second(QStringLiteral("B"));
  EXPECT_EQ(first.id.size(), 6);
  EXPECT_NE(first.id, second.id);
  // The id differs from run to run, so the expected text is put together around the one just
  // generated.
  EXPECT_EQ(first.toJson().dump(), "{\"id\":\"" + first.id.toStdString() +
                                       R"(","name":"A","email":"","register":"","location":""})");
  EXPECT_EQ(AnalyzedCompanyModel::fromJson(first.toJson()), first);
  EXPECT_THROW((void)AnalyzedCompanyModel::fromJson(Json::object()), zorp::TypeError);

  UserSubscriptionModel subscription;
  subscription.authorizations.push_back({.email = QStringLiteral("b@x.io"), .id = QStringLiteral("u2")});
  // The lists are written even when empty, and an authorization carries its email before its id.
  EXPECT_EQ(subscription.toJson().dump(),
            R"({"devices":[],"authorizations":[{"email":"b@x.io","id":"u2"}],"authorizationsGiven":[]})");
}

TEST(ContentRecordsTest, NewsAndBannersRequireTheirKeys) {
  // subtext and imageUrl are left out here because they are the optional keys; they read as empty
  // strings.
  const Json news = Json::parse(
      R"({"text": "New firmware", "url": "https://example.com/n", "status": "published", "createdAt": 1, "type": "device"})");
  const NewsModel read = NewsModel::fromJson(news);
  EXPECT_TRUE(read.subtext.isEmpty());
  EXPECT_TRUE(read.imageUrl.isEmpty());
  EXPECT_EQ(read.type, NewsTypeEnum::device);
  EXPECT_EQ(
      read.toJson().dump(),
      R"({"text":"New firmware","subtext":"","imageUrl":"","url":"https://example.com/n","status":"published","createdAt":1,"type":"device"})");
  EXPECT_EQ(NewsModel::fromJson(read.toJson()), read);
  for (const char* key : {"text", "url", "status", "createdAt", "type"}) {
    // A new copy for each key, so exactly one is missing at a time and the failure can be tied to
    // it.
    Json missing = news;
    missing.erase(key);
    EXPECT_THROW((void)NewsModel::fromJson(missing), zorp::TypeError) << key;
  }
  // The key is present but its value is unknown, so the error is ArgumentError and not the
  // TypeError of a missing key.
  Json badStatus = news;
  badStatus["status"] = "draft";
  EXPECT_THROW((void)NewsModel::fromJson(badStatus), zorp::ArgumentError);

  const Json banner = Json::parse(R"({"title": "T", "imageUrl": "i", "startedAt": 2, "createdAt": 3})");
  // The document holds all the keys the writer emits, so the output can be compared with the input
  // itself.
  EXPECT_EQ(BannerNewsModel::fromJson(banner).toJson(), banner);
  Json noStart = banner;
  noStart.erase("startedAt");
  EXPECT_THROW((void)BannerNewsModel::fromJson(noStart), zorp::TypeError);
}

TEST(ContentRecordsTest, RequestsAndCards) {
  const FixedClock clock(1700000000000);
  // Only type and message are given; the creation time comes from the clock and the status starts
  // as open.
  const SupportRequestModel request(
      {.type = SupportRequestTypeEnum::device, .message = QStringLiteral("Help")});
  EXPECT_EQ(
      request.toJson().dump(),
      R"({"id":"","name":"","userId":"","type":"device","title":"","company":"","email":"","message":"Help","createdAt":1700000000000,"status":"open"})");
  EXPECT_EQ(DeleteAccountModel{.reason = ReasonsToDeleteAccountEnum::dontNeed}.toJson().dump(),
            R"({"reason":"dontNeed","suggestion":""})");
  const UniversityModel card{
      .title = QStringLiteral("Intro"), .startVideo = 1, .finishVideo = 4, .url = QStringLiteral("u")};
  // numVideos stays null although the first and last video, 1 and 4, are known: the writer does
  // not work it out from them.
  EXPECT_EQ(
      card.toJson().dump(),
      R"({"title":"Intro","subtitle":"","deviceType":"kavel","startVideo":1,"finishVideo":4,"numVideos":null,"url":"u"})");
  EXPECT_FALSE(CheckBoxModel{.title = QStringLiteral("Kavel")}.isSelected);
  EXPECT_FALSE(SupportRequestTypeEnum(SupportRequestTypeEnum::others).title().isEmpty());
  EXPECT_NE(ReasonsToDeleteAccountEnum(ReasonsToDeleteAccountEnum::useless).title(),
            ReasonsToDeleteAccountEnum(ReasonsToDeleteAccountEnum::other).title());
}

TEST(VersionRecordsTest, ControlRecordAndApplicationEntries) {
  const VersionControlModel empty;
  EXPECT_EQ(empty.latestVersion.getVersion(), QStringLiteral("1.0.0"));
  EXPECT_TRUE(empty.versions.empty());

  // A number is read digit by digit, so 120 becomes 1.2.0. Writing always produces the object
  // form, so the short form is accepted on input only.
  const AppVersionUpdateModel entry = AppVersionUpdateModel::fromJson(Json::parse(
      R"({"version": 120, "descriptions": ["Faster"], "downloadUri": "https://example.com/setup.exe"})"));
  EXPECT_EQ(entry.version.getVersion(), QStringLiteral("1.2.0"));
  EXPECT_EQ(entry.descriptions, QStringList{QStringLiteral("Faster")});
  EXPECT_EQ(
      entry.toJson().dump(),
      R"({"version":{"major":1,"minor":2,"patch":0,"build":0,"buildAt":0},"descriptions":["Faster"],"downloadUri":"https://example.com/setup.exe"})");

  // Missing descriptions stay without a value, unlike an empty list, and a missing version reads
  // as 1.0.0. Only downloadUri is required.
  const AppVersionUpdateModel bare = AppVersionUpdateModel::fromJson(Json::parse(R"({"downloadUri": "u"})"));
  EXPECT_FALSE(bare.descriptions.has_value());
  EXPECT_EQ(bare.version.getVersion(), QStringLiteral("1.0.0"));
  EXPECT_THROW((void)AppVersionUpdateModel::fromJson(Json::parse(R"({"version": "2.0.0"})")),
               zorp::TypeError);
  // The text "1.2" is not a whole number, so it cannot be split into digits and the read fails
  // instead of using the default.
  EXPECT_THROW(
      (void)AppVersionUpdateModel::fromJson(Json::parse(R"({"downloadUri": "u", "version": "1.2"})")),
      zorp::ArgumentError);

  // The list holds shared pointers to the general version entry. Writing must go through the
  // entry's own type, or downloadUri would be lost.
  VersionControlModel control{.latestVersion = entry.version,
                              .versions = {std::make_shared<AppVersionUpdateModel>(entry)}};
  const Json written = control.toJson();
  EXPECT_EQ(written["latestVersion"]["minor"], 2);
  ASSERT_EQ(written["versions"].size(), 1u);
  EXPECT_EQ(written["versions"][0]["downloadUri"],
            "https://example.com/setup.exe");  // the entry's own writer
}
