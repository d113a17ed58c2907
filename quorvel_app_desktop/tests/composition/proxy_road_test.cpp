// The assembled program behind a company proxy: the standalone back end on a loopback port, named by a host
// that only the proxy resolves (the machine's own name lookups answer nothing but loopback names), the
// proxy named in the environment as a user names it. Virtual time stands still while a call is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "auth_screens/app_status/pages/app_status_notice_page.h"
#include "auth_screens/auth/widgets/auth_form_field.h"
#include "cloud/cloud_http.h"
#include "cloud/document_value_codec.h"
#include "cloud/firebase_helper.h"
#include "cloud/services/auth_service.h"
#include "composition/app_composition.h"
#include "emulator_processes.h"
#include "framework/router.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "local_cloud_fixture.h"
#include "lock_home.h"
#include "loopback_proxy.h"
#include "platform/controllers/network_controller.h"
#include "quorvel_async/virtual_scheduler.h"
#include "screens/main_app.h"

#include <qcoro/qcorotask.h>

namespace {

using Json = nlohmann::json;
using quorvel::test::LoopbackProxy;

// The cloud's name on this network: nothing but the proxy knows it.
constexpr char kCloudHost[] = "cloud.quorvel.test";
// The address carries no port: the one the back end happened to get stands only in the proxy's
// map, filled in SetUp.
const QByteArray kCloudBase = QByteArrayLiteral("http://cloud.quorvel.test");

// Each test gets its own back end, proxy, data folder and virtual clock. The program is started
// and stopped inside the test, more than once where a restart matters, and step() is what moves
// both Qt's events and the clock. Helpers that assert return only from themselves, so their
// callers wrap them in ASSERT_NO_FATAL_FAILURE.
class ProxyRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    QString why;
    // Port 0 stands for a launch that failed, and the reason is then in why.
    backEndPort_ =
        quorvel::cloud::test::launchLocalBackEnd(backEnd_, data_.filePath(QStringLiteral("cloud")), {}, why);
    ASSERT_NE(backEndPort_, 0) << why.toStdString();
    proxy_.map(QLatin1String(kCloudHost), backEndPort_);
    // A value inherited from the shell that runs the tests would otherwise reach the program.
    qunsetenv("QUORVEL_NETWORK_PROBE_HOST");
    // The settings have to be in the environment before startProgram builds the composition.
    for (const auto& [name, value] : settings()) qputenv(name, value);
    environment_.emplace(proxy_.url());
    LocaleSettings::instance().setLocale(AppLocale::en);
  }

  void TearDown() override {
    // The program goes first, while its proxy, settings and back end still stand, so nothing it
    // does on the way out meets a half-removed environment.
    stopProgram();
    environment_.reset();
    for (const auto& [name, value] : settings()) qunsetenv(name);
    // The locale belongs to the whole process, and a test that failed midway may have left another
    // language set.
    LocaleSettings::instance().setLocale(AppLocale::en);
    backEnd_.kill();
    backEnd_.waitForFinished(5000);
  }

  // SetUp and TearDown walk the same list, so a name added here is also unset again. The four
  // hosts share one address because a single back end answers for all of them.
  static std::vector<std::pair<const char*, QByteArray>> settings() {
    return {{"QUORVEL_CLOUD_PROJECT_ID", "test-project"}, {"QUORVEL_CLOUD_API_KEY", "test-key"},
            {"QUORVEL_CLOUD_IDENTITY_HOST", kCloudBase},  {"QUORVEL_CLOUD_SECURE_TOKEN_HOST", kCloudBase},
            {"QUORVEL_CLOUD_FIRESTORE_HOST", kCloudBase}, {"QUORVEL_CLOUD_FUNCTIONS_HOST", kCloudBase}};
  }

  // Ends with either a window or a start problem page. In the second case window() must not be
  // called, and the test looks at startProblemPage() instead. The data folder is the same on each
  // call, so a second start finds what the first one kept.
  void startProgram() {
    AppCompositionOptions options;
    options.dataRoot = data_.filePath(QStringLiteral("app"));
    options.usbPluginPath = data_.filePath(QStringLiteral("no-plugin.so"));
    // The machine resolves loopback names only: every other name is the proxy's to resolve.
    options.resolver = [this](QString host) -> QCoro::Task<QStringList> {
      // Every name asked of the machine is recorded, over all starts of a test, so that a test can
      // prove the cloud's name was not among them.
      looked_.append(host);
      const bool loopback = host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1");
      co_return loopback ? QStringList{QStringLiteral("127.0.0.1")} : QStringList{};
    };
    // The folder choice is answered at once and links go nowhere: a real dialog would wait for a
    // user, and a browser would open on the test machine.
    options.pickFolder = [this]() -> std::optional<QString> { return data_.filePath(QStringLiteral("out")); };
    options.openUrl = [](const QUrl&) {};
    visited_.clear();
    root_ = std::make_unique<AppComposition>(std::move(options));
    // The start is a coroutine that is kept and not awaited; runUntil below carries it forward by
    // turning events and time.
    started_.emplace(root_->start());
    ASSERT_TRUE(runUntil([&] { return root_->window() != nullptr || root_->startProblemPage() != nullptr; }));
    // The problem page comes without a window, so there is nothing to size and no router to listen
    // to.
    if (!root_->window()) return;
    window().showNormal();
    // A fixed size gives the same layout on each run, which the clicks at widget centres and the
    // sorting in authFields depend on.
    window().resize(1440, 900);
    // Routes taken before this connection are not in visited_. The window is the context object,
    // so the connection ends with it.
    QObject::connect(&window().router(), &framework::Router::routeChanged, &window(),
                     [this](const QString& p) { visited_.append(p); });
  }

  // A second call does nothing, so a test may stop the program itself and TearDown can still call
  // this.
  void stopProgram() {
    if (!root_) return;
    // Half a second of virtual time lets work under way settle before the stop.
    runFor(500);
    root_->stop();
    root_.reset();
    started_.reset();
  }

  // One turn of the test's world. Replies arrive in real time while the program's time limits run
  // on virtual time, so advancing during an open exchange would let a limit run out before a quick
  // reply could arrive.
  void step() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // processEvents leaves objects given to deleteLater alone when no event loop is running, so
    // their deletion is asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (root_ && root_->pendingExchanges() > 0) {
      QThread::usleep(50);
      return;
    }
    // Time moves in grains of 5 ms: runFor(50) takes ten such advances, and a wait that is no
    // multiple of 5 ends up to 4 ms late.
    scheduler_.advanceBy(5);
  }
  // The condition is tested before the limits, so one that already holds costs no step. Two limits
  // are needed: limitMs counts virtual time, which stands still during an open exchange, and the
  // 90 real seconds end a wait in which it never moves again.
  bool runUntil(const std::function<bool()>& done, std::int64_t limitMs = 120000) {
    const std::int64_t end = scheduler_.nowMs() + limitMs;
    QElapsedTimer real;
    real.start();
    while (!done()) {
      if (scheduler_.nowMs() >= end || real.elapsed() > 90000) return false;
      step();
    }
    return true;
  }
  void runFor(std::int64_t ms) {
    const std::int64_t end = scheduler_.nowMs() + ms;
    // The limit lies one millisecond past the end, so it is the condition that ends the wait and
    // not the virtual limit.
    runUntil([&] { return scheduler_.nowMs() >= end; }, ms + 1);
  }

  MainApp& window() { return *root_->window(); }
  // Empty while there is no window, which lets reach() be called at any stage of a start.
  QString path() { return root_ && root_->window() ? window().router().currentPath() : QString(); }
  // Reports the page it stuck on and the route taken there, then returns false. ASSERT_TRUE around
  // it ends the test, while EXPECT_TRUE lets it go on.
  bool reach(const QString& target, std::int64_t limitMs = 120000) {
    const bool ok = runUntil([&] { return path() == target; }, limitMs);
    if (!ok) ADD_FAILURE() << "at " << path().toStdString() << " after " << visited_.join(' ').toStdString();
    return ok;
  }
  // Returns the first visible match by object name, accessible name or, for a label, its exact
  // text, and null when there is none. A null `within` means the whole window.
  template <typename W = QWidget>
  W* find(const QString& name, QWidget* within = nullptr) {
    for (W* w : (within ? within : &window())->template findChildren<W*>()) {
      // Pages that are built but hidden can hold widgets of the same name.
      if (!w->isVisibleTo(&window())) continue;
      if (w->objectName() == name || w->accessibleName() == name) return w;
      if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == name) return w;
    }
    return nullptr;
  }
  void click(QWidget* w) {
    // A null widget fails here, so the result of find() can be passed in unchecked.
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    runFor(50);
  }
  std::vector<AuthFormField*> authFields() {
    std::vector<AuthFormField*> fields;
    for (auto* f : window().findChildren<AuthFormField*>())
      if (f->isVisibleTo(&window())) fields.push_back(f);
    // The fields are found in the order of the object tree, and a field's own y() counts from its
    // parent. Mapped to the window they sort from top to bottom, so index 0 is the e-mail and
    // index 1 the password on the sign-in page.
    std::sort(fields.begin(), fields.end(), [this](QWidget* a, QWidget* b) {
      return a->mapTo(&window(), QPoint()).y() < b->mapTo(&window(), QPoint()).y();
    });
    return fields;
  }
  void type(AuthFormField* field, const QString& text) {
    ASSERT_TRUE(field);
    field->edit()->setFocus();
    // The language rounds of the last test fill the same fields again, and without this the new
    // text would be added to the old.
    field->edit()->clear();
    QTest::keyClicks(field->edit(), text);
  }
  void pressLogin(const QString& email, const QString& password) {
    auto fields = authFields();
    ASSERT_GE(fields.size(), 2u);
    type(fields[0], email);
    type(fields[1], password);
    // The search is narrowed to the sign-in view so that another visible widget called Login is
    // not pressed.
    click(find(QStringLiteral("Login"), find(QStringLiteral("LoginView"))));
  }
  // Any visible text of the program (the window, its messages and dialogs) that contains `part`.
  QString shownTextWith(const QString& part) {
    // Messages and dialogs may be top-level widgets of their own, which a search through the
    // window's children would miss. The whole text is returned, so a caller can also compare it
    // for equality.
    for (QWidget* w : QApplication::allWidgets()) {
      auto* label = qobject_cast<QLabel*>(w);
      if (label && label->isVisible() && label->text().contains(part)) return label->text();
    }
    return {};
  }
  // An empty list means that no notice is in view, or that there is no window to hold one. The
  // program must have been started.
  QStringList notice() {
    if (!root_->window()) return {};
    for (auto* view : window().findChildren<AppStatusNoticeView*>())
      if (view->isVisibleTo(&window())) return view->shownTexts();
    return {};
  }

  // The back end straight, as its administration reaches it.
  Json backEnd(const QByteArray& method, const QByteArray& path, const Json& body = nullptr) {
    // This goes to the back end's port and not through proxy_, so it works while the proxy is made
    // to fail and leaves no trace in requestLines. A null body is sent as no body at all, not as
    // the word null.
    const auto [status, reply] = quorvel::cloud::test::loopbackExchange(
        backEndPort_, method, path, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
    EXPECT_TRUE(status >= 200 && status < 300) << path.toStdString() << ": " << reply.toStdString();
    // With exceptions off, a reply that is not JSON gives a discarded value instead of a throw.
    return Json::parse(reply.toStdString(), nullptr, false);
  }
  Json identity(const char* op, const Json& body) {
    return backEnd("POST", QByteArray("/v1/accounts:") + op + "?key=test-key", body);
  }
  // Plays the user who follows the link in the e-mail. The loop keeps the last matching code, so
  // after several messages to one address the one listed last is used.
  void confirm(const std::string& email) {
    std::string code;
    for (const auto& m : backEnd("GET", "/local/outbox").value("messages", Json::array())) {
      if (m.value("email", "") == email && m.value("requestType", "") == "VERIFY_EMAIL")
        code = m.value("oobCode", "");
    }
    ASSERT_FALSE(code.empty()) << "no verification e-mail for " << email;
    identity("update", {{"oobCode", code}});
  }
  // A confirmed account with a complete record, made elsewhere.
  void accountElsewhere(const std::string& email, const std::string& password) {
    const Json created =
        identity("signUp", {{"email", email}, {"password", password}, {"returnSecureToken", true}});
    const std::string uid = created.value("localId", "");
    ASSERT_FALSE(uid.empty()) << created.dump();
    // This puts the message into the outbox that confirm() reads next; without it there would be
    // no code to find.
    identity("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", created.value("idToken", "")}});
    ASSERT_NO_FATAL_FAILURE(confirm(email));
    // Name, phone and register are the three values the completion form asks for in the sign-up
    // test, so this account has no need of that page.
    const Json record = {{"id", uid},
                         {"email", email},
                         {"name", "Ana Souza"},
                         {"phone", "11987654321"},
                         {"register", "123456789"}};
    backEnd("POST", QByteArray("/local/documents/users/") + QByteArray::fromStdString(uid),
            {{"fields", quorvel::cloud::DocumentValueCodec::encodeFields(record)}});
  }

  // The kept sign-in's token as if its hour had passed while the program was closed.
  void makeKeptSignInDue() {
    QFile file(data_.filePath(QStringLiteral("app/secrets.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The program has to be stopped by now, since the file is read, changed and written back as a
    // whole.
    Json secrets = Json::parse(file.readAll().toStdString(), nullptr, false);
    file.close();
    ASSERT_TRUE(secrets.is_object() && secrets.contains("cloud_session")) << secrets.dump();
    // The session is JSON text stored as a string inside the outer JSON, hence two parses on the
    // way in and two dumps on the way out.
    Json session = Json::parse(secrets["cloud_session"].get<std::string>(), nullptr, false);
    ASSERT_TRUE(session.is_object());
    // One minute before the virtual present, the clock the program goes by. Virtual time carries
    // on across starts, so the token is due at the next one.
    session["expiresAtMs"] = scheduler_.nowMs() - 60000;
    secrets["cloud_session"] = session.dump();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(secrets.dump()));
  }

  // Declared first and so destroyed last, after the back end and the program that keep files in
  // it.
  QTemporaryDir data_;
  quorvel::cloud::test::LocalBackEndProcess backEnd_;
  quint16 backEndPort_ = 0;
  LoopbackProxy proxy_;
  std::optional<quorvel::test::EnvironmentProxy> environment_;
  // Virtual time begins at the real present because the back end is a process of its own and goes
  // by the machine's clock.
  quorvel::VirtualScheduler scheduler_{QDateTime::currentMSecsSinceEpoch()};
  // Holds a reference to scheduler_, so it must be declared after it. The program's members follow
  // both and are gone before the clock is.
  quorvel::ScopedSchedulerInstance useScheduler_{scheduler_};
  std::unique_ptr<AppComposition> root_;
  std::optional<QCoro::Task<>> started_;
  QStringList looked_;
  QStringList visited_;
};

TEST_F(ProxyRoad, SignUpAndSignInWorkAndNothingSaysDisconnected) {
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
  EXPECT_EQ(NetworkController::instance().probeProxy(), proxy_.address());

  // Sign-up on the page's second tab and the completion form.
  auto* tabs = window().findChild<QTabBar*>();
  ASSERT_TRUE(tabs);
  // Index 1 is the second tab; tabRect gives its place within the bar.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  runFor(50);
  auto fields = authFields();
  ASSERT_EQ(fields.size(), 3u);
  type(fields[0], QStringLiteral("ana@example.com"));
  type(fields[1], QStringLiteral("secret12"));
  type(fields[2], QStringLiteral("secret12"));
  click(find(QStringLiteral("Continue")));
  ASSERT_TRUE(reach(QStringLiteral("/auth/complete-data")));
  fields = authFields();
  ASSERT_EQ(fields.size(), 3u);
  type(fields[0], QStringLiteral("Ana Souza"));
  type(fields[1], QStringLiteral("123456789"));
  type(fields[2], QStringLiteral("11987654321"));
  click(find(QStringLiteral("Continue")));
  // Either page may follow the form, so both are accepted and the branch below deals with the
  // notice.
  ASSERT_TRUE(runUntil([&] {
    return path() == QStringLiteral("/auth/notice") || path() == QStringLiteral("/auth/login");
  })) << path().toStdString()
      << " after " << visited_.join(' ').toStdString();
  if (path() == QStringLiteral("/auth/notice")) {
    runFor(3000);
    // Asked again because the notice may have left by itself during the three seconds.
    if (path() == QStringLiteral("/auth/notice"))
      click(find(QStringLiteral("Login"), find(QStringLiteral("UserNoticeView"))));
  }
  ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
  ASSERT_NO_FATAL_FAILURE(confirm("ana@example.com"));

  // Past three probes and a tick of the probe timer, on the sign-in page, before the sign-in.
  runFor(NetworkController::kProbeIntervalMs + 5000);
  ASSERT_EQ(path(), QStringLiteral("/auth/login"));
  ASSERT_NO_FATAL_FAILURE(pressLogin(QStringLiteral("ana@example.com"), QStringLiteral("secret12")));
  ASSERT_TRUE(reach(QStringLiteral("/home")));
  runFor(NetworkController::kProbeIntervalMs + 5000);
  EXPECT_EQ(path(), QStringLiteral("/home"));

  // visited_ also catches a notice that came and went between the checks, which the final path
  // cannot show.
  EXPECT_FALSE(visited_.contains(QStringLiteral("/status/notice"))) << visited_.join(' ').toStdString();
  EXPECT_NE(NetworkController::instance().status(), NetworkStatusEnum::offline);
  EXPECT_TRUE(shownTextWith(t().views.appStatus.disconnectedTitle).isEmpty());
  EXPECT_TRUE(shownTextWith(t().warnings.zorpException.appNoInternetConnection).isEmpty());
  // The probe asked the proxy, never the machine, for the cloud's name; the calls went through the proxy.
  EXPECT_FALSE(looked_.contains(QLatin1String(kCloudHost))) << looked_.join(' ').toStdString();
  // Without this the test could pass on a run in which the proxy was hardly used.
  EXPECT_GT(proxy_.requestLines.size(), 3);
}

// How a renewal of the kept sign-in fails at start, and how the proxy or the service is made to fail so.
struct RenewalFailure {
  const char* name;
  // Run between the two starts, so the second start's first renewal already meets the failure.
  std::function<void(LoopbackProxy&)> fail;
  bool serviceRefusal;    // the service's own refusal of the refresh token: the sign-in ends
  const char* shownPart;  // a part of what the page says ("" for nothing in particular)
  // Set when the cause is a missing setting. Such a start ends on the start problem page, with no
  // window.
  bool noSecureTokenHost = false;
};

// GoogleTest finds this by the argument's type; without it a failing row would be printed as raw
// bytes.
void PrintTo(const RenewalFailure& row, std::ostream* out) { *out << row.name; }

// Serves both as the path whose answer the proxy replaces and as the mark by which renewals are
// counted in requestLines.
const QByteArray kTokenPath = "/v1/token";

// Only the last two rows are refusals of the sign-in; all the others must leave it in place. Names
// have to stay distinct after the name generator has turned their punctuation into underscores,
// because GoogleTest requires unique test names.
std::vector<RenewalFailure> renewalFailures() {
  return {
      {"connection closed", [](LoopbackProxy& p) { p.setMode(LoopbackProxy::Mode::closeAtOnce); }, false,
       "proxy"},
      {"connection refused", [](LoopbackProxy& p) { p.stop(); }, false, ""},
      {"no secure-token host set", [](LoopbackProxy&) {}, false, "QUORVEL_CLOUD_SECURE_TOKEN_HOST", true},
      {"503",
       [](LoopbackProxy& p) {
         p.answer(kTokenPath, 503,
                  R"({"error":{"code":503,"message":"UNAVAILABLE","status":"UNAVAILABLE"}})");
       },
       false, ""},
      // The service's busy answers as it words them: none is a refusal of the sign-in.
      {"503 in the service's words",
       [](LoopbackProxy& p) {
         p.answer(kTokenPath, 503,
                  R"({"error":{"code":503,"message":"The service is currently unavailable.",)"
                  R"("status":"UNAVAILABLE"}})");
       },
       false, ""},
      {"500 INTERNAL_ERROR",
       [](LoopbackProxy& p) {
         p.answer(kTokenPath, 500, R"({"error":{"code":500,"message":"INTERNAL_ERROR"}})");
       },
       false, ""},
      {"429 TOO_MANY_ATTEMPTS_TRY_LATER",
       [](LoopbackProxy& p) {
         // A 4xx status that is still no refusal: the status class alone must not end the sign-in.
         p.answer(kTokenPath, 429, R"({"error":{"code":429,"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})");
       },
       false, ""},
      {"a 5xx message nobody knows",
       [](LoopbackProxy& p) {
         // An unknown word in the reply has to count as a passing failure too.
         p.answer(kTokenPath, 500, R"({"error":{"code":500,"message":"QUOTA_BACKEND_HICCUP"}})");
       },
       false, ""},
      {"a proxy's 403", [](LoopbackProxy& p) { p.setMode(LoopbackProxy::Mode::refuse); }, false, "403"},
      {"a proxy's 407", [](LoopbackProxy& p) { p.setMode(LoopbackProxy::Mode::askCredentials); }, false,
       "407"},
      {"TOKEN_EXPIRED",
       [](LoopbackProxy& p) {
         p.answer(kTokenPath, 400,
                  R"({"error":{"code":400,"message":"TOKEN_EXPIRED","status":"INVALID_ARGUMENT"}})");
       },
       true, ""},
      {"USER_DISABLED",
       [](LoopbackProxy& p) {
         p.answer(kTokenPath, 400,
                  R"({"error":{"code":400,"message":"USER_DISABLED","status":"INVALID_ARGUMENT"}})");
       },
       true, ""},
  };
}

class KeptSignInRenewal : public ProxyRoad, public testing::WithParamInterface<RenewalFailure> {};

// Signs in, closes the program, ages the kept token, breaks one thing and starts again. What
// follows depends on the row: a problem page, the sign-in page, or a notice that gives way to the
// home page once the fault is gone.
TEST_P(KeptSignInRenewal, TheStartEndsOnAPageAndOnlyTheServicesRefusalEndsTheSignIn) {
  const RenewalFailure& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(accountElsewhere("bia@example.com", "secret12"));
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
  ASSERT_NO_FATAL_FAILURE(pressLogin(QStringLiteral("bia@example.com"), QStringLiteral("secret12")));
  ASSERT_TRUE(reach(QStringLiteral("/home")));
  stopProgram();

  // The next start comes when the kept token is due for renewal.
  ASSERT_NO_FATAL_FAILURE(makeKeptSignInDue());
  row.fail(proxy_);
  if (row.noSecureTokenHost) qunsetenv("QUORVEL_CLOUD_SECURE_TOKEN_HOST");
  // Taken before the start, so the bound checked below covers the start itself as well.
  const std::int64_t startedAt = scheduler_.nowMs();
  ASSERT_NO_FATAL_FAILURE(startProgram());

  if (row.noSecureTokenHost) {
    ASSERT_TRUE(root_->startProblemPage()) << "the start went on without a way to renew the sign-in";
    auto* view = root_->startProblemPage()->findChild<AppStatusNoticeView*>();
    ASSERT_TRUE(view);
    // On a list, contains() wants a whole entry, so the setting's name must stand as a text of its
    // own.
    EXPECT_TRUE(view->shownTexts().contains(QLatin1String(row.shownPart)))
        << view->shownTexts().join(" | ").toStdString();
    // The kept sign-in is still there for a start with the setting.
    stopProgram();
    qputenv("QUORVEL_CLOUD_SECURE_TOKEN_HOST", kCloudBase);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // Nobody signs in here, so reaching the home page shows that the kept sign-in survived the
    // failed start.
    EXPECT_TRUE(reach(QStringLiteral("/home")));
    return;
  }

  // A page within a bound: never the loading picture for good.
  const QString page = row.serviceRefusal ? QStringLiteral("/auth/login") : QStringLiteral("/status/notice");
  ASSERT_TRUE(reach(page, 60000)) << row.name;
  // The page must also stay: two more seconds would show a start that moves on or falls back.
  runFor(2000);
  EXPECT_EQ(path(), page) << row.name;
  // Up to 60000 ms to reach the page and 2000 ms of staying leave about 3000 ms for startProgram.
  EXPECT_LT(scheduler_.nowMs() - startedAt, 65000) << row.name;

  if (row.serviceRefusal) {
    EXPECT_FALSE(CloudServices::instance().identity().tokens().has_value()) << row.name;
    EXPECT_FALSE(AuthService::instance().isUserLogged()) << row.name;
    return;
  }
  // Said as it is, and the kept sign-in stays.
  const QStringList shown = notice();
  EXPECT_FALSE(shown.isEmpty()) << row.name;
  // An empty part begins with the terminating zero, so rows that expect no special wording skip
  // the check.
  if (*row.shownPart) {
    EXPECT_TRUE(shown.join(' ').contains(QLatin1String(row.shownPart)))
        << row.name << ": " << shown.join(" | ").toStdString();
  }
  ASSERT_TRUE(CloudServices::instance().identity().tokens().has_value()) << row.name;
  EXPECT_TRUE(AuthService::instance().isUserLogged()) << row.name;

  // The service answers again: the program goes on by itself, and renews one token at a time.
  const int renewalsBefore =
      static_cast<int>(std::count_if(proxy_.requestLines.begin(), proxy_.requestLines.end(),
                                     [](const QByteArray& line) { return line.contains(kTokenPath); }));
  // These three calls undo each way a row can have broken the proxy: its mode, its prepared
  // answers, or its closed port. No row needs to know which applies.
  proxy_.setMode(LoopbackProxy::Mode::relay);
  proxy_.clearAnswers();
  proxy_.resume();
  // No click is made, so the program's own retry has to bring it here; the longer limit leaves
  // room for the wait before that retry.
  EXPECT_TRUE(reach(QStringLiteral("/home"), 150000)) << row.name;
  const int renewals =
      static_cast<int>(std::count_if(proxy_.requestLines.begin(), proxy_.requestLines.end(),
                                     [](const QByteArray& line) { return line.contains(kTokenPath); }));
  // With 3 renewals before, 5 afterwards still pass and 6 fail, so several callers each renewing
  // for themselves would show.
  EXPECT_LE(renewals - renewalsBefore, 2) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Failures, KeptSignInRenewal, testing::ValuesIn(renewalFailures()),
                         [](const testing::TestParamInfo<RenewalFailure>& row) {
                           // GoogleTest names take only letters, digits and underscores: "a
                           // proxy's 403" becomes "a_proxy_s_403". The cast is needed because
                           // isalnum is undefined for a negative char.
                           std::string name;
                           for (const char c : std::string(row.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// What the sign-in page says when the proxy fails the sign-in, in each language.
TEST_F(ProxyRoad, TheSignInsMessageNamesTheProxyAndWhatItAnswered) {
  ASSERT_NO_FATAL_FAILURE(accountElsewhere("caio@example.com", "secret12"));
  ASSERT_NO_FATAL_FAILURE(startProgram());
  ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
  const QString proxy = proxy_.address();
  struct Case {
    const char* name;
    LoopbackProxy::Mode mode;
    bool down;
    // A function and not a string, because t() must be read after the loop has set the language.
    std::function<QString()> expected;
    int idleLimitMs = 0;  // the transport's, for a proxy that never answers
  };
  const Case cases[] = {
      {"407 with Proxy-Authenticate", LoopbackProxy::Mode::askCredentials, false,
       [&] { return t().warnings.zorpException.proxyCredentials({.proxy = proxy}); }},
      {"403", LoopbackProxy::Mode::refuse, false,
       [&] {
         return t().warnings.zorpException.proxyRefusedWith(
             {.proxy = proxy, .status = QStringLiteral("403")});
       }},
      {"a closing proxy", LoopbackProxy::Mode::closeAtOnce, false,
       [&] { return t().warnings.zorpException.proxyClosed({.proxy = proxy}); }},
      {"a closed proxy port", LoopbackProxy::Mode::relay, true,
       [&] { return t().warnings.zorpException.proxyUnreachable({.proxy = proxy}); }},
      {"502: it cannot reach the service", LoopbackProxy::Mode::gateway, false,
       [&] {
         return t().warnings.zorpException.proxyGatewayWith(
             {.proxy = proxy, .status = QStringLiteral("502")});
       }},
      {"a proxy that takes the connection and never answers", LoopbackProxy::Mode::silent, false,
       [&] {
         // The 1.5 seconds are this row's idle limit of 1500 ms as the message words it; change
         // the two together.
         return t().warnings.zorpException.proxySilent({.proxy = proxy, .seconds = QStringLiteral("1.5")});
       },
       1500},
  };
  // The transport is shared by the whole process, so its limits are kept here and put back after
  // each round.
  const quorvel::cloud::CloudHttpLimits limits = quorvel::cloud::CloudHttp::shared().limits();
  for (const Case& c : cases) {
    // Six failures in three languages make eighteen sign-ins on the same page.
    for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
      const std::string name = std::string(c.name) + ", " + std::to_string(static_cast<int>(locale));
      LocaleSettings::instance().setLocale(locale);
      runFor(100);
      const QString expected = c.expected();
      // Guards the comparison below: a translation that left out the proxy's address would
      // otherwise agree with itself.
      ASSERT_TRUE(expected.contains(proxy)) << name;
      proxy_.setMode(c.mode);
      if (c.down) proxy_.stop();
      if (c.idleLimitMs) {
        quorvel::cloud::CloudHttpLimits shorter = limits;
        shorter.idleTimeoutMs = c.idleLimitMs;
        quorvel::cloud::CloudHttp::shared().setLimits(shorter);
      }
      ASSERT_NO_FATAL_FAILURE(pressLogin(QStringLiteral("caio@example.com"), QStringLiteral("secret12")));
      // The label must equal the expected text and not merely contain it, so extra words around
      // the message fail too.
      EXPECT_TRUE(runUntil([&] { return shownTextWith(expected) == expected; }, 20000))
          << name << ": shown " << shownTextWith(proxy).toStdString();
      EXPECT_EQ(path(), QStringLiteral("/auth/login")) << name;
      quorvel::cloud::CloudHttp::shared().setLimits(limits);
      // The proxy works again before the pause, so nothing the program sends meanwhile meets the
      // old failure.
      proxy_.setMode(LoopbackProxy::Mode::relay);
      if (c.down) proxy_.resume();
      // The message goes before the next case.
      runFor(9000);
    }
  }
  LocaleSettings::instance().setLocale(AppLocale::en);
  // With the proxy working again the same sign-in goes through.
  ASSERT_NO_FATAL_FAILURE(pressLogin(QStringLiteral("caio@example.com"), QStringLiteral("secret12")));
  EXPECT_TRUE(reach(QStringLiteral("/home")));
}

}  // namespace
