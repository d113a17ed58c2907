/*
 * Tests how FirebaseHelper turns a stored sign-in into a token status, a handed-over token or a
 * sign-out, and how the cloud settings choose between configured hosts and the embedded back end.
 * The helper's tests share one fixture: an account signed up through `main_` leaves its tokens in
 * a store that the fixture's CloudServices also uses, and the test may alter those tokens before
 * the helper starts. initializeFirebase is awaited before handleTokenAuth in each of them. The
 * last test drives a whole Google sign-in on the embedded back end with a thread playing the
 * browser.
 */
#include "local_cloud_fixture.h"

#include "cloud/firebase_helper.h"

#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <thread>

#include "test_support/port_attacks.h"

namespace quorvel::cloud::test {
namespace {

// Puts a CloudServices over the base fixture's back end and store, and records what the helper's
// two hooks receive. `handedOver_` holds the last token passed on and `logouts_` counts the
// sign-outs asked for.
class FirebaseHelperTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be looked
    // for here before its members are used.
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
    // The status is static and outlives a test, so each one starts from a known value.
    FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are dropped before anything they use goes away. The
    // services go before the base's TearDown because they hold references to its store, scheduler
    // and HTTP client.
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
  // The signal may arrive after the awaited call has finished, so the event loop is run for up to
  // two seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !published.empty(); }, 2000));
  EXPECT_EQ(published.back(), FirestoreTokenStatusEnum::valid);
}

// An unreachable service is not a refusal: the expired token is still handed over, the status is
// valid and no sign-out is asked for.
TEST_F(FirebaseHelperTest, OfflineStartKeepsTheStoredSignIn) {
  signUp(main_, QStringLiteral("ana@example.com"));
  SessionTokens stale = *main_.store->load();
  stale.expiresAtMs = 0;  // must be renewed, and the service is gone
  main_.store->save(stale);
  server_->kill();  // the service is unreachable from here on
  // Waits for the process to be gone, so that the renewal cannot still reach it.
  server_->waitForFinished(5000);
  await(FirebaseHelper::initializeFirebase());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::valid);
  EXPECT_EQ(logouts_, 0);
  EXPECT_EQ(handedOver_, stale.idToken);
}

// The counterpart of the offline case: the service answers, but rejects the refresh token, and the
// user must not stay signed in.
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

// Project, database and identity decide together: all three empty means the embedded back end,
// even when a secure-token host is set, as the second case shows. Once one of them is set, all
// four are required, and the error lists each that is empty.
TEST(CloudSettingsTest, AProjectNamedOnlyInPartIsAnErrorAtStartNotTheEmbeddedBackEnd) {
  struct Case {
    const char* project;
    const char* database;
    const char* identity;
    const char* secureToken;
    const char* error;  // "" when the settings can be used
  };
  const std::vector<Case> cases = {
      {"", "", "", "", ""},  // nothing set: the embedded back end
      {"", "", "", "https://st", ""},
      {"p", "https://db", "https://id", "https://st", ""},
      {"", "https://db", "https://id", "https://st",
       "The cloud settings are incomplete: the project id is not set."},
      {"p", "", "https://id", "https://st",
       "The cloud settings are incomplete: the database host is not set."},
      {"p", "https://db", "", "https://st",
       "The cloud settings are incomplete: the identity host is not set."},
      {"p", "", "", "https://st",
       "The cloud settings are incomplete: the database host and the identity host are not set."},
      // Without it no kept sign-in could be renewed.
      {"p", "https://db", "https://id", "",
       "The cloud settings are incomplete: the secure-token host is not set."},
      {"p", "", "https://id", "",
       "The cloud settings are incomplete: the database host and the secure-token host are not set."},
  };
  for (const auto& c : cases) {
    CloudSettings s;
    s.projectId = QLatin1String(c.project);
    s.firestoreHost = QLatin1String(c.database);
    s.identityHost = QLatin1String(c.identity);
    s.secureTokenHost = QLatin1String(c.secureToken);
    EXPECT_EQ(s.incompleteError(), QLatin1String(c.error))
        << c.project << "|" << c.database << "|" << c.identity << "|" << c.secureToken;

    // Made anew for each case, so that an embedded back end started for one leaves nothing to the
    // next.
    MemorySessionStore store;
    QtScheduler scheduler;
    CloudHttp http;
    CloudServices services(
        s, store, [](const QUrl&) { return true; }, scheduler, http);
    QTemporaryDir data;
    // True means that the settings can be used, not that the embedded back end runs: the third
    // case, with all four set, also returns true but must stay unembedded.
    const bool started = services.startEmbeddedIfUnconfigured(data.path());
    EXPECT_EQ(started, QLatin1String(c.error).isEmpty()) << c.error;
    // Only the unconfigured settings are pointed at the embedded back end.
    EXPECT_EQ(services.settings().embedded, QLatin1String(c.project).isEmpty() &&
                                                QLatin1String(c.database).isEmpty() &&
                                                QLatin1String(c.identity).isEmpty());
  }
}

TEST(CloudSettingsTest, TheSecureTokenHostIsDerivedFromTheHostedIdentityServiceOnly) {
  EXPECT_EQ(CloudSettings::secureTokenHostFor(QStringLiteral("https://identitytoolkit.googleapis.com")),
            QStringLiteral("https://securetoken.googleapis.com"));
  // The emulator's form: the service's name as the first segment of the path.
  EXPECT_EQ(CloudSettings::secureTokenHostFor(
                QStringLiteral("http://127.0.0.1:9099/identitytoolkit.googleapis.com")),
            QStringLiteral("http://127.0.0.1:9099/securetoken.googleapis.com"));
  // An unknown identity host gives an empty result rather than a guess.
  EXPECT_EQ(CloudSettings::secureTokenHostFor(QStringLiteral("https://id.example.com")), QString());
}

// A browser's blocking exchange with a loopback port: the status and the Location of the answer.
std::pair<int, QByteArray> browse(quint16 port, const QByteArray& method, const QByteArray& target,
                                  const QByteArray& form = {}) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  if (!socket.waitForConnected(10'000)) return {0, {}};
  socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               (form.isEmpty() ? QByteArray() : "Content-Type: application/x-www-form-urlencoded\r\n") +
               "Content-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form);
  QByteArray in;
  while (!in.contains("\r\n\r\n") && socket.waitForReadyRead(10'000)) in += socket.readAll();
  QByteArray location;
  // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. 9 is the length of
  // "location:".
  for (const QByteArray& line : in.left(in.indexOf("\r\n\r\n")).split('\n')) {
    if (line.toLower().startsWith("location:")) location = line.mid(9).trimmed();
  }
  // In "HTTP/1.1 302 Found" the status is the three characters from position 9. An empty reply
  // gives 0.
  return {in.mid(9, 3).toInt(), location};
}

// On the embedded defaults the clients' calls reach the back end through no port. The stand-in Google page
// is served on one only while a sign-in shows it, to a browser that has the page's address, and the
// browser's answer comes to a port of its own; both close when the sign-in ends.
TEST(EmbeddedBackEndTest, CallsGoThroughNoPortAndOnlyAShownPageListens) {
  using quorvel::test_support::listeningPorts;
  MemorySessionStore store;
  QtScheduler scheduler;
  CloudHttp http;
  QUrl consent;
  CloudServices services(
      CloudSettings{}, store,
      [&consent](const QUrl& url) {
        // Stands in for opening a browser: the page's address is kept, and true reports it as
        // shown.
        consent = forwardedFrom(url);
        return true;
      },
      scheduler, http);
  OpenExchangesEnd ends{http};
  QTemporaryDir data;
  ASSERT_TRUE(services.startEmbeddedIfUnconfigured(data.path()));
  EXPECT_TRUE(listeningPorts().empty());
  const QString ana = QString::fromUtf8("ana@example.com");
  await(services.identity().signUp(ana, QString::fromUtf8("secret1")));
  ASSERT_TRUE(services.identity().currentUser().has_value());
  EXPECT_TRUE(listeningPorts().empty());

  // The cancelled sign-in runs first, so the completed one also shows that cancelling does not
  // block a later attempt.
  for (const bool completed : {false, true}) {
    consent.clear();
    // Not awaited yet: the call must have shown the page by the time it first suspends, as the
    // next line checks.
    auto signingIn = services.google().signIn();
    ASSERT_TRUE(consent.isValid());
    // The redirect address is itself a URL inside the query, so it is percent-decoded in full
    // before being parsed.
    const QUrl redirect(
        QUrlQuery(consent).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(listeningPorts(), (std::set<std::uint16_t>{quint16(consent.port()), quint16(redirect.port())}));
    if (!completed) {
      services.google().cancel();
      EXPECT_FALSE(await(std::move(signingIn)).has_value());
    } else {
      // The browser posts the page's form with what the page's address gave it, and follows the answer.
      std::thread browser([consent] {
        QUrlQuery form(consent);
        form.addQueryItem(QStringLiteral("login_hint"), QStringLiteral("bo@example.com"));
        form.addQueryItem(QStringLiteral("password"), QStringLiteral("provider1"));
        const auto [status, location] = browse(quint16(consent.port()), "POST", consent.path().toLatin1(),
                                               form.toString(QUrl::FullyEncoded).toLatin1());
        EXPECT_EQ(status, 302);
        const QUrl back(QString::fromLatin1(location));
        browse(quint16(back.port()), "GET", back.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
      });
      const auto account = await(std::move(signingIn));
      // Joined after the await, since joining first would stop the event loop the browser waits
      // on, and before the ASSERT, since returning with a joinable thread would end the process.
      browser.join();
      ASSERT_TRUE(account.has_value());
      EXPECT_EQ(account->email, QStringLiteral("bo@example.com"));
      EXPECT_FALSE(account->idToken.isEmpty());
    }
    EXPECT_TRUE(listeningPorts().empty()) << (completed ? "after the sign-in" : "after a cancelled one");
  }
}

}  // namespace
}  // namespace quorvel::cloud::test
