#include "local_cloud_fixture.h"

#include "auth_screens/auth/pages/apple_login_view.h"
#include "cloud/firebase_helper.h"
#include "cloud/repositories/user_repository.h"
#include "cloud/services/auth_service.h"
#include "cloud/services/user_service.h"
#include "i18n/translations.h"
#include "local_cloud/local_cloud_host.h"
#include "navigation/controllers/notification_controller.h"
#include "navigation/services/app_service.h"
#include "quorvel_async/virtual_scheduler.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "test_support/port_attacks.h"

#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace quorvel::cloud::test {
namespace {

// Before the test program makes its QApplication, as the program does: the view's own preparation is
// what lets the web engine start when the tests run as root.
const bool kWebEnginePrepared = [] {
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage --disable-extensions");
  }
  AppleLoginView::prepareApplication();
  return true;
}();

// The browser runs in processes of its own; these waits only bound how long the test may hang.
constexpr int kBrowserMs = 30000;

// What the pages' scripts log to the console while a test runs (the web engine logs it through Qt).
QStringList& consoleLog() {
  static QStringList log;
  return log;
}
void keepConsoleMessages(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (context.category && QLatin1String(context.category) == QLatin1String("js"))
    consoleLog().push_back(message);
}

struct SnackSink : NotificationSink {
  void alert(const ResponseStatusModel&, const AppAlertModel&) override {}
  void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override {
    texts << response.message;
  }
  QStringList texts;
};

class AppleLoginViewTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kWebEnginePrepared);
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    NotificationController::setSink(&snacks_);
  }
  void TearDown() override {
    if (dialog_) delete dialog_;
    NotificationController::setSink(nullptr);
    LocalCloudTest::TearDown();
  }

  AppleSignInPage page() const {
    return {QUrl(baseUrl() + QStringLiteral("/apple/sign-in")),
            {QStringLiteral("test-key"), QStringLiteral("127.0.0.1"), QString(),
             QStringLiteral("test-project"), QString(), QString(), QString()}};
  }

  AppleLoginView* open(AppleSignInHandOver handOver) {
    dialog_ = AppleLoginView::openDialog(page(), std::move(handOver), [this] { ++closes_; });
    return dialog_->findChild<AppleLoginView*>();
  }

  // The first load's sign() leads to the provider's form; the test types the Apple ID there.
  void signInOnProviderPage(AppleLoginView* view, const QString& email, const QString& password) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->webView()->url().path() == QLatin1String("/apple/auth"); },
                                kBrowserMs))
        << view->webView()->url().toString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->webView()->page()->isLoading(); }, kBrowserMs));
    view->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('email').value = '%1';"
                                                          "document.getElementById('password').value = '%2';"
                                                          "document.getElementById('appleId').submit();")
                                               .arg(email, password));
  }
  void cancelOnProviderPage(AppleLoginView* view) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->webView()->url().path() == QLatin1String("/apple/auth"); },
                                kBrowserMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->webView()->page()->isLoading(); }, kBrowserMs));
    view->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('cancel').click();"));
  }
  // Whether the identity service has an account for the address (the test server tells).
  bool registered(const QString& email) {
    return !await(main_.identity->lookUpSignInMethods(email)).methods.isEmpty();
  }

  SnackSink snacks_;
  QPointer<QDialog> dialog_;
  int closes_ = 0;
};

struct HandOver {
  QString token, idToken, email;
  int calls = 0;
};

AppleSignInHandOver recording(HandOver& h) {
  return [&h](QString token, QString idToken, QString email) -> QCoro::Task<ResponseWith<bool>> {
    ++h.calls;
    h.token = token;
    h.idToken = idToken;
    h.email = email;
    co_return ResponseWith<bool>{ResponseStatusModel{}, false};
  };
}

TEST_F(AppleLoginViewTest, PageReadyShowsTheViewAndTheResultHandsTheTokensOver) {
  HandOver handed;
  consoleLog().clear();
  const QtMessageHandler before = qInstallMessageHandler(keepConsoleMessages);
  AppleLoginView* view = open(recording(handed));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isLoading());
  EXPECT_FALSE(view->webView()->isVisibleTo(view));
  // Nothing is kept between sign-ins, and there is no cache whose clearing could hold up the first load.
  EXPECT_TRUE(view->webView()->page()->profile()->isOffTheRecord());
  EXPECT_EQ(view->webView()->page()->profile()->httpCacheType(), QWebEngineProfile::NoCache);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, kBrowserMs));
  EXPECT_TRUE(view->webView()->isVisibleTo(view));
  EXPECT_FALSE(view->loadingIndicator()->isVisibleTo(view));
  signInOnProviderPage(view, QStringLiteral("bia@example.com"), QStringLiteral("apple-pass"));

  // Back on the page, getResult() hands the provider's token over; the page itself has signed in nowhere, so
  // the program's guard comes before any session.
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes_ > 0; }, kBrowserMs));
  EXPECT_EQ(closes_, 1);
  ASSERT_EQ(handed.calls, 1);
  EXPECT_EQ(handed.email, QStringLiteral("bia@example.com"));
  EXPECT_TRUE(handed.token.isEmpty());
  EXPECT_EQ(jwtClaims(handed.idToken).value("iss", ""), (baseUrl() + QStringLiteral("/apple")).toStdString());
  EXPECT_FALSE(registered(QStringLiteral("bia@example.com")));
  EXPECT_TRUE(snacks_.texts.isEmpty());
  // Every page it passed through had the functions the program calls after each load.
  qInstallMessageHandler(before);
  for (const QString& line : consoleLog()) {
    EXPECT_FALSE(line.contains(QLatin1String("is not defined"))) << line.toStdString();
  }
}

// On the embedded back end the page is served on a port of its own only while its dialog is open, and the
// whole sign-in runs through that port with the page's key.
TEST_F(AppleLoginViewTest, AServedPageHasItsPortOnlyWhileTheDialogIsOpen) {
  using quorvel::test_support::listeningPorts;
  QTemporaryDir data;
  quorvel::local_cloud::LocalCloudConfig config;
  config.dataDir = data.path();
  config.embedded = true;
  config.passwordIterations = 10;
  quorvel::local_cloud::LocalCloudHost host(config);
  ASSERT_TRUE(host.start()) << host.errorString().toStdString();
  EXPECT_TRUE(listeningPorts().empty());
  AppleSignInPage served = page();
  served.address = QUrl();
  served.serve = [&host] {
    auto door = host.openPage(quorvel::local_cloud::LocalCloudHost::Page::apple);
    const QUrl address = door ? door->address() : QUrl();
    return std::pair{address, std::shared_ptr<void>(std::move(door))};
  };
  HandOver handed;
  dialog_ = AppleLoginView::openDialog(served, recording(handed), [this] { ++closes_; });
  AppleLoginView* view = dialog_->findChild<AppleLoginView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(listeningPorts().size(), 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, kBrowserMs));
  signInOnProviderPage(view, QStringLiteral("bia@example.com"), QStringLiteral("apple-pass"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes_ > 0; }, kBrowserMs));
  ASSERT_EQ(handed.calls, 1);
  EXPECT_EQ(handed.email, QStringLiteral("bia@example.com"));
  EXPECT_EQ(jwtClaims(handed.idToken).value("iss", ""),
            (host.baseUrl() + QStringLiteral("/apple")).toStdString());
  EXPECT_TRUE(listeningPorts().empty());
}

TEST_F(AppleLoginViewTest, FailedResultShowsFailedToLoginAndCloses) {
  HandOver handed;
  AppleLoginView* view = open(recording(handed));
  cancelOnProviderPage(view);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes_ > 0; }, kBrowserMs));
  EXPECT_EQ(handed.calls, 0);
  EXPECT_EQ(snacks_.texts, QStringList{t().views.login.failedLogin});
}

// Records where the authentication service sends the user.
class Navigator : public AuthNavigator {
 public:
  QString currentPath() const override { return path; }
  void to(const QString& p) override { path = p; }
  void direct(const QString& p) override { path = p; }
  void clearHistory() override {}
  QString path = QStringLiteral("/auth/login");
};

// The program's own authentication service behind the dialog, as the sign-in page has it.
class AppleSignInThroughTheServiceTest : public AppleLoginViewTest {
 protected:
  void SetUp() override {
    AppleLoginViewTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    cloud_ = std::make_unique<CloudServices>(
        settings_, *main_.store, [](const QUrl&) { return true; }, scheduler_, http_);
    CloudServices::setInstance(cloud_.get());
    repository_ = std::make_unique<UserRepository>(*cloud_);
    UserService::ListSources lists;
    lists.loadSubscriptions = [] {};
    users_ = std::make_unique<UserService>(*repository_, std::move(lists), &virtualTime_);
    AppService::setInstance(std::make_unique<AppService>(AppService::Dependencies{}));
    AuthService::Dependencies deps;
    deps.cloud = cloud_.get();
    deps.users = users_.get();
    deps.navigator = &navigator_;
    deps.scheduler = &virtualTime_;
    deps.isOffline = [] { return false; };
    deps.revokeAuthToken = [] {};
    deps.disposeNotifications = [] {};
    AuthService::setInstance(std::make_unique<AuthService>(std::move(deps)));
    await(FirebaseHelper::initializeFirebase());
    await(FirebaseHelper::handleTokenAuth());
    AuthService::init();
  }
  void TearDown() override {
    if (dialog_) delete dialog_;
    AuthService::setInstance(nullptr);
    AppService::setInstance(nullptr);
    CloudServices::setInstance(nullptr);
    FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;
    users_.reset();
    repository_.reset();
    cloud_.reset();
    AppleLoginViewTest::TearDown();
  }

  AppleLoginView* openWithTheService() {
    return open([](QString token, QString idToken, QString mail) {
      return AuthService::instance().loginWithApple(token, idToken, mail);
    });
  }
  // Lets the sign-in run until the user is on `path` (or the browser's bound has passed).
  bool reaches(const QString& path) {
    return QTest::qWaitFor(
        [&] {
          virtualTime_.runPending();
          return navigator_.path == path;
        },
        kBrowserMs);
  }

  quorvel::VirtualScheduler virtualTime_;
  std::unique_ptr<CloudServices> cloud_;
  std::unique_ptr<UserRepository> repository_;
  std::unique_ptr<UserService> users_;
  Navigator navigator_;
};

TEST_F(AppleSignInThroughTheServiceTest, AnAddressWithoutAnAccountSignsUpThroughApple) {
  AppleLoginView* view = openWithTheService();
  signInOnProviderPage(view, QStringLiteral("bia@example.com"), QStringLiteral("apple-pass"));
  EXPECT_TRUE(reaches(AuthService::kCompleteData)) << navigator_.path.toStdString();
  ASSERT_TRUE(AuthService::instance().currentUser().has_value());
  EXPECT_EQ(AuthService::instance().currentUser()->email, QStringLiteral("bia@example.com"));
  EXPECT_TRUE(AuthService::instance().isProviderLogin());
  EXPECT_EQ(closes_, 1);
}

// The page's hand-over meets the program's guard before any session: a password account proved on the page
// with its own password is not taken by Apple, and stays a password account.
TEST_F(AppleSignInThroughTheServiceTest, APasswordAccountIsNotTakenByTheApplePage) {
  const QString email = QStringLiteral("ana@example.com");
  signUp(main_, email);
  const QString uid = main_.identity->currentUser()->uid;
  seed(QStringLiteral("users"), uid,
       Json{{"id", uid.toStdString()},
            {"name", "Ana Souza"},
            {"email", email.toStdString()},
            {"phone", "11987654321"},
            {"register", "12345678909"}});
  main_.identity->signOut();

  AppleLoginView* view = openWithTheService();
  signInOnProviderPage(view, email, QStringLiteral("secret1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes_ > 0; }, kBrowserMs));
  // Whatever the sign-in still had to do is done once the virtual clock has run.
  for (int i = 0; i < 20; ++i) {
    virtualTime_.runPending();
    QTest::qWait(10);
  }
  EXPECT_NE(navigator_.path.toStdString(), AuthService::kHome.toStdString());
  EXPECT_FALSE(AuthService::instance().currentUser().has_value());
  EXPECT_EQ(await(main_.identity->lookUpSignInMethods(email)).methods,
            QStringList{QStringLiteral("password")});
}

}  // namespace
}  // namespace quorvel::cloud::test
