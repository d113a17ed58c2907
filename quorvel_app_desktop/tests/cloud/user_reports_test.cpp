#include "held_host.h"
#include "local_cloud_fixture.h"

#include "cloud/document_value_codec.h"
#include "cloud/firebase_helper.h"
#include "cloud/services/user_recent_activities_service.h"
#include "cloud/services/user_reports_service.h"
#include "domain/models/json_fields.h"
#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/secret_store.h"
#include "platform/services/settings_store.h"
#include "quorvel_async/virtual_scheduler.h"
#include "zorp_exception/core/zorp_exception_helper.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <utility>

namespace quorvel::cloud::test {
namespace {

// A report type of one instrument family, as the report screens register theirs.
struct FullTestReport : ReportModel {
  using ReportModel::ReportModel;
  QString notes;
  int extraFields = 0;

  Json toJson() const {
    Json map = ReportModel::toJson();
    map["others"] = {{"notes", notes.toStdString()}};
    for (int i = 0; i < extraFields; ++i) map["others"]["value" + std::to_string(i)] = i;
    return map;
  }
  static FullTestReport fromJson(const Json& map) {
    FullTestReport r(ReportModel::argsFromJson(map));
    r.takeIdentityFromJson(map);
    const Json* others = json_fields::readMap(map, "others");
    if (!others) throw zorp::TypeError("no others section");
    r.notes = json_fields::requireString(*others, "notes");
    return r;
  }
};

class ReportAlertSink : public NotificationSink {
 public:
  void alert(const ResponseStatusModel& response, const AppAlertModel&) override {
    alerts.push_back(response);
  }
  void snackBar(const ResponseStatusModel&, const AppAlertModel&) override {}
  std::vector<ResponseStatusModel> alerts;
};

class UserReportsTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    NotificationController::setSink(&sink_);
    signUp(main_, QStringLiteral("ana@example.com"));
    uid_ = main_.identity->currentUser()->uid;
    ASSERT_TRUE(prefsDir_.isValid());
    prefs_ = std::make_unique<SharedPrefService>(
        std::make_unique<SettingsStore>(prefsDir_.filePath("settings.json")),
        std::make_unique<SecretStore>("quorvel-test", prefsDir_.filePath("secrets.json"),
                                      SecretStore::Backend::FileOnly));
    prefs_->setUserIdProvider([this] { return uid_; });
    activities_ = std::make_unique<UserRecentActivitiesService>(*prefs_, clock_);
  }
  void TearDown() override {
    NotificationController::setSink(nullptr);
    LocalCloudTest::TearDown();
  }

  // A service as a program run signed in on the given clients makes it.
  std::unique_ptr<UserReportsService> makeService(Clients& c) {
    auto s = std::make_unique<UserReportsService>(documentAccessOf(
        [&c]() -> DocumentClient& { return *c.documents; },
        [&c] { return c.identity->currentUser() ? c.identity->currentUser()->uid : QString(); }));
    s->registerFullReport<FullTestReport>(DeviceTypeEnum::kavel);
    s->setRecentActivities(activities_.get());
    return s;
  }
  std::unique_ptr<UserReportsService> makeService() { return makeService(main_); }

  Json stored(const QString& collection, const QString& id) {
    return DocumentValueCodec::decodeFields(
        testCall("GET", QStringLiteral("/local/documents/%1/%2").arg(collection, id))["fields"]);
  }
  // The first list, as earlier versions of the program keep and read it.
  Json storedEntries() { return stored(QStringLiteral("user_reports"), uid_)["reports"]; }
  Json storedEntry(const QString& id) { return stored(QStringLiteral("user_report_entries"), id); }
  bool exists(const QString& collection, const QString& id) {
    const QUrl url(baseUrl() + QStringLiteral("/local/documents/%1/%2").arg(collection, id));
    return await(http_.send("GET", url, {}, {})).status == 200;
  }

  static std::vector<QString> names(const UserReportList& list) {
    std::vector<QString> out;
    for (const auto& e : list) out.push_back(e.report->name);
    return out;
  }
  static FullTestReport report(const char* name, DeviceTypeEnum type = DeviceTypeEnum::kavel) {
    FullTestReport r({.name = QLatin1String(name), .deviceType = type});
    r.notes = QStringLiteral("notes of ") + QLatin1String(name);
    return r;
  }

  ReportAlertSink sink_;
  QString uid_;
  QTemporaryDir prefsDir_;
  VirtualScheduler clock_;
  std::unique_ptr<SharedPrefService> prefs_;
  std::unique_ptr<UserRecentActivitiesService> activities_;
};

TEST_F(UserReportsTest, ListReadDropsDeletedEntriesAndSkipsUnreadableOnes) {
  ReportModel kept({.name = QStringLiteral("kept")});
  ReportModel gone({.name = QStringLiteral("gone"), .status = ReportStatusEnum::deleted});
  Json noId = kept.toJson();
  noId.erase("id");
  seed(QStringLiteral("user_reports"), uid_,
       {{"reports", Json::array({kept.toJson(), gone.toJson(), 7, noId})}});
  auto service = makeService();
  const std::shared_ptr<UserReportList> list = service->reports();
  std::vector<std::shared_ptr<UserReportList>> events;
  auto sub =
      service->reportsStream().listen([&](const std::shared_ptr<UserReportList>& l) { events.push_back(l); });

  EXPECT_TRUE(await(service->getAll()).isSuccess());
  EXPECT_EQ(names(*list), std::vector<QString>{"kept"});
  EXPECT_EQ(*list->front().report, kept);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], list);  // the one list object
  EXPECT_TRUE(sink_.alerts.empty());

  // A failed read keeps the list and shows nothing.
  seed(QStringLiteral("user_reports"), uid_, {{"reports", "not a list"}});
  EXPECT_TRUE(await(service->getAll()).isFailed());
  EXPECT_EQ(names(*list), std::vector<QString>{"kept"});
  EXPECT_TRUE(sink_.alerts.empty());
}

TEST_F(UserReportsTest, CreatedReportIsListedAtOnceAndAfterARestart) {
  auto service = makeService();
  int events = 0;
  auto sub = service->reportsStream().listen([&](const auto&) { ++events; });
  FullTestReport first = report("first");
  EXPECT_TRUE(await(service->createReport(first)).isSuccess());
  EXPECT_EQ(first.userId, uid_);  // stamped into the caller's report
  EXPECT_EQ(names(*service->reports()), std::vector<QString>{"first"});
  ASSERT_NE(service->reports()->front().as<FullTestReport>(), nullptr);
  EXPECT_EQ(service->reports()->front().as<FullTestReport>()->notes, QStringLiteral("notes of first"));
  EXPECT_EQ(events, 0);
  EXPECT_EQ(activities_->activities().size(), 1u);
  ASSERT_EQ(sink_.alerts.size(), 1u);
  EXPECT_TRUE(sink_.alerts[0].isSuccess());
  EXPECT_EQ(unordered(stored(QStringLiteral("reports"), first.id)), unordered(first.toJson()));

  FullTestReport second = report("second");
  EXPECT_TRUE(await(service->createReport(second)).isSuccess());
  EXPECT_EQ(names(*service->reports()), (std::vector<QString>{"first", "second"}));

  // Saving a listed report again updates its document and its list entry, in place and published;
  // no second entry and no new activity.
  first.name = QStringLiteral("first, edited");
  first.notes = QStringLiteral("notes, edited");
  EXPECT_TRUE(await(service->createReport(first)).isSuccess());
  EXPECT_EQ(names(*service->reports()), (std::vector<QString>{"first, edited", "second"}));
  ASSERT_NE(service->reports()->front().as<FullTestReport>(), nullptr);
  EXPECT_EQ(service->reports()->front().as<FullTestReport>()->notes, QStringLiteral("notes, edited"));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(activities_->activities().size(), 2u);
  EXPECT_EQ(stored(QStringLiteral("reports"), first.id)["name"], "first, edited");

  // A restart reads the user's cloud list: both reports, one entry each, as summaries, in the order
  // they were made.
  service.reset();
  auto restarted = makeService();
  EXPECT_TRUE(await(restarted->getAll()).isSuccess());
  EXPECT_EQ(names(*restarted->reports()), (std::vector<QString>{"first, edited", "second"}));
  EXPECT_EQ(unordered(storedEntry(first.id)), unordered(static_cast<const ReportModel&>(first).toJson()));
  EXPECT_EQ(restarted->reports()->front().as<FullTestReport>(), nullptr);
  // The first list of earlier versions is not written: it would soon pass the database's bounds.
  EXPECT_FALSE(exists(QStringLiteral("user_reports"), uid_));
}

// The next account on the same program has a list of its own, and a failed read of it would keep
// whatever the list held: the sign-out has to empty it.
TEST_F(UserReportsTest, SignOutEmptiesTheListForTheNextAccount) {
  auto service = makeService();
  FullTestReport first = report("first");
  EXPECT_TRUE(await(service->createReport(first)).isSuccess());
  std::vector<std::size_t> published;
  auto sub = service->reportsStream().listen(
      [&](const std::shared_ptr<UserReportList>& l) { published.push_back(l->size()); });

  service->clear();
  EXPECT_TRUE(service->reports()->empty());
  EXPECT_EQ(published, std::vector<std::size_t>{0});
  signUp(main_, QStringLiteral("caio@example.com"));
  EXPECT_TRUE(await(service->getAll()).isSuccess());
  EXPECT_TRUE(service->reports()->empty());
}

// A report is saved only when it is listed too, and a save that fails says that the report was not
// saved and why, never only that something unexpected happened: a bound of the database that the report
// would pass (refused before anything is sent), the database's own refusal, a service out of reach.
// After a restart the report is neither listed nor stored; a report listed before stays as it was.
TEST_F(UserReportsTest, AFailedSaveStoresNothingAndSaysWhy) {
  auto service = makeService();
  FullTestReport kept = report("kept");
  ASSERT_TRUE(await(service->createReport(kept)).isSuccess());
  const Json keptStored = stored(QStringLiteral("reports"), kept.id);
  const auto& texts = t().warnings.zorpException;
  const QString commit =
      QStringLiteral("/v1beta1/projects/test-project/databases/(default)/documents:commit");
  struct Case {
    const char* name;
    QString notes;  // of the report
    int fields;     // further fields of the report
    int faultStatus;
    const char* faultGrpc;
    QString reason;
  };
  for (const Case& c : {
           Case{"more than 1 MiB", QString(1024 * 1024, QLatin1Char('x')), 0, 0, "", texts.documentTooLarge},
           Case{"more than 20,000 fields", {}, 20'000, 0, "", texts.documentTooManyFields},
           Case{"the database's refusal",
                {},
                0,
                500,
                "INTERNAL",
                texts.cloudRefused({.detail = QStringLiteral("injected fault")})},
           Case{"the service out of reach", {}, 0, 503, "UNAVAILABLE", texts.serviceUnavailable},
       }) {
    SCOPED_TRACE(c.name);
    sink_.alerts.clear();
    if (c.faultStatus) injectFault(commit, c.faultStatus, QString::fromLatin1(c.faultGrpc));
    FullTestReport lost = report("lost");
    if (!c.notes.isEmpty()) lost.notes = c.notes;
    lost.extraFields = c.fields;
    const ResponseStatusModel result = await(service->createReport(lost));
    EXPECT_TRUE(result.isFailed()) << "the save is reported a success";
    ASSERT_EQ(sink_.alerts.size(), 1u);
    EXPECT_TRUE(sink_.alerts[0].isFailed());
    EXPECT_EQ(ZorpExceptionHelper::getMessage(sink_.alerts[0]), texts.reportNotSaved({.reason = c.reason}));
    EXPECT_EQ(names(*service->reports()), std::vector<QString>{"kept"});

    auto restarted = makeService();
    EXPECT_TRUE(await(restarted->getAll()).isSuccess());
    EXPECT_EQ(names(*restarted->reports()), std::vector<QString>{"kept"});
    EXPECT_FALSE(exists(QStringLiteral("reports"), lost.id)) << "the report is stored without its entry";
    EXPECT_FALSE(exists(QStringLiteral("user_report_entries"), lost.id));
  }
  EXPECT_EQ(stored(QStringLiteral("reports"), kept.id), keptStored);

  // A deletion whose commit fails keeps the report and its entry, both unmarked.
  injectFault(commit, 503, "UNAVAILABLE");
  EXPECT_TRUE(await(service->deleteReport(kept.id)).isFailed());
  EXPECT_EQ(names(*service->reports()), std::vector<QString>{"kept"});
  EXPECT_EQ(stored(QStringLiteral("reports"), kept.id), keptStored);
  EXPECT_NE(storedEntry(kept.id)["status"], "deleted");
}

// A save or a delete still waiting for the database when the user signs out, and the next account signs
// in, resumes on the retired client of the first account: it fails with the ended sign-in's error and
// sends nothing more, so the report never lands in the next account's list.
TEST_F(UserReportsTest, ASaveOrDeleteInFlightAtSignOutFailsAndWritesNothingForTheNextAccount) {
  struct Case {
    const char* name;
    bool deleting;
    bool nextAccount;  // else the reply comes between the sign-out and its hand-over
    const char* first;
    const char* next;
  };
  for (const Case& c : {Case{"save", false, true, "eli@example.com", "gil@example.com"},
                        Case{"delete", true, true, "dora@example.com", "fred@example.com"},
                        Case{"save, signed out only", false, false, "hana@example.com", ""}}) {
    SCOPED_TRACE(c.name);
    const bool deleting = c.deleting;
    HeldHost documents;
    CloudSettings settings = settings_;
    settings.firestoreHost = documents.url();
    MemorySessionStore sessions;
    CloudServices cloud(
        settings, sessions, [](const QUrl&) { return true; }, scheduler_, http_);
    CloudServices::setInstance(&cloud);
    await(cloud.identity().signUp(QString::fromUtf8(c.first), QString::fromUtf8("secret1")));
    cloud.recreateDocuments();  // the hand-over of the new sign-in
    UserReportsService service(cloudDocumentAccess());
    service.registerFullReport<FullTestReport>(DeviceTypeEnum::kavel);

    FullTestReport r = report("in flight");
    std::optional<ResponseStatusModel> outcome;
    const auto run = [](UserReportsService& s, FullTestReport& saved, bool isDelete,
                        std::optional<ResponseStatusModel>& out) -> QCoro::Task<void> {
      if (isDelete) {
        out = co_await s.deleteReport(saved.id);
      } else {
        out = co_await s.createReport(saved);
      }
    };
    auto call = run(service, r, deleting, outcome);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !documents.requestLines().empty(); }, 10000));

    // The sign-out as the program makes it: the identity first, then the hand-over with nobody and the next
    // account's sign-in and hand-over (or the reply comes in between).
    cloud.identity().signOut();
    if (c.nextAccount) {
      cloud.recreateDocuments();
      await(cloud.identity().signUp(QString::fromUtf8(c.next), QString::fromUtf8("secret1")));
      cloud.recreateDocuments();
    }

    documents.answerAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_TRUE(outcome->hasCode(ZorpExceptionCodesEnum::grpcCancelled)) << outcome->codeText().toStdString();
    EXPECT_EQ(documents.requestLines().size(), 1u) << documents.requestLines().join(" | ").toStdString();
    EXPECT_TRUE(service.reports()->empty());
    CloudServices::setInstance(nullptr);
  }
}

TEST_F(UserReportsTest, FullReadReplacesTheSummaryAndOtherFamiliesAreLeftOut) {
  FullTestReport kavel = report("kavel");
  FullTestReport other = report("other", DeviceTypeEnum::fendra);
  {
    auto writer = makeService();
    ASSERT_TRUE(await(writer->createReport(kavel)).isSuccess());
    ASSERT_TRUE(await(writer->createReport(other)).isSuccess());
  }
  sink_.alerts.clear();
  auto service = makeService();
  ASSERT_TRUE(await(service->getAll()).isSuccess());
  ASSERT_EQ(service->reports()->size(), 2u);
  int events = 0;
  auto sub = service->reportsStream().listen([&](const auto&) { ++events; });

  EXPECT_TRUE(await(service->getReport(kavel.id)).isSuccess());
  EXPECT_EQ(events, 1);
  ASSERT_EQ(service->reports()->size(), 2u);
  std::shared_ptr<FullTestReport> full;
  for (const auto& e : *service->reports()) {
    if (e.report->id == kavel.id) full = e.as<FullTestReport>();
  }
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->notes, QStringLiteral("notes of kavel"));

  // No full report type for that family: the read is a success, the list is not touched.
  EXPECT_TRUE(await(service->getReport(other.id)).isSuccess());
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(sink_.alerts.empty());

  const auto missing = await(service->getReport(QStringLiteral("no-such-report")));
  EXPECT_TRUE(missing.hasCode(ZorpExceptionCodesEnum::grpcNotFound)) << missing.codeText().toStdString();
  ASSERT_EQ(sink_.alerts.size(), 1u);
  EXPECT_EQ(service->reports()->size(), 2u);
}

TEST_F(UserReportsTest, DeletedReportKeepsItsDocumentAndLeavesEveryList) {
  auto service = makeService();
  FullTestReport gone = report("gone");
  FullTestReport kept = report("kept");
  ASSERT_TRUE(await(service->createReport(gone)).isSuccess());
  ASSERT_TRUE(await(service->createReport(kept)).isSuccess());
  sink_.alerts.clear();

  EXPECT_TRUE(await(service->deleteReport(gone.id)).isSuccess());
  ASSERT_EQ(sink_.alerts.size(), 1u);
  EXPECT_EQ(names(*service->reports()), std::vector<QString>{"kept"});
  Json expected = gone.toJson();
  expected["status"] = "deleted";
  EXPECT_EQ(unordered(stored(QStringLiteral("reports"), gone.id)), unordered(expected));
  EXPECT_EQ(storedEntry(gone.id)["status"], "deleted");
  EXPECT_EQ(storedEntry(kept.id)["status"], "created");

  auto restarted = makeService();
  ASSERT_TRUE(await(restarted->getAll()).isSuccess());
  EXPECT_EQ(names(*restarted->reports()), std::vector<QString>{"kept"});

  // Another account's report cannot be deleted; the failure is shown and the list unchanged.
  auto bob = makeClients();
  signUp(bob, QStringLiteral("bob@example.com"));
  auto bobs = makeService(bob);
  sink_.alerts.clear();
  EXPECT_TRUE(await(bobs->deleteReport(kept.id)).isFailed());
  ASSERT_EQ(sink_.alerts.size(), 1u);
  EXPECT_TRUE(sink_.alerts[0].isFailed());
  EXPECT_EQ(stored(QStringLiteral("reports"), kept.id)["status"], "created");
}

TEST_F(UserReportsTest, TwoProgramsOnOneAccountKeepEachOthersReports) {
  auto other = makeClients();
  await(other.identity->signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1")));
  auto here = makeService();
  auto there = makeService(other);
  FullTestReport old = report("old");
  ASSERT_TRUE(await(here->createReport(old)).isSuccess());
  ASSERT_TRUE(await(there->getAll()).isSuccess());

  // Both programs write at the same time: one creates two reports, the other deletes one and creates one.
  FullTestReport a = report("a");
  FullTestReport b = report("b");
  FullTestReport c = report("c");
  int done = 0;
  const auto run = [&](QCoro::Task<ResponseStatusModel> t) -> QCoro::Task<void> {
    EXPECT_TRUE((co_await std::move(t)).isSuccess());
    ++done;
  };
  auto t1 = run(here->createReport(a));
  auto t2 = run(there->deleteReport(old.id));
  auto t3 = run(there->createReport(c));
  auto t4 = run(here->createReport(b));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done == 4; }, 10000));

  auto restarted = makeService();
  ASSERT_TRUE(await(restarted->getAll()).isSuccess());
  auto listed = names(*restarted->reports());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<QString>{"a", "b", "c"}));
  EXPECT_EQ(storedEntry(old.id)["status"], "deleted");  // the deleted one stays, marked
}

}  // namespace
}  // namespace quorvel::cloud::test
