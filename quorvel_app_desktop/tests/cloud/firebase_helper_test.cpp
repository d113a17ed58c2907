#include "local_cloud_fixture.h"

#include "cloud/firebase_helper.h"

#include <QTest>

namespace quorvel::cloud::test {
namespace {

class FirebaseHelperTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    services_ = std::make_unique<CloudServices>(
        settings_, *main_.store, [](const QUrl&) { return true; }, scheduler_, http_);
    CloudServices::setInstance(services_.get());
    FirebaseHelper::setAuthHooks({[this](const QString& token) { handedOver_ = token; },
                                  [this]() -> QCoro::Task<void> {
                                    ++logouts_;
                                    services_->identity().signOut();
                                    co_return;
                                  }});
    FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;
  }
  void TearDown() override {
    FirebaseHelper::setAuthHooks({});
    services_.reset();
    LocalCloudTest::TearDown();
  }

  std::unique_ptr<CloudServices> services_;
  QString handedOver_;
  int logouts_ = 0;
};

TEST_F(FirebaseHelperTest, WithoutStoredSignInTheStatusIsInvalid) {
  await(FirebaseHelper::initializeFirebase());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::invalid);
  EXPECT_TRUE(handedOver_.isEmpty());
  EXPECT_EQ(logouts_, 0);
}

TEST_F(FirebaseHelperTest, StoredSignInIsHandedOverAndItsStatusPublished) {
  signUp(main_, QStringLiteral("ana@example.com"));  // leaves the tokens in the shared store
  std::vector<FirestoreTokenStatusEnum> published;
  QObject receiver;  // ends the connection with the test
  QObject::connect(FirebaseHelper::firestoreTokenStream(), &FirestoreTokenStream::statusChanged, &receiver,
                   [&](FirestoreTokenStatusEnum s) { published.push_back(s); });
  await(FirebaseHelper::initializeFirebase());
  ASSERT_TRUE(services_->identity().currentUser().has_value());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::valid);
  EXPECT_EQ(handedOver_, main_.store->load()->idToken);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !published.empty(); }, 2000));
  EXPECT_EQ(published.back(), FirestoreTokenStatusEnum::valid);
}

TEST_F(FirebaseHelperTest, OfflineStartKeepsTheStoredSignIn) {
  signUp(main_, QStringLiteral("ana@example.com"));
  SessionTokens stale = *main_.store->load();
  stale.expiresAtMs = 0;  // must be renewed, and the service is gone
  main_.store->save(stale);
  server_->kill();  // the service is unreachable from here on
  server_->waitForFinished(5000);
  await(FirebaseHelper::initializeFirebase());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::valid);
  EXPECT_EQ(logouts_, 0);
  EXPECT_EQ(handedOver_, stale.idToken);
}

TEST_F(FirebaseHelperTest, ARefusedTokenSignsOut) {
  signUp(main_, QStringLiteral("ana@example.com"));
  SessionTokens stale = *main_.store->load();
  stale.expiresAtMs = 0;
  stale.refreshToken = QStringLiteral("revoked");
  main_.store->save(stale);
  await(FirebaseHelper::initializeFirebase());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::invalid);
  EXPECT_FALSE(services_->identity().currentUser().has_value());
}

TEST(CloudSettingsTest, AProjectNamedOnlyInPartIsAnErrorAtStartNotTheEmbeddedBackEnd) {
  struct Case {
    const char* project;
    const char* database;
    const char* identity;
    const char* error;  // "" when the settings can be used
  };
  const std::vector<Case> cases = {
      {"", "", "", ""},  // nothing set: the embedded back end
      {"p", "https://db", "https://id", ""},
      {"", "https://db", "https://id", "The cloud settings are incomplete: the project id is not set."},
      {"p", "", "https://id", "The cloud settings are incomplete: the database host is not set."},
      {"p", "https://db", "", "The cloud settings are incomplete: the identity host is not set."},
      {"p", "", "",
       "The cloud settings are incomplete: the database host and the identity host are not set."},
  };
  for (const auto& c : cases) {
    CloudSettings s;
    s.projectId = QLatin1String(c.project);
    s.firestoreHost = QLatin1String(c.database);
    s.identityHost = QLatin1String(c.identity);
    EXPECT_EQ(s.incompleteError(), QLatin1String(c.error))
        << c.project << "|" << c.database << "|" << c.identity;

    MemorySessionStore store;
    QtScheduler scheduler;
    CloudHttp http;
    CloudServices services(
        s, store, [](const QUrl&) { return true; }, scheduler, http);
    QTemporaryDir data;
    const bool started = services.startEmbeddedIfUnconfigured(data.path());
    EXPECT_EQ(started, QLatin1String(c.error).isEmpty()) << c.error;
    // Only the unconfigured settings are pointed at the embedded back end.
    EXPECT_EQ(services.settings().embedded, QLatin1String(c.project).isEmpty() &&
                                                QLatin1String(c.database).isEmpty() &&
                                                QLatin1String(c.identity).isEmpty());
  }
}

// The embedded back end tells the program's own calls from those of other local processes: wrong passwords
// and made-up sign-ups of another process neither lock the program's user out nor spend its sign-ups.
TEST(EmbeddedBackEndTest, AnotherProcessCannotLockTheProgramsSignInsOut) {
  MemorySessionStore store;
  QtScheduler scheduler;
  CloudHttp http;
  CloudServices services(
      CloudSettings{}, store, [](const QUrl&) { return true; }, scheduler, http);
  OpenExchangesEnd ends{http};
  QTemporaryDir data;
  ASSERT_TRUE(services.startEmbeddedIfUnconfigured(data.path()));
  EXPECT_FALSE(services.settings().callerKey.isEmpty());
  const QString ana = QString::fromUtf8("ana@example.com");
  await(services.identity().signUp(ana, QString::fromUtf8("secret1")));
  services.identity().signOut();

  // Another process knows the address, not the program's key.
  const auto other = [&](const char* op, const Json& body) {
    return await(http.send("POST",
                           QUrl(services.settings().identityHost + QStringLiteral("/v1/accounts:") +
                                QLatin1String(op) + QStringLiteral("?key=x")),
                           QByteArray::fromStdString(body.dump()), {{"Content-Type", "application/json"}}));
  };
  for (int i = 0; i < 6; ++i)
    other("signInWithPassword", {{"email", "ana@example.com"}, {"password", "wrong!!"}});
  EXPECT_TRUE(other("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}})
                  .body.contains("TOO_MANY_ATTEMPTS_TRY_LATER"));
  await(services.identity().signInWithPassword(ana, QString::fromUtf8("secret1")));
  ASSERT_TRUE(services.identity().currentUser().has_value());
  EXPECT_EQ(services.identity().currentUser()->email, ana);
}

}  // namespace
}  // namespace quorvel::cloud::test
