/*
 * Backs the account pages with an in-memory account: a table of lambdas over public fields stands
 * in for the services, and a recorder catches the alerts. A cloud call goes through one coroutine
 * that logs a line, sleeps in virtual time and then takes the next queued result, so a test picks
 * the outcome by filling the queue and moving the clock. The lambdas hold the fake's address, so
 * it must stay in place and outlive any cubit that uses them. Tests then read the log and the
 * captured arguments.
 */
#pragma once

#include "account_screens/account/account_cubit.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/secret_store.h"
#include "platform/services/settings_store.h"
#include "platform/services/shared_pref_service.h"
#include "quorvel_async/virtual_scheduler.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace account_test {

// Plugs itself in as the notification sink for its whole life. Its destructor sets the sink to
// null instead of restoring an earlier one, so the lifetimes of two recorders must not overlap.
class AlertRecorder : public NotificationSink {
 public:
  AlertRecorder() { NotificationController::setSink(this); }
  ~AlertRecorder() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel& response, const AppAlertModel&) override {
    alerts.push_back(response);
  }
  void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override {
    snackBars.push_back(response);
  }
  std::vector<ResponseStatusModel> alerts;
  std::vector<ResponseStatusModel> snackBars;
};

// The account's services in memory: each cloud call takes `latencyMs` of virtual time and answers
// with the queued result (success when none is queued).
struct FakeAccount {
  FakeAccount() {
    user.id = QStringLiteral("uid-ana");
    user.name = QStringLiteral("Ana Lima");
    user.email = QStringLiteral("ana@example.com");
    user.register_ = QStringLiteral("CREA-1");
    user.company.name = QStringLiteral("Acme");
    // Both stores write inside the temporary directory, so each fake starts with no saved
    // settings.
    prefs = std::make_unique<SharedPrefService>(
        std::make_unique<SettingsStore>(dir.filePath("settings.json")),
        std::make_unique<SecretStore>("quorvel-test", dir.filePath("secrets.json"),
                                      SecretStore::Backend::FileOnly));
    // The provider is in place before the services below load, and it gives the same id as
    // user.id.
    prefs->setUserIdProvider([] { return QStringLiteral("uid-ana"); });
    // Name and register are read from the user at each call, so a test may change them after
    // construction. A missing name becomes an empty string.
    evaluators = std::make_unique<EvaluatorsService>(*prefs, [this] {
      return std::pair{user.name.value_or(QString()), user.register_};
    });
    evaluators->load();
    companies = std::make_unique<AnalyzedCompaniesService>(*prefs);
    companies->load();
  }

  // The text is taken by value because the coroutine's frame must own it across the sleep. A QCoro
  // task starts at once, so the call is in the log before any virtual time passes.
  QCoro::Task<ResponseStatusModel> answer(QString call) {
    calls.push_back(std::move(call));
    co_await scheduler.sleep(latencyMs);
    // The queue is read after the sleep, so a result queued while the call waits still counts, and
    // overlapping calls take results in the order they wake.
    if (results.empty()) co_return ResponseStatusModel{};
    ResponseStatusModel r = results.front();
    results.erase(results.begin());
    co_return r;
  }

  // Each call builds a new table over the same state, so a test can replace one entry and still
  // read the shared log.
  AccountServices services() {
    AccountServices s;
    // The explicit return type keeps this a reference; a deduced one would hand out a copy and
    // edits would be lost.
    s.user = [this]() -> UserModel& { return user; };
    s.subscribeUser = [this](std::function<void()> fn) {
      return userStream.listen([fn](const int&) { fn(); });
    };
    s.updateName = [this](QString n) { return answer("updateName:" + n); };
    s.updatePassword = [this](QString c, QString n) { return answer("updatePassword:" + c + ">" + n); };
    s.updateCompany = [this] { return answer("updateCompany:" + user.company.name); };
    s.updateUser = [this](UserModel u) { return answer("updateUser:" + u.name.value_or(QString())); };
    s.deleteAccount = [this](DeleteAccountModel m) { return answer("deleteAccount:" + m.suggestion); };
    s.addAuthorization = [this](AuthorizationModel a) { return answer("addAuthorization:" + a.email); };
    s.removeAuthorization = [this](AuthorizationModel a) { return answer("removeAuthorization:" + a.email); };
    // Holds the last list written, stored as the call starts. The log line carries no detail, so
    // tests can count it by its exact text.
    s.updateNotifications = [this](std::vector<NotificationModel> list) {
      written = list;
      return answer(QStringLiteral("updateNotifications"));
    };
    s.createSupportRequest = [this](SupportRequestModel r) {
      sent.push_back(r);
      return answer("support:" + r.title);
    };
    s.evaluators = [this] { return evaluators.get(); };
    s.analyzedCompanies = [this] { return companies.get(); };
    s.changeLanguage = [this](LanguageEnum l) { settings.language = l; };
    s.appSettings = [this] { return settings; };
    s.pickLogo = [this] { return picked; };
    s.generalFolder = [this] { return dir.path(); };
    // No file is touched: the pair is noted and the prepared result returned.
    s.copyFile = [this](QString from, QString to) {
      copies.push_back({from, to});
      return copyResult;
    };
    s.logout = [this]() -> QCoro::Task<void> {
      ++logouts;
      co_return;
    };
    s.replaceRoute = [this](const QString& path) { routes.push_back(path); };
    s.closeDialog = [this] { ++dialogsClosed; };
    // The state is shared by this list and the returned subscription, which lets signOut see
    // whether the subscriber is still active.
    s.addSignOutSave = [this](std::function<void()> save) {
      auto state = std::make_shared<quorvel::Subscription::State>();
      signOutSaves.push_back({state, std::move(save)});
      return quorvel::Subscription(std::move(state));
    };
    s.scheduler = &scheduler;
    return s;
  }

  // What a sign-out runs before it empties the record, as the user service runs it.
  void signOut() {
    // Entries of ended subscriptions stay in the list and are passed over here.
    for (auto& [state, save] : signOutSaves)
      if (state->active) save();  // each starts its writes, which finish on their own
  }

  // Declared first and so destroyed last, after the stores and services that use its files.
  QTemporaryDir dir;
  quorvel::VirtualScheduler scheduler;
  quorvel::Broadcast<int> userStream;
  UserModel user;
  AppSettingsModel settings;
  // Must stand before the two services, which hold a reference to it and have to be destroyed
  // first.
  std::unique_ptr<SharedPrefService> prefs;
  std::unique_ptr<EvaluatorsService> evaluators;
  std::unique_ptr<AnalyzedCompaniesService> companies;
  std::int64_t latencyMs = 100;
  std::vector<ResponseStatusModel> results;
  QStringList calls;
  std::vector<NotificationModel> written;
  std::vector<SupportRequestModel> sent;
  std::optional<QString> picked;
  ResponseStatusModel copyResult;
  std::vector<std::pair<QString, QString>> copies;
  int logouts = 0;
  std::vector<std::pair<std::shared_ptr<quorvel::Subscription::State>, std::function<void()>>> signOutSaves;
  QStringList routes;
  int dialogsClosed = 0;
  // Already plugged in when the constructor body runs, so alerts raised while loading are recorded
  // too.
  AlertRecorder sink;
};

}  // namespace account_test
