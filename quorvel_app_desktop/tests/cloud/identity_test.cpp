#include "local_cloud_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "cloud/cloud_errors.h"
#include "cloud/google_desktop_sign_in.h"
#include "cloud/loopback_redirect_listener.h"
#include "cloud/repositories/auth_repository.h"
#include "i18n/translations.h"
#include "quorvel_async/virtual_scheduler.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/zorp_exception.h"

#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::cloud::test {
namespace {

using C = ZorpExceptionCodesEnum;

// Real time moved on by a fixed amount, to make a token look old to the client.
class ShiftedScheduler final : public Scheduler {
 public:
  std::int64_t nowMs() const override { return base_.nowMs() + shiftMs; }
  TimerHandle singleShot(std::int64_t delayMs, Callback callback) override {
    return base_.singleShot(delayMs, std::move(callback));
  }
  TimerHandle periodic(std::int64_t intervalMs, Callback callback) override {
    return base_.periodic(intervalMs, std::move(callback));
  }
  std::int64_t shiftMs = 0;

 private:
  QtScheduler base_;
};

class AuthRepositoryTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    makeRepository([](const QUrl&) { return true; });
  }

  void makeRepository(GoogleDesktopSignIn::PageOpener opener) {
    google_ = std::make_unique<GoogleDesktopSignIn>(settings_, std::move(opener), http_);
    repository_ = std::make_unique<AuthRepository>(*main_.identity, *google_, [this]() -> QCoro::Task<void> {
      ++signOuts_;
      main_.identity->signOut();
      co_return;
    });
  }

  // Plays the browser opened with `opened`: the stand-in provider's page it forwards to posted with the
  // account's e-mail and password, then the loopback redirect.
  void browseAs(const QString& email, const QUrl& opened) {
    const QUrl consent = forwardedFrom(opened);
    ASSERT_TRUE(consent.isValid()) << opened.toString().toStdString();
    [](CloudHttp& http, QUrl url, QString who) -> QCoro::Task<void> {
      QUrlQuery form(url);
      form.addQueryItem(QStringLiteral("login_hint"), who);
      form.addQueryItem(QStringLiteral("password"), QStringLiteral("secret1"));
      url.setQuery(QString());
      QList<QPair<QByteArray, QByteArray>> headers;
      headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
      const HttpResult page =
          co_await http.send("POST", url, form.toString(QUrl::FullyEncoded).toUtf8(), headers);
      QByteArray location;
      for (const auto& [k, v] : page.headers) {
        if (k.compare("Location", Qt::CaseInsensitive) == 0) location = v;
      }
      co_await http.send("GET", QUrl::fromEncoded(location));
    }(http_, consent, email);
  }

  std::unique_ptr<GoogleDesktopSignIn> google_;
  std::unique_ptr<AuthRepository> repository_;
  int signOuts_ = 0;
};

TEST_F(AuthRepositoryTest, IdentityErrorsBecomeTheirCodes) {
  ASSERT_TRUE(
      await(repository_->registerAccount(QStringLiteral("ana@example.com"), QStringLiteral("secret1")))
          .isSuccess());
  ASSERT_TRUE(
      await(repository_->registerAccount(QStringLiteral("dis@example.com"), QStringLiteral("secret1")))
          .isSuccess());
  testCall("POST", QStringLiteral("/local/accounts:disable"), {{"email", "dis@example.com"}});
  const QString ana = QStringLiteral("ana@example.com");
  const QString good = QStringLiteral("secret1");
  const QString bad = QStringLiteral("wrong!!");

  struct Case {
    const char* name;
    std::function<QCoro::Task<ResponseStatusModel>()> call;
    C::Value code;
  };
  const std::vector<Case> cases = {
      {"no account",
       [&] { return repository_->signInUsingEmailPassword(QStringLiteral("none@example.com"), good); },
       C::firebaseAuthWrongPassword},
      {"wrong password", [&] { return repository_->signInUsingEmailPassword(ana, bad); },
       C::firebaseAuthWrongPassword},
      {"disabled",
       [&] { return repository_->signInUsingEmailPassword(QStringLiteral("dis@example.com"), good); },
       C::firebaseAuthUserDisabled},
      {"weak password",
       [&] { return repository_->registerAccount(QStringLiteral("new@example.com"), QStringLiteral("123")); },
       C::firebaseAuthWeakPassword},
      {"e-mail in use", [&] { return repository_->registerAccount(ana, good); }, C::firebaseAuthEmailInUse},
      {"invalid e-mail", [&] { return repository_->registerAccount(QStringLiteral("no-at-sign"), good); },
       C::firebaseAuthInvalidEmail},
  };
  for (const auto& c : cases) {
    const ResponseStatusModel status = await(c.call());
    EXPECT_TRUE(status.isFailed()) << c.name;
    EXPECT_TRUE(status.hasCode(c.code)) << c.name << ": " << status.codeText().toStdString();
    EXPECT_EQ(status.message, QStringLiteral("Success")) << c.name;
  }
  // Four wrong passwords so far would not lock; the fifth does, and then even the right one is refused.
  for (int i = 0; i < 4; ++i) await(repository_->signInUsingEmailPassword(ana, bad));
  const auto locked = await(repository_->signInUsingEmailPassword(ana, good));
  EXPECT_TRUE(locked.hasCode(C::firebaseAuthTooManyRequests)) << locked.codeText().toStdString();
}

TEST_F(AuthRepositoryTest, UnreachableServiceIsANetworkFailure) {
  TearDown();
  main_ = makeClients();
  makeRepository([](const QUrl&) { return true; });
  const auto status = await(
      repository_->signInUsingEmailPassword(QStringLiteral("a@example.com"), QStringLiteral("secret1")));
  EXPECT_TRUE(status.hasCode(C::firebaseAuthNetworkFailed)) << status.codeText().toStdString();
}

TEST_F(AuthRepositoryTest, SignUpVerifyFromTheOutboxAndSignIn) {
  int stateEvents = 0;
  QObject::connect(main_.identity.get(), &IdentityClient::authStateChanged, [&] { ++stateEvents; });
  ASSERT_TRUE(
      await(repository_->registerAccount(QStringLiteral("ana@example.com"), QStringLiteral("secret1")))
          .isSuccess());
  EXPECT_EQ(stateEvents, 0);  // published in a later turn
  EXPECT_TRUE(QTest::qWaitFor([&] { return stateEvents == 1; }, 2000));
  EXPECT_FALSE(main_.identity->currentUser()->emailVerified);
  ASSERT_TRUE(await(repository_->sendEmailValidation()).isSuccess());
  verifyFromOutbox(QStringLiteral("ana@example.com"));
  EXPECT_TRUE(await(main_.identity->reload()).emailVerified);

  main_.identity->signOut();
  EXPECT_FALSE(main_.store->load().has_value());
  ASSERT_TRUE(await(repository_->signInUsingEmailPassword(QStringLiteral("ana@example.com"),
                                                          QStringLiteral("secret1")))
                  .isSuccess());
  EXPECT_TRUE(main_.identity->currentUser()->emailVerified);
  EXPECT_FALSE(main_.store->load()->refreshToken.isEmpty());

  // A reset for an address without an account reads as sent.
  EXPECT_TRUE(await(repository_->sendPasswordResetEmail(QStringLiteral("none@example.com"))).isSuccess());
  const auto exists = await(repository_->verifyEmail(QStringLiteral("ana@example.com")));
  EXPECT_TRUE(exists.first.isSuccess());
  EXPECT_TRUE(exists.second);
}

TEST_F(AuthRepositoryTest, StoredSignInIsTakenBackWithoutTheNetwork) {
  ASSERT_TRUE(
      await(repository_->registerAccount(QStringLiteral("ana@example.com"), QStringLiteral("secret1")))
          .isSuccess());
  const QString uid = main_.identity->currentUser()->uid;
  IdentityClient again(settings_, *main_.store, scheduler_, http_);
  again.restore();
  ASSERT_TRUE(again.currentUser().has_value());
  EXPECT_EQ(again.currentUser()->uid, uid);
  EXPECT_EQ(again.currentUser()->email, QStringLiteral("ana@example.com"));
}

TEST_F(AuthRepositoryTest, TokenIsRenewedBeforeItExpiresAndOnceWhenRefused) {
  ShiftedScheduler clock;
  MemorySessionStore store;
  IdentityClient identity(settings_, store, clock, http_);
  DocumentClient documents(settings_, identity, clock, http_);
  await(identity.signUp(QStringLiteral("ana@example.com"), QStringLiteral("secret1")));
  const QString uid = identity.currentUser()->uid;

  // A fresh token is used as it is: a pending fault on the token service is not touched.
  injectFault(QStringLiteral("/v1/token"), 400);
  const QString first = await(identity.idToken());
  EXPECT_EQ(first, store.load()->idToken);

  // Within five minutes of its expiry it is renewed (here the fault proves the call was made).
  clock.shiftMs = 3600'000 - 4 * 60'000;
  EXPECT_THROW(await(identity.idToken()), zorp::FirebaseAuthException);
  EXPECT_TRUE(identity.currentUser().has_value());  // a failed renewal alone does not sign out
  const QString renewed = await(identity.idToken());
  EXPECT_FALSE(renewed.isEmpty());

  // A document call answered "unauthenticated" renews the token and is made again once.
  clock.shiftMs = 0;
  injectFault(QStringLiteral("/v1/projects/"), 401, QStringLiteral("UNAUTHENTICATED"));
  await(documents.update(QStringLiteral("users"), uid, {{"name", "Ana"}}));
  EXPECT_EQ(await(documents.get(QStringLiteral("users"), uid))["name"], "Ana");
}

TEST_F(AuthRepositoryTest, GoogleSignInThroughTheLoopbackRedirect) {
  QUrl seen;
  makeRepository([&](const QUrl& url) {
    seen = forwardedFrom(url);
    browseAs(QStringLiteral("new@example.com"), url);
    return true;
  });
  auto [status, isNew] = await(repository_->loginWithGoogle());
  ASSERT_TRUE(status.isSuccess()) << status.codeText().toStdString();
  EXPECT_TRUE(isNew);
  EXPECT_EQ(signOuts_, 1);
  EXPECT_EQ(QUrlQuery(seen).queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
  EXPECT_TRUE(QUrlQuery(seen)
                  .queryItemValue(QStringLiteral("redirect_uri"))
                  .startsWith(QStringLiteral("http://127.0.0.1:")));
  EXPECT_EQ(main_.identity->currentUser()->email, QStringLiteral("new@example.com"));
  EXPECT_EQ(main_.identity->currentUser()->signInProvider, QStringLiteral("google.com"));

  std::tie(status, isNew) = await(repository_->loginWithGoogle());
  ASSERT_TRUE(status.isSuccess());
  EXPECT_FALSE(isNew);  // the account exists since the first sign-in
}

// The browser is started with a command line any local user can read: it is handed only a page of the
// user's own (0600, in a folder of mode 0700) that forwards it to the consent page, so the state, the
// challenge and the answer port stay inside; the page goes when the sign-in ends. The answer is heard on a
// thread of its own: the browser gets its reply while the interface's thread is held.
TEST_F(AuthRepositoryTest, GoogleSignInHandsTheBrowserOnlyAPrivatePageThatForwardsToTheConsentPage) {
  const auto modeOf = [](const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return info.st_uid == ::getuid() ? static_cast<int>(info.st_mode & 07777) : -2;
  };
  QList<QUrl> handed;
  QUrl consent;
  int fileMode = 0;
  int folderMode = 0;
  makeRepository([&](const QUrl& url) {
    handed.append(url);
    consent = forwardedFrom(url);
    fileMode = modeOf(url.toLocalFile());
    folderMode = modeOf(QFileInfo(url.toLocalFile()).path());
    browseAs(QStringLiteral("new@example.com"), url);
    return true;
  });
  const auto [status, isNew] = await(repository_->loginWithGoogle());
  ASSERT_TRUE(status.isSuccess()) << status.codeText().toStdString();
  EXPECT_EQ(main_.identity->currentUser()->email, QStringLiteral("new@example.com"));
  ASSERT_EQ(handed.size(), 1);
  const QUrl& opened = handed.front();
  EXPECT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
  const QUrlQuery consentQuery(consent);
  const QString redirect = consentQuery.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
  const QStringList secrets = {consentQuery.queryItemValue(QStringLiteral("state")),
                               consentQuery.queryItemValue(QStringLiteral("code_challenge")),
                               QString::number(QUrl(redirect).port())};
  ASSERT_TRUE(redirect.startsWith(QStringLiteral("http://127.0.0.1:"))) << redirect.toStdString();
  const QString argument = QString::fromLatin1(opened.toEncoded());
  for (const QString& secret : secrets) {
    ASSERT_GE(secret.size(), 4);
    EXPECT_FALSE(argument.contains(secret)) << argument.toStdString() << " holds " << secret.toStdString();
  }
  EXPECT_EQ(fileMode, 0600);
  EXPECT_EQ(folderMode, 0700);
  EXPECT_FALSE(QFileInfo::exists(opened.toLocalFile())) << "the page outlived the sign-in";
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(opened.toLocalFile()).path())) << "its folder outlived it";

  // Declined in the browser while this thread waits in the opener for the browser's reply.
  QByteArray statusLine;
  makeRepository([&](const QUrl& url) {
    const QUrlQuery q(forwardedFrom(url));
    const QUrl answerTo(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    const QByteArray request = "GET /?state=" + q.queryItemValue(QStringLiteral("state")).toLatin1() +
                               "&error=access_denied HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::thread browser([&] {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(answerTo.port()));
      if (!socket.waitForConnected(10000)) return;
      socket.write(request);
      socket.waitForBytesWritten(10000);
      QByteArray reply;
      while (!reply.contains("\r\n") && socket.waitForReadyRead(10000)) reply += socket.readAll();
      statusLine = reply.left(reply.indexOf("\r\n"));
    });
    browser.join();
    return true;
  });
  const auto declined = await(repository_->loginWithGoogle());
  EXPECT_EQ(statusLine, QByteArray("HTTP/1.1 200 OK")) << "the answer waited for the interface's thread";
  EXPECT_TRUE(declined.first.isFailed());
}

// A browser may open more than one connection to the redirect at once (a look-ahead, the page's icon): each
// is answered in turn, and the burst neither resumes the waiting sign-in twice nor loses the real answer.
TEST_F(AuthRepositoryTest, GoogleSignInTakesABurstOfLoopbackConnections) {
  std::vector<std::unique_ptr<QTcpSocket>> browser;
  const auto playBrowser = [&](const QUrl& opened) {
    const QUrlQuery q(forwardedFrom(opened));
    const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    const QByteArray decline = "GET /?state=" + q.queryItemValue(QStringLiteral("state")).toLatin1() +
                               "&error=access_denied HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const QByteArray& request :
         {QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n"), QByteArray("PUT / HTTP/1.1\r\n\r\n"), decline}) {
      auto socket = std::make_unique<QTcpSocket>();
      socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
      ASSERT_TRUE(socket->waitForConnected(30000));
      socket->write(request);
      ASSERT_TRUE(socket->waitForBytesWritten(30000));
      browser.push_back(std::move(socket));
    }
  };
  GoogleDesktopSignIn signIn(
      settings_,
      [&](const QUrl& consent) {
        playBrowser(consent);
        return true;
      },
      http_);
  EXPECT_FALSE(await(signIn.signIn()).has_value());
  ASSERT_EQ(browser.size(), 3u);
  QList<QByteArray> statusLines;
  for (const auto& socket : browser) {
    QByteArray reply = socket->readAll();
    while (!reply.contains("\r\n") && socket->waitForReadyRead(30000)) reply += socket->readAll();
    statusLines.push_back(reply.left(reply.indexOf("\r\n")));
  }
  EXPECT_EQ(statusLines,
            (QList<QByteArray>{"HTTP/1.1 404 Not Found", "HTTP/1.1 400 Bad Request", "HTTP/1.1 200 OK"}));
}

// Other local programs may hold connections to the redirect port open, idle or with a head that never ends:
// the browser's answer is read at once beside them, not after their patience runs out one by one.
TEST_F(AuthRepositoryTest, GoogleSignInIsNotHeldUpByIdleLoopbackConnections) {
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  makeRepository([&](const QUrl& url) {
    const QUrl redirect(
        QUrlQuery(forwardedFrom(url)).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    for (const QByteArray& sent : {QByteArray(), QByteArray("GET /?state=wrong"), QByteArray()}) {
      auto socket = std::make_unique<QTcpSocket>();
      socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
      EXPECT_TRUE(socket->waitForConnected(30000));
      if (!sent.isEmpty()) {
        socket->write(sent);
        EXPECT_TRUE(socket->waitForBytesWritten(30000));
      }
      idle.push_back(std::move(socket));
    }
    browseAs(QString::fromUtf8("new@example.com"), url);
    return true;
  });
  std::optional<ResponseStatusModel> status;
  auto run = [&]() -> QCoro::Task<void> { status = (co_await repository_->loginWithGoogle()).first; };
  auto task = run();
  // Well inside one idle connection's 10 s patience.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 5000))
      << "the sign-in waited for the idle connections";
  EXPECT_TRUE(status->isSuccess()) << status->codeText().toStdString();
  EXPECT_EQ(main_.identity->currentUser()->email, QStringLiteral("new@example.com"));
  EXPECT_EQ(idle.size(), 3u);
}

// The hosted service removes the password of an unverified account that a provider signs in to; the
// look-up cannot tell verified from unverified, so a password account is never signed in by a provider.
// Without a browser the caller is given the address of the page that leads to the consent page, and the
// sign-in still waits for it: the address opened by hand signs the user in.
TEST_F(AuthRepositoryTest, GoogleSignInWithoutABrowserHandsOverTheAddressAndGoesOn) {
  makeRepository([](const QUrl&) { return false; });
  QUrl consent;
  std::function<void(const QUrl&)> noBrowser = [&](const QUrl& address) {
    consent = forwardedFrom(address);
    browseAs(QStringLiteral("nobrowser@example.com"), address);
  };
  auto [status, isNew] = await(repository_->loginWithGoogle(noBrowser));
  ASSERT_TRUE(status.isSuccess()) << status.codeText().toStdString();
  EXPECT_TRUE(isNew);
  EXPECT_TRUE(QUrlQuery(consent)
                  .queryItemValue(QStringLiteral("redirect_uri"))
                  .startsWith(QStringLiteral("http://127.0.0.1:")));
  EXPECT_EQ(main_.identity->currentUser()->email, QStringLiteral("nobrowser@example.com"));
}

TEST_F(AuthRepositoryTest, GoogleSignInOnAPasswordAccountIsRefusedAndThePasswordKept) {
  ASSERT_TRUE(
      await(repository_->registerAccount(QStringLiteral("ana@example.com"), QStringLiteral("secret1")))
          .isSuccess());
  main_.identity->signOut();
  makeRepository([&](const QUrl& url) {
    browseAs(QStringLiteral("ana@example.com"), url);
    return true;
  });
  const auto [status, isNew] = await(repository_->loginWithGoogle());
  EXPECT_TRUE(status.hasCode(C::firebaseAuthAccountExistsWithDifferentCredential))
      << status.codeText().toStdString();
  EXPECT_FALSE(isNew);
  EXPECT_FALSE(main_.identity->currentUser().has_value());
  ASSERT_TRUE(await(repository_->signInUsingEmailPassword(QStringLiteral("ana@example.com"),
                                                          QStringLiteral("secret1")))
                  .isSuccess());
  EXPECT_EQ(await(main_.identity->reload()).providers, QStringList{QStringLiteral("password")});
}

TEST_F(AuthRepositoryTest, AnIdTokenRefusedAgainAfterItsRenewalEndsInTheExpiredCode) {
  ASSERT_TRUE(
      await(repository_->registerAccount(QStringLiteral("ana@example.com"), QStringLiteral("secret1")))
          .isSuccess());
  Json fault = {
      {"pathPrefix", "/v1/accounts:lookup"}, {"status", 400}, {"message", "TOKEN_EXPIRED"}, {"count", 2}};
  testCall("POST", QStringLiteral("/local/faults"), fault);
  ResponseStatusModel status;
  try {
    await(main_.identity->reload());
  } catch (...) {
    status = ZorpException::handle(std::current_exception());
  }
  EXPECT_TRUE(status.hasCode(C::firebaseAuthTokenExpired)) << status.codeText().toStdString();
  EXPECT_TRUE(await(main_.identity->reload()).email ==
              QStringLiteral("ana@example.com"));  // tried once more, no more
}

// A connection to the redirect port from this thread. The listener under test lives in this thread
// too, so what the clients connect and send waits whole in the port's queue until the test lets events
// run: the order the listener meets things in is the test's, whatever the machine's pace.
struct RedirectClient {
  explicit RedirectClient(quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    connected = socket.waitForConnected(30000);
  }
  void send(const QByteArray& bytes) {
    socket.write(bytes);
    socket.waitForBytesWritten(30000);
  }
  // The first line of the answer, letting events run until it comes or the listener closes.
  std::string statusLine() {
    QByteArray reply;
    const bool ended = QTest::qWaitFor(
        [&] {
          reply += socket.readAll();
          return reply.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
        },
        10000);
    reply += socket.readAll();
    return ended ? reply.left(reply.indexOf("\r\n")).toStdString() : "(no answer in 10 s)";
  }
  QTcpSocket socket;
  bool connected = false;
};

void letListenerRun() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Any local program may open connections to the redirect port, as many as it likes, idle or with a head
// that is not the redirect's: the browser's answer gets through whenever they come, before it, queued
// behind it in the port or while its request is half sent, and the port never holds more than its bound.
TEST(LoopbackRedirectTest, TheAnswerGetsThroughAStormOfConnections) {
  constexpr std::size_t kMost = RedirectListener::kMostConnections;
  const QString state = QStringLiteral("Qm7dVx2LkP9wTz4RbN8cYh3JfS6gUa1E");
  const QByteArray request =
      "GET /?state=" + state.toLatin1() + "&code=4%2F0AbCdEf&scope=email HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const struct {
    const char* what;
    std::size_t before;     // connections the storm opens before the browser's
    QByteArray sentBefore;  // what each of them sends
    qsizetype firstPart;    // of the request, sent before the storm's second part
    std::size_t during;     // connections opened after the browser's first part
  } cases[] = {
      {"idle connections before the browser's", 2 * kMost, {}, request.size(), 0},
      {"idle connections queued in the port behind its whole request", kMost, {}, request.size(), kMost + 4},
      {"idle connections while its request is half sent", kMost, {}, 24, 2 * kMost},
      {"requests of another page that never end, before it", kMost + 4,
       "GET /favicon.ico HTTP/1.1\r\nHost: 127.", request.size(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QString> heard;
    RedirectListener listener(state, [&](QString code) { heard.push_back(code); });
    const quint16 port = listener.listen();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<RedirectClient>> storm;
    // Opened in batches the port's queue holds; the listener runs after each.
    const auto open = [&](std::size_t count, const QByteArray& sent) {
      for (std::size_t i = 0; i < count; ++i) {
        storm.push_back(std::make_unique<RedirectClient>(port));
        ASSERT_TRUE(storm.back()->connected);
        if (!sent.isEmpty()) storm.back()->send(sent);
        if (storm.size() % 20 == 0) letListenerRun();
      }
    };
    open(c.before, c.sentBefore);
    letListenerRun();
    RedirectClient browser(port);
    ASSERT_TRUE(browser.connected);
    browser.send(request.left(c.firstPart));
    // Queued behind the browser's connection in one batch: the listener meets all of them in one go.
    for (std::size_t i = 0; i < c.during; ++i) {
      storm.push_back(std::make_unique<RedirectClient>(port));
      ASSERT_TRUE(storm.back()->connected);
      if (c.firstPart < request.size() && storm.size() % 20 == 0) letListenerRun();
    }
    letListenerRun();
    if (c.firstPart < request.size()) browser.send(request.mid(c.firstPart));
    EXPECT_EQ(browser.statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(heard, std::vector<QString>{QStringLiteral("4/0AbCdEf")});
    EXPECT_LE(listener.held(), kMost);
    if (!c.sentBefore.isEmpty()) {
      // Answered as soon as their request line said where they were going, not left to hold a place.
      for (std::size_t i = 0; i < c.before; ++i)
        EXPECT_EQ(storm[i]->statusLine(), "HTTP/1.1 404 Not Found") << i;
    }
  }
}

// A cancel ends a sign-in that waits, on either road, before it returns (an abandoned sign-in may never get
// another turn of the loop), and an answer that comes after it changes nothing.
TEST(GoogleSignInCancelTest, ACancelEndsTheWaitBeforeItReturns) {
  for (const bool inWindow : {false, true}) {
    SCOPED_TRACE(inWindow ? "in the window" : "on the loopback redirect");
    CloudHttp http;
    GoogleDesktopSignIn google(
        CloudSettings{}, [](const QUrl&) { return true; }, http);
    std::function<void(const QUrl&)> answer;
    QUrl redirect;
    if (inWindow) {
      google.setPageServer([] {
        return GoogleDesktopSignIn::ServedPage{QUrl(QStringLiteral("http://127.0.0.1:1/page")),
                                               std::make_shared<int>(0)};
      });
      google.setPageShower([&](const QUrl&, const QUrl& to, std::function<void(const QUrl&)> answered) {
        redirect = to;
        answer = std::move(answered);
        return std::make_shared<int>(0);
      });
    }
    auto signingIn = google.signIn();
    ASSERT_FALSE(signingIn.isReady());
    google.cancel();
    EXPECT_TRUE(signingIn.isReady());
    if (answer) {
      QUrl late = redirect;
      late.setQuery(QStringLiteral("code=c"));
      answer(late);
    }
    EXPECT_FALSE(await(std::move(signingIn)).has_value());
  }
}

TEST(IdentityCodesTest, SessionAndPasswordCodesHaveTextsOfTheirOwn) {
  const QString generic =
      ZorpExceptionHelper::getMessage(ResponseStatusModel::failed(C::firebaseAuthNotMapped));
  std::set<QString> seen;
  for (const char* rest : {"MISSING_PASSWORD", "INVALID_ID_TOKEN", "TOKEN_EXPIRED"}) {
    const std::string code = identityCodeFor(rest);
    const ResponseStatusModel status = ZorpException::handle(zorp::FirebaseAuthException(code, rest));
    const QString text = ZorpExceptionHelper::getMessage(status);
    EXPECT_FALSE(text.isEmpty()) << rest;
    EXPECT_NE(text, generic) << rest;
    EXPECT_TRUE(seen.insert(text).second) << rest << " shares its text";
  }
}

// The expiry comes from the service's bytes: a claim or lifetime of any size is a time, never an overflow.
TEST(TokenExpiryTest, ClaimsAndLifetimesOfAnySizeGiveATime) {
  constexpr qint64 now = 1'800'000'000'000;
  constexpr qint64 far = std::numeric_limits<qint64>::max() / 4000 * 1000;
  const struct {
    const char* claims;
    const char* lifetime;
    qint64 expected;
  } cases[] = {
      {R"({"exp": 1900000000})", "", 1'900'000'000'000},
      {R"({"exp": 100000000000000000})", "", far},
      {R"({"exp": 18446744073709551615})", "", far},
      {R"({"exp": -5})", "", 0},
      {R"({"exp": "1900000000"})", "3600", now + 3'600'000},  // a claim of another type counts as none
      {"{}", "9000000000000000000", now + far},
      {"{}", "99999999999999999999", now},  // past any number: none
      {"{}", "-3600", now},
      {"{}", "", now},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokenExpiryMs(Json::parse(c.claims), QString::fromLatin1(c.lifetime), now), c.expected)
        << c.claims << " " << c.lifetime;
  }
}

TEST_F(AuthRepositoryTest, GoogleSignInNotCompletedInTimeIsATimeoutAndClosesItsPort) {
  VirtualScheduler virtualTime;
  ScopedSchedulerInstance scoped(virtualTime);
  QUrl redirect;
  makeRepository([&](const QUrl& url) {
    redirect = QUrl(QUrlQuery(forwardedFrom(url)).queryItemValue(QStringLiteral("redirect_uri")));
    return true;
  });
  auto task = repository_->loginWithGoogle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return redirect.isValid(); }, 5000));
  virtualTime.advanceBy(AuthRepository::kGoogleSignInLimitMs);
  const auto [status, isNew] = await(std::move(task));
  EXPECT_TRUE(status.hasCode(C::exceptionTimeout)) << status.codeText().toStdString();
  EXPECT_FALSE(isNew);
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
  EXPECT_FALSE(probe.waitForConnected(2000)) << "the loopback port is still open";
}

// A token service on a loopback port that gives every request the same answer (or closes at once), and
// counts them.
class ScriptedTokenService {
 public:
  ScriptedTokenService(int status, QByteArray body) : status_(status), body_(std::move(body)) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* client = server_.nextPendingConnection()) {
        QObject::connect(client, &QIODevice::readyRead, client, [this, client] { take(client); });
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  int requests = 0;

 private:
  void take(QTcpSocket* client) {
    QByteArray& in = pending_[client];
    in += client->readAll();
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0) return;
    ++requests;
    in.clear();
    if (status_ == 0) {
      client->abort();
      return;
    }
    client->write("HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Type: application/json\r\n" +
                  "Content-Length: " + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                  body_);
    client->disconnectFromHost();
  }

  int status_;
  QByteArray body_;
  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

// Four calls that want a token while it is due share one renewal; only the service's refusal of the refresh
// token ends the sign-in, and every other failure leaves it for a later try.
TEST(IdentityRenewalTest, OneRenewalAtATimeAndOnlyTheServicesRefusalEndsTheSignIn) {
  struct Case {
    const char* name;
    int status;  // 0: the connection closes without an answer
    const char* body;
    const char* code;
    bool endsSignIn;
  };
  const Case cases[] = {
      {"closed", 0, "", "network-request-failed", false},
      {"503", 503, R"({"error":{"code":503,"message":"UNAVAILABLE"}})", "service-unavailable", false},
      {"bare 500", 500, "", "service-unavailable", false},
      {"503 in the service's words", 503,
       R"({"error":{"code":503,"message":"The service is currently unavailable.","status":"UNAVAILABLE"}})",
       "service-unavailable", false},
      {"500 INTERNAL_ERROR", 500, R"({"error":{"code":500,"message":"INTERNAL_ERROR"}})",
       "service-unavailable", false},
      {"a 5xx message nobody knows", 502, R"({"error":{"code":502,"message":"BAD_GATEWAY_OF_SORTS"}})",
       "service-unavailable", false},
      {"UNAVAILABLE said as the status only", 400,
       R"({"error":{"code":400,"message":"Try later","status":"UNAVAILABLE"}})", "service-unavailable",
       false},
      {"429", 429, R"({"error":{"code":429,"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})", "too-many-requests",
       false},
      {"TOKEN_EXPIRED", 400, R"({"error":{"code":400,"message":"TOKEN_EXPIRED"}})", "user-token-expired",
       true},
      {"USER_DISABLED", 400, R"({"error":{"code":400,"message":"USER_DISABLED"}})", "user-disabled", true},
      {"INVALID_REFRESH_TOKEN", 400, R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN"}})",
       "invalid-refresh-token", true},
  };
  for (const Case& c : cases) {
    ScriptedTokenService service(c.status, c.body);
    CloudSettings settings;
    settings.identityHost = settings.secureTokenHost = service.base();
    settings.apiKey = QStringLiteral("k");
    MemorySessionStore store;
    store.save({QStringLiteral("uid-1"), QStringLiteral("old.token.x"), QStringLiteral("refresh-1"), 1});
    QtScheduler clock;
    CloudHttp http;
    IdentityClient identity(settings, store, clock, http);
    identity.restore();
    std::vector<std::string> outcomes(4);
    auto ask = [&identity](std::string& out) -> QCoro::Task<void> {
      try {
        co_await identity.idToken();
        out = "token";
      } catch (const zorp::FirebaseAuthException& e) {
        out = e.code();
      }
    };
    std::vector<QCoro::Task<void>> running;
    for (std::string& out : outcomes) running.push_back(ask(out));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return !o.empty(); });
        },
        10000))
        << c.name;
    EXPECT_EQ(service.requests, 1) << c.name;
    for (const std::string& out : outcomes) EXPECT_EQ(out, c.code) << c.name;
    EXPECT_EQ(identity.currentUser().has_value(), !c.endsSignIn) << c.name;
    EXPECT_EQ(store.load().has_value(), !c.endsSignIn) << c.name;
    http.abortAll();
  }
}

// A bare refusal that came through a proxy is the proxy's: said as such for the identity service, and as an
// unreachable database (never a permission the account lacks) for the documents; the services' own errors
// through the same proxy keep their codes.
TEST(ProxyErrorsTest, ABareRefusalThroughAProxyIsTheProxysNotTheServices) {
  const QString proxy = QStringLiteral("10.0.0.1:3128");
  const struct {
    int status;
    zorp::ProxyException::Kind kind;
    std::function<QString()> text;
  } cases[] = {
      {403, zorp::ProxyException::Kind::refused,
       [&] {
         return t().warnings.zorpException.proxyRefusedWith(
             {.proxy = proxy, .status = QStringLiteral("403")});
       }},
      // It could not reach the service: never said as a refusal.
      {502, zorp::ProxyException::Kind::gateway,
       [&] {
         return t().warnings.zorpException.proxyGatewayWith(
             {.proxy = proxy, .status = QStringLiteral("502")});
       }},
      {504, zorp::ProxyException::Kind::gateway,
       [&] {
         return t().warnings.zorpException.proxyGatewayWith(
             {.proxy = proxy, .status = QStringLiteral("504")});
       }},
  };
  for (const auto& c : cases) {
    HttpResult bare;
    bare.status = c.status;
    bare.body = "<html><body>The proxy's own page</body></html>";
    bare.proxy = proxy;
    try {
      throwIdentityError(bare);
    } catch (const zorp::ProxyException& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.status;
      EXPECT_EQ(e.proxy(), "10.0.0.1:3128");
      EXPECT_EQ(e.status(), c.status);
      const ResponseStatusModel shown = ZorpException::handle(std::current_exception());
      EXPECT_TRUE(shown.hasCode(C::firebaseAuthNetworkFailed));
      EXPECT_EQ(ZorpExceptionHelper::getMessage(shown), c.text()) << c.status;
    } catch (...) {
      ADD_FAILURE() << c.status << ": not a proxy failure";
    }
    try {
      throwDatabaseError(bare);
    } catch (const zorp::GrpcError& e) {
      EXPECT_EQ(e.code(), 14) << c.status;
    }
  }
  HttpResult bare;
  bare.proxy = proxy;
  HttpResult service = bare;
  service.status = 400;
  service.body = R"({"error":{"code":400,"message":"INVALID_PASSWORD"}})";
  try {
    throwIdentityError(service);
  } catch (const zorp::ProxyException&) {
    ADD_FAILURE() << "the service's own answer was taken for the proxy's";
  } catch (const zorp::FirebaseAuthException& e) {
    EXPECT_EQ(e.code(), "wrong-password");
  }
  service.status = 403;
  service.body =
      R"({"error":{"code":403,"message":"Missing or insufficient permissions.","status":"PERMISSION_DENIED"}})";
  try {
    throwDatabaseError(service);
  } catch (const zorp::GrpcError& e) {
    EXPECT_EQ(e.code(), 7);
  }
}

// The database names a status only in its own words; whatever else answers on the way (a gateway's page, an
// empty body, another service's error) says nothing of the document: never missing, never refused.
TEST(DatabaseErrorsTest, OnlyTheDatabasesOwnErrorBodyNamesAStatus) {
  const struct {
    const char* name;
    int status;
    const char* body;
    int code;
  } cases[] = {
      {"a gateway's 404 page", 404, "<html><body>404 Not Found</body></html>", 14},
      {"a 404 without a body", 404, "", 14},
      {"another service's words", 404, R"({"error":{"code":404,"message":"NOT_FOUND"}})", 14},
      {"a status of no name", 404, R"({"error":{"code":404,"status":"MISSING"}})", 14},
      {"NOT_FOUND with another HTTP status", 500, R"({"error":{"code":500,"status":"NOT_FOUND"}})", 14},
      {"a bare 403", 403, "<html>Forbidden</html>", 14},
      {"a bare 500", 500, "<html>Server Error</html>", 14},
      {"the database's NOT_FOUND", 404,
       R"({"error":{"code":404,"message":"no entity","status":"NOT_FOUND"}})", 5},
      {"the database's refusal", 403, R"({"error":{"code":403,"status":"PERMISSION_DENIED"}})", 7},
      {"a query's error, the first of a list", 400, R"([{"error":{"code":400,"status":"INVALID_ARGUMENT"}}])",
       3},
  };
  for (const auto& c : cases) {
    HttpResult result;
    result.status = c.status;
    result.body = c.body;
    try {
      throwDatabaseError(result);
    } catch (const zorp::GrpcError& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
    }
  }
}

}  // namespace
}  // namespace quorvel::cloud::test
