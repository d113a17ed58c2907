#include "local_cloud_fixture.h"

#include "cloud/firebase_helper.h"
#include "cloud/repositories/user_repository.h"
#include "cloud/services/auth_service.h"
#include "cloud/services/user_service.h"
#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "navigation/services/app_service.h"
#include "quorvel_async/virtual_scheduler.h"

#include <QElapsedTimer>
#include <QTest>

namespace quorvel::cloud::test {
namespace {

// Records where the service sends the user; "to" ignores the route already shown, as the controller does.
class RecordingNavigator : public AuthNavigator {
 public:
  QString currentPath() const override { return path; }
  void to(const QString& p) override {
    if (p == path) return;
    path = p;
    events << QStringLiteral("to:") + p;
  }
  void direct(const QString& p) override {
    path = p;
    events << QStringLiteral("direct:") + p;
  }
  void clearHistory() override { events << QStringLiteral("clear"); }

  QString path = QStringLiteral("/status/loading");
  QStringList events;
};

QString base64Url(const Json& j) {
  return QString::fromLatin1(QByteArray::fromStdString(j.dump()).toBase64(QByteArray::Base64UrlEncoding |
                                                                          QByteArray::OmitTrailingEquals));
}

QString tokenWith(const Json& payload) {
  return base64Url(Json{{"alg", "none"}}) + QLatin1Char('.') + base64Url(payload) + QStringLiteral(".sig");
}

// Maps compared as the database compares them: without their key order.
nlohmann::json plain(const Json& j) { return nlohmann::json::parse(j.dump()); }

Json completeRecord(const QString& uid, const QString& email) {
  return Json{{"id", uid.toStdString()},
              {"name", "Ana Souza"},
              {"email", email.toStdString()},
              {"phone", "11987654321"},
              {"register", "12345678909"}};
}

class AuthServiceTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    cloud_ = std::make_unique<CloudServices>(
        settings_, *main_.store, [](const QUrl&) { return true; }, scheduler_, http_);
    CloudServices::setInstance(cloud_.get());
    FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;
    repository_ = std::make_unique<UserRepository>(*cloud_);
    UserService::ListSources lists;
    lists.loadSubscriptions = [] {};  // the sharing lists are not what these tests look at
    users_ = std::make_unique<UserService>(*repository_, std::move(lists), &virtual_);
    AppService::Dependencies appDeps;
    appDeps.subscribeNetwork = [this](std::function<void(NetworkStatusEnum)> l) {
      return network_.listen(std::move(l));
    };
    AppService::setInstance(std::make_unique<AppService>(std::move(appDeps)));
  }

  void TearDown() override {
    // Writes nobody waits for (the look-up at sign-in) end while the clients they run in still live.
    http_.abortAll();
    AuthService::setInstance(nullptr);
    AppService::setInstance(nullptr);
    users_.reset();
    repository_.reset();
    CloudServices::setInstance(nullptr);
    cloud_.reset();
    FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;
    LocalCloudTest::TearDown();
  }

  // The start-up sequence: the stored sign-in's token hand-over (which already reaches the service), then
  // the service's start as the last one.
  AuthService& start() {
    AuthService::Dependencies deps;
    deps.cloud = cloud_.get();
    deps.users = users_.get();
    deps.navigator = &navigator_;
    deps.scheduler = &virtual_;
    deps.isOffline = [this] { return offline_; };
    deps.revokeAuthToken = [] {};
    deps.disposeNotifications = [this] { ++notificationDisposals_; };
    AuthService::setInstance(std::make_unique<AuthService>(std::move(deps)));
    await(FirebaseHelper::initializeFirebase());
    await(FirebaseHelper::handleTokenAuth());
    completed_ = AuthService::instance().dataStatusStream().listen(
        [this](const DataStatusEnum&) { ++completedEvents_; });
    AuthService::init();
    return AuthService::instance();
  }

  // Runs both loops (the HTTP replies and the virtual timers) until the condition holds.
  bool settle(const std::function<bool()>& done, int realMs = 8000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < realMs) {
      virtual_.runPending();
      if (done()) return true;
      QTest::qWait(2);
    }
    return done();
  }
  // Lets whatever is in flight finish without a condition to wait for.
  void drain(int realMs = 300) {
    settle([] { return false; }, realMs);
  }

  // An account whose sign-in stays stored, as after an earlier run of the program.
  QString storedAccount(const QString& email, bool verified) {
    signUp(main_, email);
    if (verified) {
      await(main_.identity->sendEmailVerification());
      verifyFromOutbox(email);
      await(main_.identity->idToken(true));  // a token that carries the verified e-mail
    }
    return main_.identity->currentUser()->uid;
  }
  // An account that is not signed in on this computer.
  QString signedOutAccount(const QString& email, bool verified) {
    const QString uid = storedAccount(email, verified);
    main_.identity->signOut();
    return uid;
  }

  int verificationMails(const QString& email) {
    int n = 0;
    for (const auto& m : outbox())
      if (m.value("email", "") == email.toStdString() && m.value("requestType", "") == "VERIFY_EMAIL") ++n;
    return n;
  }

  Json storedRecord(const QString& uid) {
    Clients reader = makeClients();
    return await(cloud_->documents().get(QStringLiteral("users"), uid));
  }

  quorvel::VirtualScheduler virtual_;
  std::unique_ptr<CloudServices> cloud_;
  std::unique_ptr<UserRepository> repository_;
  std::unique_ptr<UserService> users_;
  RecordingNavigator navigator_;
  quorvel::Broadcast<NetworkStatusEnum> network_;
  quorvel::Subscription completed_;
  int completedEvents_ = 0;
  int notificationDisposals_ = 0;
  bool offline_ = false;
};

TEST_F(AuthServiceTest, StoredSignInWithACompleteRecordGoesHomeWithTheHistoryCleared) {
  const QString uid = storedAccount(QStringLiteral("ana@example.com"), true);
  seed(QStringLiteral("users"), uid, completeRecord(uid, QStringLiteral("ana@example.com")));
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }))
      << navigator_.events.join(' ').toStdString();
  EXPECT_EQ(navigator_.events, (QStringList{"clear", "to:/home"}));
  EXPECT_EQ(auth.status(), UserServiceStatusEnum::valid);
  EXPECT_TRUE(auth.isUserLogged());
  EXPECT_FALSE(auth.isProviderLogin());  // the token names the password provider
  EXPECT_EQ(users_->user().name, QStringLiteral("Ana Souza"));
  EXPECT_TRUE(users_->isInitialised());
  EXPECT_TRUE(settle([&] { return completedEvents_ > 0; }));
}

TEST_F(AuthServiceTest, UnverifiedAccountGetsTheNoticeOnceAndIsSignedOut) {
  const QString email = QStringLiteral("bia@example.com");
  const QString uid = signedOutAccount(email, false);
  seed(QStringLiteral("users"), uid, completeRecord(uid, email));
  AuthService& auth = start();
  // Nobody signed in at start: on to the sign-in page.
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }));
  EXPECT_EQ(completedEvents_, 0);

  EXPECT_TRUE(await(auth.loginWithEmail(email, QStringLiteral("secret1"))).isSuccess());
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kNotice && !auth.currentUser(); }))
      << navigator_.events.join(' ').toStdString();
  drain();
  EXPECT_EQ(auth.status(), UserServiceStatusEnum::emailNotVerified);
  // The sign-out that followed left the notice page in place.
  const qsizetype notice = navigator_.events.lastIndexOf(QStringLiteral("direct:/auth/notice"));
  ASSERT_GE(notice, 0);
  for (qsizetype i = notice + 1; i < navigator_.events.size(); ++i) EXPECT_EQ(navigator_.events[i], "clear");
  EXPECT_FALSE(auth.isUserLogged());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::invalid);
  EXPECT_EQ(verificationMails(email), 1);
  EXPECT_EQ(notificationDisposals_, 1);

  // A second sign-in in the same run sends no second e-mail while the first one went out.
  EXPECT_TRUE(await(auth.loginWithEmail(email, QStringLiteral("secret1"))).isSuccess());
  ASSERT_TRUE(settle(
      [&] { return !auth.currentUser() && auth.status() == UserServiceStatusEnum::emailNotVerified; }));
  drain();
  EXPECT_EQ(verificationMails(email), 1);
}

TEST_F(AuthServiceTest, MissingRecordIsCreatedAndLeadsToCompleteDataThenHome) {
  const QString email = QStringLiteral("caio@example.com");
  const QString uid = signedOutAccount(email, true);
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }));
  EXPECT_TRUE(await(auth.loginWithEmail(email, QStringLiteral("secret1"))).isSuccess());
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kCompleteData; }))
      << navigator_.events.join(' ').toStdString();
  EXPECT_EQ(auth.status(), UserServiceStatusEnum::missingFields);
  const Json created = storedRecord(uid);
  EXPECT_EQ(created.value("id", ""), uid.toStdString());
  EXPECT_EQ(created.value("email", ""), email.toStdString());

  UserModel filled = users_->user();
  filled.name = QStringLiteral("Caio Lima");
  filled.phone = QStringLiteral("(11) 98765-4321");
  filled.register_ = QStringLiteral("123.456.789-09");
  EXPECT_TRUE(await(auth.handleUserUpdate(filled)).isSuccess());
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }));
  const Json saved = storedRecord(uid);
  EXPECT_EQ(saved.value("phone", ""), "11987654321");
  EXPECT_EQ(saved.value("register", ""), "12345678909");
  EXPECT_EQ(auth.user().phone, QStringLiteral("11987654321"));
}

TEST_F(AuthServiceTest, RegistrationShowsTheNoticeAndSignsOutOneSecondLater) {
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }));
  navigator_.to(AuthService::kCompleteData);  // the user filled the page
  UserModel user;
  user.email = QStringLiteral("dani@example.com");
  user.name = QStringLiteral("Dani Reis");
  user.phone = QStringLiteral("(21) 99876-5432");
  user.register_ = QStringLiteral("123.456.789-09");
  EXPECT_TRUE(await(auth.register_(user, QStringLiteral("secret1"))).isSuccess());
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kNotice; }))
      << navigator_.events.join(' ').toStdString();
  EXPECT_EQ(auth.status(), UserServiceStatusEnum::loggedOut);
  ASSERT_TRUE(auth.currentUser().has_value());
  const QString uid = auth.currentUser()->uid;
  const Json saved = storedRecord(uid);
  EXPECT_EQ(saved.value("name", ""), "Dani Reis");
  EXPECT_EQ(saved.value("phone", ""), "21998765432");

  drain();
  EXPECT_TRUE(auth.currentUser().has_value()) << "signed out before the second had passed";
  virtual_.advanceBy(AuthService::kSignOutAfterRegisterMs);
  ASSERT_TRUE(settle([&] { return !auth.currentUser() && !auth.isUserLogged(); }));
  drain();
  EXPECT_EQ(navigator_.path, AuthService::kNotice);
  EXPECT_EQ(verificationMails(QStringLiteral("dani@example.com")), 1);
}

TEST_F(AuthServiceTest, RegistrationWithAnEmailInUseReturnsToLoginOnlyFromCompleteData) {
  signedOutAccount(QStringLiteral("eva@example.com"), true);
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }));
  UserModel user;
  user.email = QStringLiteral("eva@example.com");

  navigator_.to(AuthService::kCompleteData);
  const ResponseStatusModel inUse = await(auth.register_(user, QStringLiteral("secret1")));
  EXPECT_TRUE(inUse.hasCode(ZorpExceptionCodesEnum::firebaseAuthEmailInUse));
  virtual_.advanceBy(AuthService::kEmailInUseReturnMs - 1);
  EXPECT_EQ(navigator_.path, AuthService::kCompleteData);
  virtual_.advanceBy(1);
  EXPECT_EQ(navigator_.path, AuthService::kLogin);

  // Left within the 6 s: no navigation afterwards.
  navigator_.to(AuthService::kCompleteData);
  await(auth.register_(user, QStringLiteral("secret1")));
  navigator_.to(QStringLiteral("/auth/forgot-password"));
  navigator_.events.clear();
  virtual_.advanceBy(AuthService::kEmailInUseReturnMs);
  EXPECT_TRUE(navigator_.events.isEmpty()) << navigator_.events.join(' ').toStdString();
}

TEST_F(AuthServiceTest, RequiredUpdateOrMaintenanceSendsTheSignedInUserToTheStatusNotice) {
  struct Case {
    const char* name;
    bool update;
  };
  for (const Case c : {Case{"required update", true}, Case{"maintenance", false}}) {
    SCOPED_TRACE(c.name);
    AppService::Dependencies appDeps;
    appDeps.subscribeNetwork = [this](std::function<void(NetworkStatusEnum)> l) {
      return network_.listen(std::move(l));
    };
    if (c.update) {
      appDeps.readAppVersion = []() -> QCoro::Task<ResponseWith<VersionControlModel>> {
        VersionControlModel versions;
        versions.latestVersion.major = 9;
        co_return ResponseWith<VersionControlModel>{ResponseStatusModel{}, versions};
      };
    } else {
      appDeps.readCloudStatus = []() -> QCoro::Task<ResponseWith<AppCloudStatusModel>> {
        AppCloudStatusModel status;
        status.isUnderMaintenance = true;
        co_return ResponseWith<AppCloudStatusModel>{ResponseStatusModel{}, status};
      };
    }
    AppService::setInstance(std::make_unique<AppService>(std::move(appDeps)));
    AppService::instance().start();
    ASSERT_TRUE(AppService::instance().hasRequiredUpdate() || AppService::instance().hasCloudMaintenance());

    const QString email = QString::fromLatin1(c.update ? "fabi@example.com" : "gil@example.com");
    const QString uid = storedAccount(email, true);
    seed(QStringLiteral("users"), uid, completeRecord(uid, email));
    AuthService& auth = start();
    ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kStatusNotice; }))
        << navigator_.events.join(' ').toStdString();
    drain();
    EXPECT_EQ(navigator_.path, AuthService::kStatusNotice);
    EXPECT_EQ(auth.status(), UserServiceStatusEnum::valid);
    // A forced redirect (the network back on a status page) routes by status as if nothing blocked.
    auth.handleRedirect(true);
    EXPECT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }));

    AuthService::setInstance(nullptr);
    main_.identity->signOut();
    navigator_ = RecordingNavigator();
  }
}

TEST_F(AuthServiceTest, UnreachableCloudAtStartKeepsTheSignInAndChecksItWhenTheNetworkIsBack) {
  const QString email = QStringLiteral("hugo@example.com");
  const QString uid = storedAccount(email, true);
  seed(QStringLiteral("users"), uid, completeRecord(uid, email));
  injectFault(QStringLiteral("/v1/projects/test-project/databases/(default)/documents/users"), 503,
              QStringLiteral("UNAVAILABLE"));
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return completedEvents_ > 0; }));
  drain();
  // The start ends on the status page, which says why; nothing routes by a status nobody could read.
  EXPECT_EQ(navigator_.events, QStringList{QStringLiteral("to:/status/notice")})
      << navigator_.events.join(' ').toStdString();
  ASSERT_TRUE(auth.cloudUnreachable().has_value());
  EXPECT_TRUE(auth.cloudUnreachable()->hasCode(ZorpExceptionCodesEnum::grpcUnavailable));
  EXPECT_TRUE(auth.isUserLogged());
  EXPECT_TRUE(auth.currentUser().has_value());

  auth.handleRedirect(true);  // what the application service calls when the network returns
  EXPECT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }))
      << navigator_.events.join(' ').toStdString();
  EXPECT_FALSE(auth.cloudUnreachable().has_value());
}

// Only the database's own NOT_FOUND for the record's read means a new account, and its record is made only
// where none is stored. Any other failed read of a complete record (the service's words or a page of the
// way's: a gateway's 404, an empty body), at start or at a sign-in from the sign-in page, keeps the sign-in,
// shows the status page and is tried again by itself. In no row is a stored record written over.
TEST_F(AuthServiceTest, OnlyTheDatabasesNotFoundLeadsToTheCompletionPageAndNoStoredRecordIsWritten) {
  enum class Stored { complete, none, otherTypes };
  enum class Ends { statusPageThenHome, home, completion };
  struct Case {
    const char* name;
    int status;              // 0: no fault
    const char* grpcStatus;  // the database's words
    const char* bare;        // or a body in nobody's words (nullptr: none of them)
    bool atSignIn;           // signed in from the sign-in page rather than kept from an earlier run
    Stored stored;
    Ends ends;
  };
  const char* page404 = "<html><body><h1>404 Not Found</h1><hr>edge gateway</body></html>";
  const Case cases[] = {
      {"503 UNAVAILABLE", 503, "UNAVAILABLE", nullptr, false, Stored::complete, Ends::statusPageThenHome},
      {"500 INTERNAL", 500, "INTERNAL", nullptr, false, Stored::complete, Ends::statusPageThenHome},
      {"a bare 502", 502, "", nullptr, false, Stored::complete, Ends::statusPageThenHome},
      {"429", 429, "RESOURCE_EXHAUSTED", nullptr, false, Stored::complete, Ends::statusPageThenHome},
      {"403 PERMISSION_DENIED", 403, "PERMISSION_DENIED", nullptr, false, Stored::complete,
       Ends::statusPageThenHome},
      {"500 at a sign-in", 500, "INTERNAL", nullptr, true, Stored::complete, Ends::statusPageThenHome},
      {"a gateway's 404 page", 404, "", page404, false, Stored::complete, Ends::statusPageThenHome},
      {"a gateway's 404 page at a sign-in", 404, "", page404, true, Stored::complete,
       Ends::statusPageThenHome},
      {"a 404 without a body", 404, "", "", false, Stored::complete, Ends::statusPageThenHome},
      {"a 404 without a body at a sign-in", 404, "", "", true, Stored::complete, Ends::statusPageThenHome},
      {"a bare 403", 403, "", "<html><body>403 Forbidden</body></html>", false, Stored::complete,
       Ends::statusPageThenHome},
      {"a bare 500 at a sign-in", 500, "", "<html><body>500 Server Error</body></html>", true,
       Stored::complete, Ends::statusPageThenHome},
      // The read says there is none while one is stored (another program made it meanwhile): the new
      // record is refused, and the stored one read again.
      {"NOT_FOUND over a stored record", 404, "NOT_FOUND", nullptr, false, Stored::complete, Ends::home},
      {"NOT_FOUND over a stored record at a sign-in", 404, "NOT_FOUND", nullptr, true, Stored::complete,
       Ends::home},
      {"a field of another type", 0, "", nullptr, false, Stored::otherTypes, Ends::home},
      {"no record", 0, "", nullptr, false, Stored::none, Ends::completion},
      {"no record at a sign-in", 404, "NOT_FOUND", nullptr, true, Stored::none, Ends::completion},
  };
  const QString usersPath = QStringLiteral("/v1/projects/test-project/databases/(default)/documents/users");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString email = QStringLiteral("kim%1@example.com").arg(n++);
    const QString uid = c.atSignIn ? signedOutAccount(email, true) : storedAccount(email, true);
    Json before = completeRecord(uid, email);
    if (c.stored == Stored::otherTypes) {
      before["company"] = "Acme";
      before["permissions"] = "admin";
    }
    if (c.stored != Stored::none) seed(QStringLiteral("users"), uid, before);
    if (c.bare)
      injectBareFault(usersPath, c.status, QByteArray(c.bare));
    else if (c.status)
      injectFault(usersPath, c.status, QString::fromLatin1(c.grpcStatus));
    AuthService& auth = start();
    if (c.atSignIn) {
      ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }));
      EXPECT_TRUE(await(auth.loginWithEmail(email, QStringLiteral("secret1"))).isSuccess());
    }
    const QString shown = c.ends == Ends::statusPageThenHome ? AuthService::kStatusNotice
                          : c.ends == Ends::home             ? AuthService::kHome
                                                             : AuthService::kCompleteData;
    ASSERT_TRUE(settle([&] { return navigator_.path == shown; }))
        << navigator_.events.join(' ').toStdString();
    drain();
    EXPECT_EQ(navigator_.path, shown) << navigator_.events.join(' ').toStdString();
    EXPECT_TRUE(auth.isUserLogged());
    ASSERT_TRUE(auth.currentUser().has_value());
    EXPECT_EQ(auth.currentUser()->uid, uid);
    if (c.ends == Ends::completion) {
      // The new record holds only what the account gives; nothing the user was not asked for.
      EXPECT_EQ(plain(storedRecord(uid)),
                plain(Json{{"id", uid.toStdString()}, {"email", email.toStdString()}}));
      EXPECT_EQ(auth.status(), UserServiceStatusEnum::missingFields);
    } else {
      if (c.ends == Ends::statusPageThenHome) {
        EXPECT_NE(auth.status(), UserServiceStatusEnum::missingFields);
        EXPECT_TRUE(auth.cloudUnreachable().has_value());
        // The service answers again: the next try, on its own, reaches home with the record as it was.
        virtual_.advanceBy(AuthService::kUnreachableRetryMs);
        EXPECT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }))
            << navigator_.events.join(' ').toStdString();
      }
      EXPECT_FALSE(navigator_.events.contains(QStringLiteral("to:") + AuthService::kCompleteData));
      EXPECT_FALSE(auth.cloudUnreachable().has_value());
      EXPECT_EQ(users_->user().name, QStringLiteral("Ana Souza"));
      EXPECT_EQ(plain(storedRecord(uid)), plain(before));
    }

    http_.abortAll();
    AuthService::setInstance(nullptr);
    main_.identity->signOut();
    users_->clearUser();
    navigator_ = RecordingNavigator();
  }
}

// A registration's record write that meets a stored record (an earlier try whose answer was lost) leaves it
// as it is, and the account goes on with what is stored.
TEST_F(AuthServiceTest, ARegistrationsRecordNeverReplacesAStoredOne) {
  const QString email = QStringLiteral("nia@example.com");
  const QString uid = storedAccount(email, true);
  const Json before = completeRecord(uid, email);
  seed(QStringLiteral("users"), uid, before);
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }));
  UserModel typed;
  typed.email = email;
  typed.name = QStringLiteral("Nia Typed Again");
  typed.phone = QStringLiteral("(21) 91234-5678");
  EXPECT_TRUE(await(auth.create(typed)).isSuccess());
  drain();
  EXPECT_EQ(plain(storedRecord(uid)), plain(before));
  EXPECT_EQ(auth.user().name, QStringLiteral("Ana Souza"));
  EXPECT_EQ(users_->user().phone, QStringLiteral("11987654321"));
  // A registration signs out a moment later, as after any account made: let that end with the test.
  virtual_.advanceBy(AuthService::kSignOutAfterRegisterMs);
  drain();
}

// The completion page shows name, register and phone; what it saves names the account by its own id and
// address, whatever the page's copy of the record holds, and leaves every other field as stored.
TEST_F(AuthServiceTest, TheCompletionFormWritesOnlyItsFieldsAndKeepsTheRecordsIdAndEmail) {
  const QString email = QStringLiteral("lu@example.com");
  const QString uid = storedAccount(email, true);
  Json record = completeRecord(uid, email);
  record["phone"] = "1198765";  // too short: the account is sent to the completion page
  record["company"] = {{"name", "Acme"}, {"email", "office@acme.example"}};
  record["permissions"] = Json::array({"admin"});
  seed(QStringLiteral("users"), uid, record);
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kCompleteData; }))
      << navigator_.events.join(' ').toStdString();

  // What the page hands over: its three fields on a record that lacks id and e-mail (as a page built from
  // an empty record would).
  UserModel filled;
  filled.name = QStringLiteral("Lu Prado");
  filled.phone = QStringLiteral("(11) 98765-4321");
  filled.register_ = QStringLiteral("987.654.321-00");
  EXPECT_TRUE(await(auth.handleUserUpdate(filled)).isSuccess());
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }))
      << navigator_.events.join(' ').toStdString();
  Json expected = record;
  expected["name"] = "Lu Prado";
  expected["phone"] = "11987654321";
  expected["register"] = "98765432100";
  EXPECT_EQ(plain(storedRecord(uid)), plain(expected));
  EXPECT_EQ(auth.user().id, uid);
  EXPECT_EQ(auth.user().email, email);
  EXPECT_EQ(auth.user().company.name, QStringLiteral("Acme"));
}

TEST_F(AuthServiceTest, ASignInEndedByTheIdentityServiceSignsTheProgramOut) {
  const QString uid = storedAccount(QStringLiteral("ivo@example.com"), true);
  seed(QStringLiteral("users"), uid, completeRecord(uid, QStringLiteral("ivo@example.com")));
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }));
  // What the client does when the service no longer honours the refresh token.
  cloud_->identity().signOut();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }))
      << navigator_.events.join(' ').toStdString();
  EXPECT_FALSE(auth.isUserLogged());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::invalid);
  EXPECT_EQ(notificationDisposals_, 1);
  EXPECT_FALSE(users_->user().id.has_value());
}

// What the account pages hold unsaved is written by the sign-out while its session stands, before the
// record is emptied and the identity service signed out; a save whose holder went is not run.
TEST_F(AuthServiceTest, ASignOutRunsTheSignOutSavesBeforeItEndsTheSession) {
  const QString uid = storedAccount(QStringLiteral("jon@example.com"), true);
  seed(QStringLiteral("users"), uid, completeRecord(uid, QStringLiteral("jon@example.com")));
  start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }));
  QStringList seen;
  const auto write = [this, &seen]() -> QCoro::Task<ResponseStatusModel> {
    seen << QStringLiteral("signed in: %1, held: %2")
                .arg(cloud_->identity().currentUser() ? QStringLiteral("yes") : QStringLiteral("no"),
                     users_->user().id ? QStringLiteral("record") : QStringLiteral("empty"));
    UserModel edited = users_->user();
    edited.name = QString::fromUtf8("Jon Reis");
    const ResponseStatusModel written = co_await users_->updateUser(edited);
    seen << (written.isSuccess() ? QStringLiteral("written") : QStringLiteral("not written"));
    co_return written;
  };
  const auto save = [this, &write] { users_->track(QStringLiteral("the name"), write()); };
  const quorvel::Subscription saving = users_->addSignOutSave(save);
  int gone = 0;
  quorvel::Subscription(users_->addSignOutSave([&gone] { ++gone; })).cancel();

  await(AuthService::logout());
  EXPECT_EQ(seen, (QStringList{"signed in: yes, held: record", "written"}));
  EXPECT_EQ(gone, 0);
  EXPECT_FALSE(users_->user().id.has_value());
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }))
      << navigator_.events.join(' ').toStdString();
  await(main_.identity->signInWithPassword(QStringLiteral("jon@example.com"), QStringLiteral("secret1")));
  EXPECT_EQ(await(main_.documents->get(QStringLiteral("users"), uid)).value("name", ""), "Jon Reis");
}

// A write that never ends (a stalled connection) holds the sign-out no longer than its limit on the
// scheduler's clock; the sign-out then ends the session and says what was not saved, a failed write too.
TEST_F(AuthServiceTest, ASignOutWaitsForItsSavesAtMostItsLimitAndSaysWhatWasNotSaved) {
  const QString uid = storedAccount(QStringLiteral("lia@example.com"), true);
  seed(QStringLiteral("users"), uid, completeRecord(uid, QStringLiteral("lia@example.com")));
  start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }));
  struct Alerts : NotificationSink {
    Alerts() { NotificationController::setSink(this); }
    ~Alerts() override { NotificationController::setSink(nullptr); }
    void alert(const ResponseStatusModel& r, const AppAlertModel&) override { shown << r.message; }
    void snackBar(const ResponseStatusModel&, const AppAlertModel&) override {}
    QStringList shown;
  } alerts;
  const auto stalled = [this]() -> QCoro::Task<ResponseStatusModel> {
    co_await virtual_.sleep(10 * 60 * 1000);
    co_return ResponseStatusModel{};
  };
  const auto refused = []() -> QCoro::Task<ResponseStatusModel> {
    ResponseStatusModel failed;
    failed.status = ResponseStatusEnum::failed;
    co_return failed;
  };
  const auto quick = []() -> QCoro::Task<ResponseStatusModel> { co_return ResponseStatusModel{}; };
  quorvel::Subscription saving = users_->addSignOutSave([&] {
    users_->track(QStringLiteral("the company data"), stalled());
    users_->track(QStringLiteral("the notification changes"), refused());
    users_->track(QStringLiteral("the user data"), quick());
  });

  const std::int64_t before = virtual_.nowMs();
  bool ended = false;
  const auto signOut = [&ended]() -> QCoro::Task<void> {
    co_await AuthService::logout();
    ended = true;
  };
  auto signingOut = signOut();
  // The clock moves in small steps while the replies of the back end come in real time.
  QElapsedTimer real;
  real.start();
  while (!ended && real.elapsed() < 8000) {
    virtual_.advanceBy(50);
    QTest::qWait(2);
  }
  ASSERT_TRUE(ended);
  EXPECT_GE(virtual_.nowMs() - before, AuthService::kSignOutSaveLimitMs);
  EXPECT_LE(virtual_.nowMs() - before, 5000);
  EXPECT_FALSE(cloud_->identity().currentUser().has_value());
  ASSERT_EQ(alerts.shown.size(), 1) << alerts.shown.join(" | ").toStdString();
  EXPECT_EQ(alerts.shown[0].toStdString(),
            t().views.accountSettings
                .unsavedAtSignOut({.items = QStringLiteral("the company data, the notification changes")})
                .toStdString());

  // A sign-out with nothing left to send says nothing.
  saving.cancel();
  await(cloud_->identity().signInWithPassword(QStringLiteral("lia@example.com"), QStringLiteral("secret1")));
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kHome; }));
  await(AuthService::logout());
  EXPECT_EQ(alerts.shown.size(), 1);
  // The stalled write ends before its clock goes.
  virtual_.advanceBy(10 * 60 * 1000);
  drain(50);
}

TEST_F(AuthServiceTest, LoggedOutRedirectsOnlyWhenForced) {
  AuthService& auth = start();
  ASSERT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }));
  navigator_.to(QStringLiteral("/auth/forgot-password"));
  auth.handleRedirect();
  drain(100);
  EXPECT_EQ(navigator_.path, QStringLiteral("/auth/forgot-password"));
  auth.handleRedirect(true);
  EXPECT_TRUE(settle([&] { return navigator_.path == AuthService::kLogin; }));
  offline_ = true;
  auth.handleRedirect();
  EXPECT_TRUE(settle([&] { return navigator_.path == AuthService::kStatusNotice; }));
}

TEST(AuthServiceRules, ValidationRulesInTheirOrder) {
  UserModel complete;
  complete.name = QStringLiteral("Ana");
  complete.email = QStringLiteral("ana@example.com");
  complete.phone = QStringLiteral("11987654321");
  complete.register_ = QStringLiteral("123");
  using S = UserServiceStatusEnum;
  struct Case {
    const char* name;
    std::function<void(UserModel&)> change;
    bool verified;
    bool provider;
    S before;
    S expected;
  };
  const std::vector<Case> cases = {
      {"complete and verified", [](UserModel&) {}, true, false, S::loggedOut, S::valid},
      {"unverified e-mail sign-in", [](UserModel&) {}, false, false, S::valid, S::emailNotVerified},
      {"provider sign-in with unverified e-mail", [](UserModel&) {}, false, true, S::loggedOut, S::valid},
      {"10-digit phone", [](UserModel& u) { u.phone = "1198765432"; }, true, false, S::valid,
       S::missingFields},
      {"2-character name", [](UserModel& u) { u.name = "An"; }, true, false, S::valid, S::missingFields},
      {"no name", [](UserModel& u) { u.name.reset(); }, true, false, S::valid, S::missingFields},
      {"2-character register", [](UserModel& u) { u.register_ = "12"; }, true, false, S::valid,
       S::missingFields},
      {"bad e-mail", [](UserModel& u) { u.email = "Ana@example.com"; }, true, false, S::valid,
       S::missingFields},
      {"missing fields win over an unverified e-mail", [](UserModel& u) { u.phone.clear(); }, false, false,
       S::valid, S::missingFields},
      {"accountedCreated survives", [](UserModel& u) { u.phone.clear(); }, false, false, S::accountedCreated,
       S::accountedCreated},
  };
  for (const auto& c : cases) {
    UserModel record = complete;
    c.change(record);
    EXPECT_EQ(AuthService::validate(c.before, record, c.verified, c.provider), c.expected) << c.name;
  }
}

TEST_F(AuthServiceTest, SetTokenReadsTheSignInProvider) {
  AuthService& auth = start();
  struct Case {
    Json payload;
    bool providerLogin;
  };
  const std::vector<Case> cases = {
      {{{"firebase", {{"sign_in_provider", "password"}}}}, false},
      {{{"firebase", {{"sign_in_provider", "google.com"}}}}, true},
      {{{"firebase", {{"sign_in_provider", "apple.com"}}}}, true},
      {{{"sub", "x"}}, true},
  };
  for (const auto& c : cases) {
    const QString token = tokenWith(c.payload);
    auth.setToken(token);
    EXPECT_EQ(auth.isProviderLogin(), c.providerLogin) << c.payload.dump();
    EXPECT_EQ(auth.userToken(), token);
  }
  EXPECT_ANY_THROW(auth.setToken(QStringLiteral("not-a-token")));
}

}  // namespace
}  // namespace quorvel::cloud::test
