// The identity client against both our local back end and the hosted service's emulator: one suite, so a
// reading of the REST API that only our own back end shares shows up as a failure on the emulator.
#include "identity_servers.h"
#include "local_cloud_fixture.h"

#include "cloud/google_desktop_sign_in.h"
#include "cloud/repositories/auth_repository.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/zorp_exception.h"

#include <map>

namespace quorvel::cloud::test {
namespace {

using C = ZorpExceptionCodesEnum;

// A null server beside an existing entry means the start was tried and failed, and the string then
// holds the reason.
struct Running {
  std::unique_ptr<IdentityServer> server;
  QString unavailable;  // why the server could not run here
};

// Keyed by the test parameter, "local" or "emulator". The map is allocated once and never deleted,
// so no destructor runs for it at process exit. The servers are stopped and freed by
// TearDownTestSuite instead.
std::map<std::string, Running>& servers() {
  static auto* all = new std::map<std::string, Running>();
  return *all;
}

// Runs each test once per server name. googletest builds a new fixture object for every test, so
// settings, scheduler, HTTP client and identity clients start afresh, while the servers live in
// servers() and are shared between tests.
class IdentityContractTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Both parameter values belong to one suite, so this runs after the last test of either and
  // stops both servers. An entry whose start failed holds no server and is passed over. Clearing
  // the map lets a repeated run in the same process start them again.
  static void TearDownTestSuite() {
    for (auto& [kind, r] : servers()) {
      if (r.server) r.server->stop();
    }
    servers().clear();
  }

  void SetUp() override {
    // Each server starts at its first test and serves the rest of the process (ctest runs one test per
    // process, so the emulator's start is paid by each of its tests).
    if (!servers().count(GetParam())) {
      Running started;
      if (GetParam() == "local")
        started.server = std::make_unique<LocalIdentityServer>();
      else
        started.server = std::make_unique<EmulatorIdentityServer>();
      // The entry is stored whether or not the start worked. After a failure count() is 1 for that
      // name, so later tests report the kept reason at once and do not try the start again.
      if (!started.server->start(started.unavailable)) started.server.reset();
      servers()[GetParam()] = std::move(started);
    }
    Running& r = servers()[GetParam()];
    if (!r.server) {
      // Both macros return from SetUp, and googletest then leaves out the test body, so no test
      // runs with a null server_. A missing server is a skip only where maySkipUnavailable()
      // allows it; otherwise it fails, so that the contract cannot go unchecked unnoticed.
      if (maySkipUnavailable())
        GTEST_SKIP() << GetParam() << " not available: " << r.unavailable.toStdString();
      GTEST_FAIL() << GetParam() << " not available in a CI run: " << r.unavailable.toStdString();
    }
    server_ = r.server.get();
    reset(false);
  }

  // The order matters: the server is reset first, then its settings are read, and only then is a
  // client built from them. The new main_ has an empty store of its own, so no session from an
  // earlier round carries over. Tests call this again to switch enumeration protection.
  void reset(bool enumerationProtection) {
    server_->reset(enumerationProtection);
    settings_ = server_->settings();
    main_ = makeClient();
  }

  // One installation of the program. The parts are built on references to each other, so they sit
  // behind unique_ptr: moving a Client leaves the objects where they are. Members are destroyed in
  // reverse order, so the repository goes before the identity client, and that before its store.
  struct Client {
    std::unique_ptr<MemorySessionStore> store;
    std::unique_ptr<IdentityClient> identity;
    std::unique_ptr<GoogleDesktopSignIn> google;
    std::unique_ptr<AuthRepository> repository;
  };
  // Clients share the fixture's settings, scheduler and HTTP client but never a store, so a second
  // one acts as another installation talking to the same server.
  Client makeClient() {
    Client c;
    c.store = std::make_unique<MemorySessionStore>();
    c.identity = std::make_unique<IdentityClient>(settings_, *c.store, scheduler_, http_);
    // The callback ignores the URL and reports success, so it opens no browser during a test.
    c.google = std::make_unique<GoogleDesktopSignIn>(
        settings_, [](const QUrl&) { return true; }, http_);
    // The sign-out callback captures this plain pointer and not c, because c is a local that is
    // moved out on return, while the client it points to stays put.
    IdentityClient* identity = c.identity.get();
    c.repository =
        std::make_unique<AuthRepository>(*c.identity, *c.google, [identity]() -> QCoro::Task<void> {
          identity->signOut();
          co_return;
        });
    return c;
  }

  // Plays the user following the link in the e-mail: it takes the code from the server and posts
  // it straight to the REST API, without an ID token. The client under test is not told and learns
  // of it only by asking the server. The assertions end this helper only; the calling test goes on
  // after a failure.
  void applyVerification(const QString& email) {
    const QString code = server_->verificationCode(email);
    ASSERT_FALSE(code.isEmpty()) << "no verification e-mail for " << email.toStdString();
    const HttpResult r = await(http_.send(
        "POST", QUrl(settings_.identityHost + QStringLiteral("/v1/accounts:update?key=") + settings_.apiKey),
        QByteArray::fromStdString(Json{{"oobCode", code.toStdString()}}.dump()),
        {{"Content-Type", "application/json"}}));
    ASSERT_TRUE(r.isSuccess()) << r.body.toStdString();
  }

  // Not owned; the entry in servers() owns it.
  IdentityServer* server_ = nullptr;
  CloudSettings settings_;
  QtScheduler scheduler_;
  CloudHttp http_;
  // Declared last so that it is destroyed first, before the settings, scheduler and HTTP client it
  // was built with.
  Client main_;
};

TEST_P(IdentityContractTest, PasswordPathErrorsMapToTheirCodesWithAndWithoutEnumerationProtection) {
  const QString ana = QStringLiteral("ana@example.com");
  const QString good = QStringLiteral("secret1");
  for (const bool protection : {false, true}) {
    SCOPED_TRACE(protection ? "with enumeration protection" : "without enumeration protection");
    // Each round registers the same addresses, which succeeds only because the reset drops the
    // accounts of the round before.
    reset(protection);
    auto& repo = *main_.repository;
    ASSERT_TRUE(await(repo.registerAccount(ana, good)).isSuccess());
    ASSERT_TRUE(await(repo.registerAccount(QStringLiteral("dis@example.com"), good)).isSuccess());
    // The uid is that of the account registered last, which is the one signed in now. Registering
    // ana second would pair her uid with the other address.
    server_->disable(main_.identity->currentUser()->uid, QStringLiteral("dis@example.com"));
    main_.identity->signOut();

    struct Case {
      const char* name;
      std::function<QCoro::Task<ResponseStatusModel>()> call;
      C::Value code;  // exceptionDefault: success
    };
    // The calls run in this order against one server state. An unknown account, a wrong password
    // and a malformed address must all give the same code in both rounds, and a reset for an
    // unknown address must succeed, so the answers do not tell which addresses have accounts. The
    // right password comes last and shows that the refusals before it left the account usable.
    const std::vector<Case> cases = {
        {"no account",
         [&] { return repo.signInUsingEmailPassword(QStringLiteral("none@example.com"), good); },
         C::firebaseAuthWrongPassword},
        {"wrong password", [&] { return repo.signInUsingEmailPassword(ana, QStringLiteral("wrong!!")); },
         C::firebaseAuthWrongPassword},
        {"malformed e-mail",
         [&] { return repo.signInUsingEmailPassword(QStringLiteral("no-at-sign"), good); },
         C::firebaseAuthWrongPassword},
        {"missing password", [&] { return repo.signInUsingEmailPassword(ana, QString()); },
         C::firebaseAuthMissingPassword},
        {"disabled", [&] { return repo.signInUsingEmailPassword(QStringLiteral("dis@example.com"), good); },
         C::firebaseAuthUserDisabled},
        {"weak password",
         [&] { return repo.registerAccount(QStringLiteral("new@example.com"), QStringLiteral("123")); },
         C::firebaseAuthWeakPassword},
        {"e-mail in use", [&] { return repo.registerAccount(ana, good); }, C::firebaseAuthEmailInUse},
        {"register a malformed e-mail",
         [&] { return repo.registerAccount(QStringLiteral("no-at-sign"), good); },
         C::firebaseAuthInvalidEmail},
        // Refused by the program before any server sees it, on the hosted road too.
        {"register a look-alike of an e-mail",
         [&] { return repo.registerAccount(QString::fromUtf8("an\u034fa@example.com"), good); },
         C::firebaseAuthInvalidEmail},
        {"reset without an account",
         [&] { return repo.sendPasswordResetEmail(QStringLiteral("none@example.com")); },
         C::exceptionDefault},
        {"reset of a malformed e-mail",
         [&] { return repo.sendPasswordResetEmail(QStringLiteral("no-at-sign")); }, C::exceptionDefault},
        {"right password", [&] { return repo.signInUsingEmailPassword(ana, good); }, C::exceptionDefault},
    };
    for (const auto& c : cases) {
      const ResponseStatusModel status = await(c.call());
      if (c.code == C::exceptionDefault) {
        EXPECT_TRUE(status.isSuccess()) << c.name << ": " << status.codeText().toStdString();
        continue;
      }
      EXPECT_TRUE(status.isFailed()) << c.name;
      EXPECT_TRUE(status.hasCode(c.code)) << c.name << ": " << status.codeText().toStdString();
    }
  }
}

TEST_P(IdentityContractTest, VerificationEmailThenReloadAndSignInAgain) {
  const QString ana = QStringLiteral("ana@example.com");
  ASSERT_TRUE(await(main_.repository->registerAccount(ana, QStringLiteral("secret1"))).isSuccess());
  EXPECT_FALSE(main_.identity->currentUser()->emailVerified);
  ASSERT_TRUE(await(main_.repository->sendEmailValidation()).isSuccess());
  applyVerification(ana);
  EXPECT_TRUE(await(main_.identity->reload()).emailVerified);
  EXPECT_EQ(main_.identity->currentUser()->providers, QStringList{QStringLiteral("password")});

  // Signing in anew shows that the verified flag also comes with a sign-in, not only with a
  // reload.
  main_.identity->signOut();
  ASSERT_TRUE(await(main_.repository->signInUsingEmailPassword(ana, QStringLiteral("secret1"))).isSuccess());
  EXPECT_TRUE(main_.identity->currentUser()->emailVerified);
  const auto [status, exists] = await(main_.repository->verifyEmail(ana));
  EXPECT_TRUE(status.isSuccess());
  EXPECT_TRUE(exists);
}

TEST_P(IdentityContractTest, AnIdTokenRefusedAsExpiredIsRenewedOnceAndTheCallMadeAgain) {
  ASSERT_TRUE(
      await(main_.repository->registerAccount(QStringLiteral("ana@example.com"), QStringLiteral("secret1")))
          .isSuccess());
  // A second client signs in to the same account and supplies the ID token that expireIdTokens
  // asks for. main_ takes no part, so it still holds its older token and has no sign that the
  // server will refuse it.
  Client elsewhere = makeClient();
  await(elsewhere.identity->signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1")));
  server_->expireIdTokens(elsewhere.identity->tokens()->idToken);

  // Succeeds only if the client answers the refusal by renewing the token and repeating the call.
  // The calls further down then work with the renewed token.
  EXPECT_EQ(await(main_.identity->reload()).email, QStringLiteral("ana@example.com"));
  EXPECT_EQ(main_.store->load()->idToken, main_.identity->tokens()->idToken);  // the renewed token is kept
  await(main_.identity->updateDisplayName(QStringLiteral("Ana")));
  EXPECT_EQ(await(main_.identity->reload()).displayName, QStringLiteral("Ana"));
  EXPECT_TRUE(await(main_.repository->sendEmailValidation()).isSuccess());
}

TEST_P(IdentityContractTest, AnIdTokenTheServiceCannotReadHasItsOwnCode) {
  ASSERT_TRUE(
      await(main_.repository->registerAccount(QStringLiteral("ana@example.com"), QStringLiteral("secret1")))
          .isSuccess());
  // Only the ID token and its expiry are changed; the other tokens stay those of a real session.
  SessionTokens broken = *main_.identity->tokens();
  broken.idToken = QStringLiteral("not-a-token");
  // 3600'000 ms is one hour ahead.
  broken.expiresAtMs = scheduler_.nowMs() + 3600'000;  // the client has no reason to renew it first
  MemorySessionStore store;
  store.save(broken);
  IdentityClient identity(settings_, store, scheduler_, http_);
  identity.restore();
  ResponseStatusModel status;
  // The identity client reports failure by throwing, where the repository returns a status, so the
  // exception is turned into a status here to compare its code.
  try {
    await(identity.reload());
  } catch (...) {
    status = ZorpException::handle(std::current_exception());
  }
  EXPECT_TRUE(status.hasCode(C::firebaseAuthInvalidIdToken)) << status.codeText().toStdString();
}

// The two provider cases below need a provider token the server takes from a test; our back end takes only
// its own stand-in provider's (its Google road is covered by AuthRepositoryTest).
// Under enumeration protection the look-up lists no methods, so the address's password sign-in that this
// installation made or used is what keeps the provider from taking the account over.
TEST_P(IdentityContractTest, AProviderSignInNeverTakesThePasswordSignInAway) {
  for (const bool protection : {false, true}) {
    SCOPED_TRACE(protection ? "with enumeration protection" : "without enumeration protection");
    reset(protection);
    const QString ana = QString::fromUtf8("ana@example.com");
    const QString providerToken = server_->providerIdToken(QStringLiteral("apple-ana"), ana, true);
    // The skip leaves the whole test in its first round, before anything was checked.
    if (providerToken.isEmpty()) GTEST_SKIP() << server_->name() << " takes no provider token made by a test";
    ASSERT_TRUE(
        await(main_.repository->registerAccount(ana, QStringLiteral("secret1"))).isSuccess());  // unverified
    main_.identity->signOut();

    // The same address as typed another way is the same address.
    const auto [status, isNew] = await(main_.repository->loginWithApple(
        QStringLiteral("access"), providerToken, QString::fromUtf8("Ana@Example.com")));
    EXPECT_TRUE(status.hasCode(C::firebaseAuthAccountExistsWithDifferentCredential))
        << status.codeText().toStdString();
    EXPECT_FALSE(isNew);
    EXPECT_FALSE(ZorpExceptionHelper::getMessage(status).isEmpty());
    // A refused provider sign-in must not leave a session behind.
    EXPECT_FALSE(main_.identity->currentUser().has_value());
    // The password still signs in, and the account has no other provider.
    EXPECT_TRUE(
        await(main_.repository->signInUsingEmailPassword(ana, QStringLiteral("secret1"))).isSuccess());
    // Had the provider been linked to the account, it would be listed here beside the password.
    EXPECT_EQ(await(main_.identity->reload()).providers, QStringList{QStringLiteral("password")});

    // An address without an account signs up through the provider.
    const QString bia = QString::fromUtf8("bia@example.com");
    // The counterpart of the refusal: with the same client and the same kind of token, an address
    // without an account gets in, so it was the existing password account that caused the refusal.
    const auto [created, biaIsNew] = await(main_.repository->loginWithApple(
        QStringLiteral("access"), server_->providerIdToken(QStringLiteral("apple-bia"), bia, true), bia));
    ASSERT_TRUE(created.isSuccess()) << created.codeText().toStdString();
    EXPECT_TRUE(biaIsNew);
    EXPECT_EQ(main_.identity->currentUser()->email, bia);
    EXPECT_EQ(main_.identity->currentUser()->signInProvider, QStringLiteral("apple.com"));
  }
}

TEST_P(IdentityContractTest, AProviderAddressTheServiceWantsConfirmedGetsAClearAnswer) {
  const QString ana = QStringLiteral("ana@example.com");
  // Made before the reset and used after it, so that a server without such tokens is skipped
  // early. The last argument is false here, where the test above passes true.
  const QString providerToken = server_->providerIdToken(QStringLiteral("apple-ana"), ana, false);
  if (providerToken.isEmpty()) GTEST_SKIP() << server_->name() << " takes no provider token made by a test";
  // Under protection the look-up tells nothing, so the service's own answer is what the user sees.
  reset(true);
  ASSERT_TRUE(await(main_.repository->registerAccount(ana, QStringLiteral("secret1"))).isSuccess());
  const auto [status, isNew] =
      await(main_.repository->loginWithApple(QStringLiteral("access"), providerToken, ana));
  EXPECT_TRUE(status.hasCode(C::firebaseAuthAccountExistsWithDifferentCredential))
      << status.codeText().toStdString();
  EXPECT_FALSE(main_.identity->currentUser().has_value());
  EXPECT_TRUE(await(main_.repository->signInUsingEmailPassword(ana, QStringLiteral("secret1"))).isSuccess());
}

// SetUp compares the parameter with "local" and takes any other value for the emulator. The value
// also ends the test's name, as in "/local", so a new one may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Servers, IdentityContractTest, ::testing::Values("local", "emulator"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace quorvel::cloud::test
