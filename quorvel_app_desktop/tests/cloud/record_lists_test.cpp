/*
 * Checks the lists of evaluators and analyzed companies that are stored as JSON under a key
 * prefixed with the user id. Each test builds a service over the fixture's stores, calls load(),
 * changes records, and then compares the service's memory, the stored text and the alerts shown.
 * Persistence is tested by loading a second service from the same stores. The alert sink is global
 * to the program, so the fixture's recorder receives the alerts of whichever service is running.
 */
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/services/analyzed_companies_service.h"
#include "cloud/services/evaluators_service.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/secret_store.h"
#include "platform/services/settings_store.h"

namespace {

// Registers itself as the one global sink for as long as it lives. Two of these must not overlap:
// the later one would take over the alerts, and the first to be destroyed would leave no sink at
// all.
class AlertRecorder : public NotificationSink {
 public:
  AlertRecorder() { NotificationController::setSink(this); }
  ~AlertRecorder() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel& response, const AppAlertModel&) override {
    alerts.push_back(response);
  }
  void snackBar(const ResponseStatusModel&, const AppAlertModel&) override {}
  // Counts failed statuses only, so alerts of successful changes do not disturb a test that
  // expects no failures.
  int failures() const {
    return static_cast<int>(
        std::count_if(alerts.begin(), alerts.end(), [](auto& r) { return r.isFailed(); }));
  }
  std::vector<ResponseStatusModel> alerts;
};

class RecordListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    prefs_ = std::make_unique<SharedPrefService>(
        std::make_unique<SettingsStore>(dir_.filePath("settings.json")),
        std::make_unique<SecretStore>("quorvel-test", dir_.filePath("secrets.json"),
                                      SecretStore::Backend::FileOnly));
    prefs_->setUserIdProvider([this] { return userId_; });
  }

  // Takes the full key with its user prefix, so a test can look at one user's text while another
  // user is current.
  std::optional<QString> stored(const QString& key) { return prefs_->store().getString(key); }

  QTemporaryDir dir_;
  QString userId_ = QStringLiteral("u1");
  std::unique_ptr<SharedPrefService> prefs_;
  AlertRecorder sink_;
};

// The defaults are long enough to pass validation, so a test shortens just the field it is about.
// Each call builds a record with an id of its own.
AnalyzedCompanyModel company(const QString& name, const QString& location = QStringLiteral("Campinas")) {
  return AnalyzedCompanyModel(name, QStringLiteral("a@b.co"), QStringLiteral("12345"), location);
}

TEST_F(RecordListsTest, FirstUseCreatesTheDefaultEvaluatorFromTheUserRecord) {
  EvaluatorsService service(*prefs_, [] {
    return std::pair{QStringLiteral("Ana Lima"), QStringLiteral("CREA-1")};
  });
  service.load();
  ASSERT_EQ(service.records().size(), 1u);
  // This reference points into the service's list, so the service must not be changed before the
  // last comparison with it below.
  const EvaluatorModel& e = service.records().front();
  EXPECT_EQ(e.name, "Ana Lima");
  EXPECT_EQ(e.register_, "CREA-1");
  EXPECT_EQ(e.id.size(), 6);
  EXPECT_EQ(sink_.failures(), 0);

  // Read back by a new service: the stored record, its id kept, no second default.
  EvaluatorsService again(*prefs_, [] {
    // A pair unlike the first one makes a wrongly created second default show up in the
    // comparison.
    return std::pair{QStringLiteral("Other"), QStringLiteral("Other")};
  });
  again.load();
  ASSERT_EQ(again.records().size(), 1u);
  EXPECT_EQ(again.records().front(), e);
  EXPECT_TRUE(stored("u1_evaluators")->contains("Ana Lima"));
}

TEST_F(RecordListsTest, UserWithShortRegisterGetsNoDefaultEvaluatorAndOneAlert) {
  EvaluatorsService service(*prefs_, [] { return std::pair{QStringLiteral("Ana Lima"), QString()}; });
  service.load();
  EXPECT_TRUE(service.records().empty());
  // The empty list is written as well: the key exists afterwards and holds an empty array.
  EXPECT_EQ(stored("u1_evaluators"), QStringLiteral("[]"));
  ASSERT_EQ(sink_.alerts.size(), 1u);
  EXPECT_TRUE(sink_.alerts.front().isFailed());
}

TEST_F(RecordListsTest, ListsOfTwoUsersAreKeptApartAndSurviveARoundTrip) {
  {
    // The scope ends this service before the account changes, so the later check for u1 can only
    // be met from the store.
    AnalyzedCompaniesService service(*prefs_);
    service.load();
    EXPECT_TRUE(service.records().empty());
    EXPECT_TRUE(service.create(company("Acme")).isSuccess());
    EXPECT_TRUE(service.create(company("Beta")).isSuccess());
    ASSERT_EQ(service.records().size(), 2u);
    EXPECT_EQ(service.records()[0].name, "Beta");  // new records go to the front
    EXPECT_EQ(service.records()[1].name, "Acme");
  }
  userId_ = QStringLiteral("u2");
  {
    AnalyzedCompaniesService service(*prefs_);
    service.load();
    EXPECT_TRUE(service.records().empty());
    EXPECT_TRUE(service.create(company("Gamma")).isSuccess());
  }
  userId_ = QStringLiteral("u1");
  AnalyzedCompaniesService service(*prefs_);
  service.load();
  ASSERT_EQ(service.records().size(), 2u);
  EXPECT_EQ(service.records()[0].name, "Beta");
  EXPECT_EQ(service.records()[0].location, "Campinas");
  EXPECT_FALSE(stored("u1_analyzedCompanies")->contains("Gamma"));
  EXPECT_TRUE(stored("u2_analyzedCompanies")->contains("Gamma"));
}

TEST_F(RecordListsTest, ShortFieldOrUnknownIdIsRefusedAndChangesNothing) {
  AnalyzedCompaniesService service(*prefs_);
  service.load();
  ASSERT_TRUE(service.create(company("Acme")).isSuccess());
  const auto before = stored("u1_analyzedCompanies");
  // Drops what the successful create may have shown, so that the count of two below covers just
  // the two refusals.
  sink_.alerts.clear();

  const ResponseStatusModel shortLocation = service.create(company("Beta", QStringLiteral("SP")));
  EXPECT_TRUE(shortLocation.isFailed());
  EXPECT_TRUE(shortLocation.hasCode(ZorpExceptionCodesEnum::exceptionDefault));
  EXPECT_TRUE(service.update(company("Unknown")).isFailed());  // a fresh random id
  EXPECT_EQ(sink_.failures(), 2);
  ASSERT_EQ(service.records().size(), 1u);
  EXPECT_EQ(service.records()[0].name, "Acme");
  EXPECT_EQ(stored("u1_analyzedCompanies"), before);
}

TEST_F(RecordListsTest, UpdateDeleteAndCancel) {
  EvaluatorsService service(*prefs_, [] {
    return std::pair{QStringLiteral("Ana Lima"), QStringLiteral("CREA-1")};
  });
  service.load();
  EvaluatorModel b(QStringLiteral("Bruno"), QStringLiteral("R-22"));
  // New records go to the front, so Bruno is at index 0 and the default evaluator made by load()
  // at index 1.
  ASSERT_TRUE(service.create(b).isSuccess());
  // The name changes but the id stays, and the id is what lets update() find the record.
  b.name = QStringLiteral("Bruno Reis");
  ASSERT_TRUE(service.update(b).isSuccess());
  EXPECT_EQ(service.records()[0].name, "Bruno Reis");

  // Cancelling an edit drops every incomplete row, also ones other than the cancelled one.
  EvaluatorModel draft(QStringLiteral("Cy"), QStringLiteral("R-33"));
  // Both drafts are incomplete, each in another field: "Cy" is too short a name, and "R" too short
  // a register.
  EvaluatorModel draft2(QStringLiteral("Dora"), QStringLiteral("R"));
  EvaluatorsService reloaded(*prefs_, {});
  // Written past the service, because create() refuses short fields. This replaces the stored
  // list, while the first service still holds Bruno and the default evaluator in memory.
  prefs_->saveList(nlohmann::ordered_json::array({draft.toJson(), b.toJson(), draft2.toJson()}),
                   EvaluatorsService::kKey);
  reloaded.load();
  ASSERT_EQ(reloaded.records().size(), 3u);
  // The second argument separates the two kinds of cancel: true for an edited row, false for a
  // newly added one.
  EXPECT_TRUE(reloaded.cancel(b, true, true).isSuccess());
  ASSERT_EQ(reloaded.records().size(), 1u);
  EXPECT_EQ(reloaded.records()[0], b);

  // Cancelling a new row drops that row by id; delete likewise.
  EXPECT_TRUE(reloaded.cancel(b, false, true).isSuccess());
  EXPECT_TRUE(reloaded.records().empty());
  // Works on the first service's own list of two, so the default evaluator remains.
  EXPECT_TRUE(service.delete_(b).isSuccess());
  ASSERT_EQ(service.records().size(), 1u);
  EXPECT_EQ(service.records()[0].name, "Ana Lima");
}

TEST_F(RecordListsTest, BadStoredListsAreHandled) {
  struct Case {
    const char* text;
    size_t companies;  // records read
  };
  // Here a bad item is passed over and reading goes on: in the last case the numeric id and the
  // bare text are skipped, and ABC123 still loads. Its missing email becomes empty text.
  const Case cases[] = {
      {"[{}]", 0},
      {"", 0},
      {"not json", 0},
      {"{\"a\":1}", 0},
      {"[{\"id\":7,\"name\":\"Bad\"},\"text\",{\"id\":\"ABC123\",\"name\":\"Good\"}]", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prefs_->store().setString("u1_analyzedCompanies", QString::fromUtf8(c.text));
    AnalyzedCompaniesService service(*prefs_);
    service.load();
    ASSERT_EQ(service.records().size(), c.companies);
    if (c.companies == 1) {
      EXPECT_EQ(service.records()[0].id, "ABC123");
      EXPECT_EQ(service.records()[0].email, "");
    }
  }
  // An empty stored evaluator list leads to the default evaluator.
  prefs_->store().setString("u1_evaluators", QStringLiteral("[{}]"));
  EvaluatorsService evaluators(*prefs_, [] {
    return std::pair{QStringLiteral("Ana Lima"), QStringLiteral("CREA-1")};
  });
  evaluators.load();
  EXPECT_EQ(evaluators.records().size(), 1u);
}

}  // namespace
