#include "backend_fixture.h"

#include <QCryptographicHash>

namespace quorvel::local_cloud::test {
namespace {

using IdentityTest = BackendTest;

TEST_F(IdentityTest, SignUpSignInAndTheErrorTable) {
  account("ana@example.com");
  struct Case {
    const char* op;
    Json body;
    const char* messagePrefix;
  } cases[] = {
      {"signUp", {{"email", "ana@example.com"}, {"password", "secret1"}}, "EMAIL_EXISTS"},
      {"signUp", {{"email", "bob@example.com"}, {"password", "123"}}, "WEAK_PASSWORD"},
      {"signUp", {{"email", "not-an-email"}, {"password", "secret1"}}, "INVALID_EMAIL"},
      {"signInWithPassword", {{"email", "nobody@example.com"}, {"password", "secret1"}}, "EMAIL_NOT_FOUND"},
      {"signInWithPassword", {{"email", "ana@example.com"}, {"password", "wrong!"}}, "INVALID_PASSWORD"},
  };
  for (const auto& c : cases) {
    const auto r = identity(c.op, c.body);
    EXPECT_EQ(r.status, 400) << c.op;
    EXPECT_EQ(errorMessage(r).rfind(c.messagePrefix, 0), 0u) << errorMessage(r);
  }
  // E-mails compare without regard to case, as the hosted service does.
  const auto ok = identity("signInWithPassword", {{"email", "Ana@Example.com"}, {"password", "secret1"}});
  ASSERT_EQ(ok.status, 200);
  EXPECT_FALSE(ok.body.value("idToken", "").empty());
  EXPECT_FALSE(ok.body.value("refreshToken", "").empty());
}

TEST_F(IdentityTest, RepeatedWrongPasswordsLockTheAccountForAWhile) {
  account("ana@example.com");
  for (int i = 0; i < 5; ++i) identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "bad!!!"}});
  auto r = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  EXPECT_EQ(errorMessage(r).rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0), 0u) << errorMessage(r);
  now_ += 301'000;
  r = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  EXPECT_EQ(r.status, 200);
}

TEST_F(IdentityTest, DisabledAccountCannotSignInNorRefresh) {
  account("ana@example.com");
  const auto signedIn = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  call("POST", QStringLiteral("/local/accounts:disable"), {{"email", "ana@example.com"}});
  EXPECT_EQ(errorMessage(identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}})),
            "USER_DISABLED");
  const auto refresh = call("POST", QStringLiteral("/v1/token"),
                            {{"grant_type", "refresh_token"}, {"refresh_token", signedIn.body["refreshToken"]}});
  EXPECT_EQ(errorMessage(refresh), "USER_DISABLED");
}

TEST_F(IdentityTest, EnumerationProtectionHidesWhichPartWasWrong) {
  LocalCloudConfig config;
  config.emailEnumerationProtection = true;
  make(config);
  account("ana@example.com");
  for (const char* email : {"ana@example.com", "nobody@example.com"}) {
    EXPECT_EQ(errorMessage(identity("signInWithPassword", {{"email", email}, {"password", "wrong!"}})),
              "INVALID_LOGIN_CREDENTIALS");
  }
  const auto methods = identity("createAuthUri", {{"identifier", "ana@example.com"}, {"continueUri", "http://localhost"}});
  EXPECT_FALSE(methods.body.contains("signinMethods"));
  EXPECT_EQ(identity("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "nobody@example.com"}}).status, 200);
}

// Outside test mode there is no outbox and no mail: a reset is refused for every address, known or not,
// instead of being answered as sent.
TEST_F(IdentityTest, OutsideTestModeAPasswordResetIsRefusedAsUndeliverable) {
  make({}, false);
  account("ana@example.com");
  for (const char* email : {"ana@example.com", "nobody@example.com"}) {
    const auto r = identity("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", email}});
    EXPECT_EQ(r.status, 400) << email;
    EXPECT_EQ(errorMessage(r), "EMAIL_DELIVERY_UNAVAILABLE") << email;
  }
}

TEST_F(IdentityTest, VerificationThroughTheOutbox) {
  const auto [uid, token] = account("ana@example.com");
  auto info = identity("lookup", {{"idToken", token.toStdString()}});
  EXPECT_FALSE(info.body["users"][0].value("emailVerified", true));
  ASSERT_EQ(identity("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", token.toStdString()}}).status, 200);
  const auto outbox = call("GET", QStringLiteral("/local/outbox"));
  ASSERT_EQ(outbox.body["messages"].size(), 1u);
  const auto code = outbox.body["messages"][0]["oobCode"];
  EXPECT_EQ(identity("update", {{"oobCode", code}}).status, 200);
  EXPECT_EQ(errorMessage(identity("update", {{"oobCode", code}})), "INVALID_OOB_CODE");  // single use
  info = identity("lookup", {{"idToken", token.toStdString()}});
  EXPECT_TRUE(info.body["users"][0].value("emailVerified", false));
}

TEST_F(IdentityTest, EmbeddedModeVerifiesNewAccountsAtOnce) {
  LocalCloudConfig config;
  config.embedded = true;
  make(config);
  const auto [uid, token] = account("ana@example.com");
  EXPECT_TRUE(identity("lookup", {{"idToken", token.toStdString()}}).body["users"][0].value("emailVerified", false));
}

TEST_F(IdentityTest, TokensExpireAndRefreshGivesANewOne) {
  const auto [uid, token] = account("ana@example.com");
  const auto signedIn = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  now_ += 3601'000;
  EXPECT_EQ(errorMessage(identity("lookup", {{"idToken", token.toStdString()}})), "INVALID_ID_TOKEN");
  const auto fresh = call("POST", QStringLiteral("/v1/token"),
                          {{"grant_type", "refresh_token"}, {"refresh_token", signedIn.body["refreshToken"]}});
  ASSERT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.body.value("user_id", ""), uid.toStdString());
  EXPECT_EQ(identity("lookup", {{"idToken", fresh.body["id_token"]}}).status, 200);
}

TEST_F(IdentityTest, PasswordChangeEndsOtherSessionsAndReturnsNewTokens) {
  const auto [uid, token] = account("ana@example.com");
  const auto other = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  const auto changed = identity("update", {{"idToken", token.toStdString()}, {"password", "secret2"},
                                           {"returnSecureToken", true}});
  ASSERT_EQ(changed.status, 200);
  EXPECT_FALSE(changed.body.value("refreshToken", "").empty());
  EXPECT_EQ(errorMessage(call("POST", QStringLiteral("/v1/token"),
                              {{"grant_type", "refresh_token"}, {"refresh_token", other.body["refreshToken"]}})),
            "INVALID_REFRESH_TOKEN");
  EXPECT_EQ(identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret2"}}).status, 200);
}

TEST_F(IdentityTest, ProviderSignInNeedsAStandInTokenAndLinksTheExistingAccount) {
  account("ana@example.com");
  const auto idp = [&](const QString& idToken) {
    return identity("signInWithIdp",
                    {{"postBody", ("id_token=" + idToken + "&providerId=google.com").toStdString()},
                     {"requestUri", "http://localhost"}, {"returnSecureToken", true}});
  };
  EXPECT_EQ(idp(QStringLiteral("forged.token.value")).status, 400);

  // The authorisation code flow of the stand-in provider, with PKCE.
  const QString verifier = QStringLiteral("verifier-verifier-verifier-verifier-verifier");
  const QString challenge = QString::fromLatin1(
      QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("client_id"), QStringLiteral("desktop"));
  q.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:4711/"));
  q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
  q.addQueryItem(QStringLiteral("code_challenge"), challenge);
  q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
  q.addQueryItem(QStringLiteral("state"), QStringLiteral("xyz"));
  q.addQueryItem(QStringLiteral("login_hint"), QStringLiteral("ana@example.com"));
  q.addQueryItem(QStringLiteral("password"), QStringLiteral("secret1"));
  HttpRequest auth;  // the stand-in page's form, posted back
  auth.method = "POST";
  auth.path = QStringLiteral("/o/oauth2/auth");
  auth.body = q.toString(QUrl::FullyEncoded).toUtf8();
  const HttpReply redirect = backend_->handle(auth);
  ASSERT_EQ(redirect.status, 302);
  const QUrlQuery back(QUrl(QString::fromLatin1(redirect.headers[0].second)).query());
  EXPECT_EQ(back.queryItemValue(QStringLiteral("state")), QStringLiteral("xyz"));

  const auto exchange = [&](const QUrlQuery& from, const QString& v) {
    HttpRequest token;
    token.method = "POST";
    token.path = QStringLiteral("/o/oauth2/token");
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), from.queryItemValue(QStringLiteral("code")));
    form.addQueryItem(QStringLiteral("code_verifier"), v);
    form.addQueryItem(QStringLiteral("client_id"), QStringLiteral("desktop"));
    form.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:4711/"));
    token.body = form.toString(QUrl::FullyEncoded).toUtf8();
    const HttpReply r = backend_->handle(token);
    return std::pair{r.status, Json::parse(r.body.toStdString(), nullptr, false)};
  };
  EXPECT_EQ(exchange(back, QStringLiteral("another-verifier")).first, 400);  // also burns the code
  EXPECT_EQ(exchange(back, verifier).first, 400);
  // A fresh code with the right verifier.
  const HttpReply again = backend_->handle(auth);
  const auto tokens = exchange(QUrlQuery(QUrl(QString::fromLatin1(again.headers[0].second)).query()), verifier);
  ASSERT_EQ(tokens.first, 200) << tokens.second.dump();
  const auto idToken = QString::fromStdString(tokens.second["id_token"]);
  const auto signedIn = idp(idToken);
  ASSERT_EQ(signedIn.status, 200) << signedIn.body.dump();
  EXPECT_FALSE(signedIn.body.value("isNewUser", true));
  const auto methods = identity("createAuthUri", {{"identifier", "ana@example.com"}, {"continueUri", "http://localhost"}});
  EXPECT_EQ(methods.body["signinMethods"], Json::array({"password", "google.com"}));
}

}  // namespace
}  // namespace quorvel::local_cloud::test
