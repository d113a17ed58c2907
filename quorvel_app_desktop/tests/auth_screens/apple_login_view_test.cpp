#include "local_cloud_fixture.h"

#include "navigation/controllers/notification_controller.h"
#include "cloud/repositories/user_repository.h"
#include "navigation/services/app_service.h"
#include "cloud/services/auth_service.h"
#include "cloud/firebase_helper.h"
#include "cloud/services/user_service.h"
#include "i18n/translations.h"
#include "auth_screens/auth/pages/apple_login_view.h"
#include "quorvel_async/virtual_scheduler.h"
#include "shared_ui/components/display/custom_app_loading.h"

#include <QDialog>
#include <QPointer>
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

struct SnackSink : NotificationSink {
  void alert(const ResponseStatusModel&, const AppAlertModel&) override {}
  void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override { texts << response.message; }
  QStringList texts;
};

class AppleLoginViewTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kWebEnginePrepared);
    LocalCloudTest::SetUp();
    NotificationController::setSink(&snacks_);
  }
  void TearDown() override {
    if (dialog_) delete dialog_;
    NotificationController::setSink(nullptr);
    LocalCloudTest::TearDown();
  }

  AppleSignInPage page() const {
    return {QUrl(baseUrl() + QStringLiteral("/apple/sign-in")),
            {QStringLiteral("test-key"), QStringLiteral("127.0.0.1"), QString(), QStringLiteral("test-project"),
             QString(), QString(), QString()}};
  }

  AppleLoginView* open(AppleSignInHandOver handOver) {
    dialog_ = AppleLoginView::openDialog(page(), std::move(handOver), [this] { ++closes_; });
    return dialog_->findChild<AppleLoginView*>();
  }

  // The first load's sign() leads to the provider's form; the test types the Apple ID there.
  void signInOnProviderPage(AppleLoginView* view, const QString& email, const QString& password) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->webView()->url().path() == QLatin1String("/apple/auth"); }, kBrowserMs))
        << view->webView()->url().toString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->webView()->page()->isLoading(); }, kBrowserMs));
    view->webView()->page()->runJavaScript(
        QStringLiteral("document.getElementById('email').value = '%1';"
                       "document.getElementById('password').value = '%2';"
                       "document.getElementById('appleId').submit();")
            .arg(email, password));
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

  // Back on the page, getResult() signs in with the project's key from initApp and posts the answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes_ > 0; }, kBrowserMs));
  EXPECT_EQ(closes_, 1);
  ASSERT_EQ(handed.calls, 1);
  EXPECT_EQ(handed.email, QStringLiteral("bia@example.com"));
  EXPECT_EQ(jwtClaims(handed.token).value("aud", ""), "test-project");  // the identity service's own token
  EXPECT_EQ(jwtClaims(handed.idToken).value("iss", ""), (baseUrl() + QStringLiteral("/apple")).toStdString());
  EXPECT_TRUE(snacks_.texts.isEmpty());
}

TEST_F(AppleLoginViewTest, FailedResultShowsFailedToLoginAndCloses) {
  injectFault(QStringLiteral("/v1/accounts:signInWithIdp"), 400);
  HandOver handed;
  AppleLoginView* view = open(recording(handed));
  signInOnProviderPage(view, QStringLiteral("caio@example.com"), QStringLiteral("apple-pass"));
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

TEST_F(AppleLoginViewTest, GoodResultSignsInWithTheTokensAndReachesHome) {
  // A password account with complete data, proved on the stand-in page by its own password.
  const QString email = QStringLiteral("ana@example.com");
  signUp(main_, email);
  const QString uid = main_.identity->currentUser()->uid;
  seed(QStringLiteral("users"), uid,
       Json{{"id", uid.toStdString()}, {"name", "Ana Souza"}, {"email", email.toStdString()},
            {"phone", "11987654321"}, {"register", "12345678909"}});
  main_.identity->signOut();

  quorvel::VirtualScheduler virtualTime;
  CloudServices cloud(settings_, *main_.store, [](const QUrl&) { return true; }, scheduler_, http_);
  CloudServices::setInstance(&cloud);
  UserRepository repository(cloud);
  UserService::ListSources lists;
  lists.loadSubscriptions = [] {};
  UserService users(repository, std::move(lists), &virtualTime);
  AppService::setInstance(std::make_unique<AppService>(AppService::Dependencies{}));
  Navigator navigator;
  AuthService::Dependencies deps;
  deps.cloud = &cloud;
  deps.users = &users;
  deps.navigator = &navigator;
  deps.scheduler = &virtualTime;
  deps.isOffline = [] { return false; };
  deps.revokeAuthToken = [] {};
  deps.disposeNotifications = [] {};
  AuthService::setInstance(std::make_unique<AuthService>(std::move(deps)));
  await(FirebaseHelper::initializeFirebase());
  await(FirebaseHelper::handleTokenAuth());
  AuthService::init();

  AppleLoginView* view = open([](QString token, QString idToken, QString mail) {
    return AuthService::instance().loginWithApple(token, idToken, mail);
  });
  signInOnProviderPage(view, email, QStringLiteral("secret1"));
  const bool home = QTest::qWaitFor(
      [&] {
        virtualTime.runPending();
        return navigator.path == AuthService::kHome;
      },
      kBrowserMs);
  EXPECT_TRUE(home) << navigator.path.toStdString();
  EXPECT_EQ(AuthService::instance().currentUser()->uid, uid);
  EXPECT_TRUE(AuthService::instance().isProviderLogin());
  EXPECT_EQ(closes_, 1);

  AuthService::setInstance(nullptr);
  AppService::setInstance(nullptr);
  CloudServices::setInstance(nullptr);
  FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;
}

}  // namespace
}  // namespace quorvel::cloud::test
