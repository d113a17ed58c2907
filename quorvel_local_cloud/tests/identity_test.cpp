#include "backend_fixture.h"

#include "local_cloud/password_hasher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>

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

// A new address is one the sign-in pages would take: invisible characters and a trailing dot would give
// an account of its own beside the one it is displayed like.
TEST_F(IdentityTest, SignUpRefusesTheAddressesThePagesRefuse) {
  account("zw@example.com");
  const char* const refused[] = {
      "z\u200bw@example.com",  // zero-width space
      "zw\u00ad@example.com",  // soft hyphen
      "zw\u200d@example.com",  // zero-width joiner
      "\u200ezw@example.com",  // left-to-right mark
      "zw\u2060@example.com",  // word joiner
      "zw\u2063@example.com",  // invisible separator
      "zw@exa\u200bmple.com",  // in the domain
      "dot@example.com.",      // trailing dot
      "dot@example..com",      // empty label
      "dot@-example.com",      // label starting with a hyphen
      "tab\t@example.com",     // control character
      // Invisible without being format characters: default-ignorable code points and blank letters.
      "own\u034fer@example.com",   // combining grapheme joiner
      "zw\ufe0f@example.com",      // variation selector 16
      "zw\U000E0100@example.com",  // variation selector 17
      "zw\u180b@example.com",      // Mongolian free variation selector
      "\u115fzw@example.com",      // Hangul choseong filler
      "zw\u1160@example.com",      // Hangul jungseong filler
      "zw\u3164@example.com",      // Hangul filler
      "zw\uffa0@example.com",      // halfwidth Hangul filler
      "zw\u17b4@example.com",      // Khmer inherent vowel
      "zw\u2800@example.com",      // braille blank
      "zw\U00016FE4@example.com",  // Khitan filler
      "zw\u061c@example.com",      // Arabic letter mark
      "zw\u202e@example.com",      // right-to-left override
      "zw\u206f@example.com",      // nominal digit shapes
      "zw\ufeff@example.com",      // zero-width no-break space
      "zw\ufff0@example.com",      // reserved default-ignorable
      "zw\U0001BCA0@example.com",  // shorthand format letter overlap
      "zw\U0001D173@example.com",  // musical symbol begin beam
      "zw\U000E0001@example.com",  // language tag
      "zw\U000E0FFF@example.com",  // the end of the reserved tag block
      "zw\uE000@example.com",      // private use
      "zw@exa\u3164mple.com",      // a blank letter in the domain
      "zw@example.com\u034f",      // trailing
  };
  for (const char* email : refused) {
    const auto r = identity("signUp", {{"email", email}, {"password", "secret1"}});
    EXPECT_EQ(r.status, 400) << email;
    EXPECT_EQ(errorMessage(r), "INVALID_EMAIL") << email;
  }
  // Letters of any script stay welcome.
  for (const char* email :
       {"z.w+tag@example.com", "jos\u00e9@exemplo.com.br", "\uff46\uff55\uff4c\uff4c@example.com",
        "\ud55c\uae00@example.com", "\u1780\u17b6@example.com"}) {
    const auto r = identity("signUp", {{"email", email}, {"password", "secret1"}});
    EXPECT_EQ(r.status, 200) << email << " " << r.body.dump();
  }
}

// An address change as the hosted service makes it: the address changes at once and is unconfirmed until
// its owner confirms it, the call answers with a new token of the new address and the account's other
// sessions end; or through the code sent to the new address, which changes and confirms it in one step.
TEST_F(IdentityTest, AnAddressChangeChangesTheAddressAndLeavesItUnconfirmed) {
  const auto [uid, token] = account("ana@example.com");
  confirm(token);
  account("bob@example.com");
  const auto other = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  for (const auto& [email, error] :
       {std::pair{"bob@example.com", "EMAIL_EXISTS"}, std::pair{"BOB@example.com", "EMAIL_EXISTS"},
        std::pair{"an\u200ba@example.com", "INVALID_EMAIL"},
        std::pair{"ana\u034f@example.com", "INVALID_EMAIL"},
        std::pair{"ana\u2800@example.com", "INVALID_EMAIL"},
        std::pair{"ana@example.com.", "INVALID_EMAIL"}}) {
    EXPECT_EQ(errorMessage(identity("update", {{"idToken", token.toStdString()}, {"email", email}})), error)
        << email;
  }
  const auto changed = identity(
      "update",
      {{"idToken", token.toStdString()}, {"email", "Ana.New@example.com"}, {"returnSecureToken", true}});
  ASSERT_EQ(changed.status, 200) << changed.body.dump();
  EXPECT_EQ(changed.body.value("email", ""), "ana.new@example.com");
  EXPECT_FALSE(changed.body.value("emailVerified", true));
  const std::string fresh = changed.body.value("idToken", "");
  ASSERT_FALSE(fresh.empty());
  const Json user = identity("lookup", {{"idToken", fresh}}).body["users"][0];
  EXPECT_EQ(user.value("email", ""), "ana.new@example.com");
  EXPECT_FALSE(user.value("emailVerified", true));
  EXPECT_EQ(
      errorMessage(call("POST", QStringLiteral("/v1/token"),
                        {{"grant_type", "refresh_token"}, {"refresh_token", other.body["refreshToken"]}})),
      "INVALID_REFRESH_TOKEN");
  EXPECT_EQ(identity("signInWithPassword", {{"email", "ana.new@example.com"}, {"password", "secret1"}})
                .body.value("localId", ""),
            uid.toStdString());
  EXPECT_EQ(
      errorMessage(identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}})),
      "EMAIL_NOT_FOUND");

  // Through the code sent to the new address.
  const auto sent = identity("sendOobCode", {{"requestType", "VERIFY_AND_CHANGE_EMAIL"},
                                             {"idToken", fresh},
                                             {"newEmail", "ana.third@example.com"}});
  ASSERT_EQ(sent.status, 200) << sent.body.dump();
  EXPECT_EQ(sent.body.value("email", ""), "ana.third@example.com");
  EXPECT_EQ(identity("lookup", {{"idToken", fresh}}).body["users"][0].value("email", ""),
            "ana.new@example.com");  // nothing changes before the code comes back
  const Json message = call("GET", QStringLiteral("/local/outbox")).body["messages"].back();
  EXPECT_EQ(message.value("email", ""), "ana.third@example.com");
  const auto applied = identity("update", {{"oobCode", message["oobCode"]}});
  ASSERT_EQ(applied.status, 200) << applied.body.dump();
  EXPECT_EQ(applied.body.value("email", ""), "ana.third@example.com");
  EXPECT_TRUE(applied.body.value("emailVerified", false));
  const auto in =
      identity("signInWithPassword", {{"email", "ana.third@example.com"}, {"password", "secret1"}});
  EXPECT_EQ(in.body.value("localId", ""), uid.toStdString());
  EXPECT_TRUE(
      identity("lookup", {{"idToken", in.body["idToken"]}}).body["users"][0].value("emailVerified", false));
}

// On the embedded defaults no mail can prove an address, so a changed one is confirmed at once, as a new
// account's is, and a change through a code that could reach nobody is refused as undeliverable.
TEST_F(IdentityTest, EmbeddedAddressChangesAreConfirmedAtOnce) {
  LocalCloudConfig config;
  config.embedded = true;
  make(config, false);
  const auto [uid, token] = account("ana@example.com");
  const auto changed =
      identity("update", {{"idToken", token.toStdString()}, {"email", "ana.new@example.com"}});
  ASSERT_EQ(changed.status, 200) << changed.body.dump();
  EXPECT_TRUE(changed.body.value("emailVerified", false));
  const Json user = identity("lookup", {{"idToken", changed.body["idToken"]}}).body["users"][0];
  EXPECT_EQ(user.value("email", ""), "ana.new@example.com");
  EXPECT_TRUE(user.value("emailVerified", false));
  EXPECT_EQ(errorMessage(identity("sendOobCode", {{"requestType", "VERIFY_AND_CHANGE_EMAIL"},
                                                  {"idToken", changed.body["idToken"]},
                                                  {"newEmail", "ana.third@example.com"}})),
            "EMAIL_DELIVERY_UNAVAILABLE");
}

TEST_F(IdentityTest, RepeatedWrongPasswordsLockTheAccountForAWhile) {
  account("ana@example.com");
  for (int i = 0; i < 5; ++i)
    identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "bad!!!"}});
  auto r = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  EXPECT_EQ(errorMessage(r).rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0), 0u) << errorMessage(r);
  now_ += 301'000;
  r = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  EXPECT_EQ(r.status, 200);
}

TEST_F(IdentityTest, DisabledAccountCannotSignInNorRefresh) {
  account("ana@example.com");
  const auto signedIn =
      identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  call("POST", QStringLiteral("/local/accounts:disable"), {{"email", "ana@example.com"}});
  EXPECT_EQ(
      errorMessage(identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}})),
      "USER_DISABLED");
  const auto refresh =
      call("POST", QStringLiteral("/v1/token"),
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
  const auto methods =
      identity("createAuthUri", {{"identifier", "ana@example.com"}, {"continueUri", "http://localhost"}});
  EXPECT_FALSE(methods.body.contains("signinMethods"));
  EXPECT_EQ(
      identity("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "nobody@example.com"}}).status,
      200);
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
  ASSERT_EQ(
      identity("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", token.toStdString()}}).status,
      200);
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
  EXPECT_TRUE(
      identity("lookup", {{"idToken", token.toStdString()}}).body["users"][0].value("emailVerified", false));
}

// Sign-up, sign-in, the look-up of sign-in methods and the reset fold an address one way: each address
// signs in as typed, and the other spellings of it are the same account.
TEST_F(IdentityTest, EveryWayToAnAccountFoldsTheAddressAlike) {
  struct Case {
    const char* name;
    QString typed;
    QString sameAccount;  // another spelling of it
  } cases[] = {
      {"capital dotted I", QString::fromUtf8("\u0130lker@example.com"),
       QString::fromUtf8("i\u0307lker@example.com")},
      {"capital sharp s", QString::fromUtf8("STRA\u1E9EE@example.com"),
       QString::fromUtf8("stra\u00dfe@example.com")},
      {"capital sigma", QString::fromUtf8("\u03a3\u039f\u03a6\u0399\u0391\u03a3@example.com"),
       QString::fromUtf8("\u03c3\u03bf\u03c6\u03b9\u03b1\u03c2@example.com")},
      {"final sigma", QString::fromUtf8("\u03bb\u03bf\u03b3\u03bf\u03c2@example.com"),
       QString::fromUtf8("\u039b\u039f\u0393\u039f\u03a3@example.com")},
      {"Kelvin sign", QString::fromUtf8("\u212Aelvin@example.com"), QStringLiteral("kelvin@example.com")},
      {"fullwidth letters", QString::fromUtf8("\uff26\uff55\uff4c\uff4c@example.com"),
       QStringLiteral("full@example.com")},
      {"decomposed", QString::fromUtf8("jose\u0301@example.com"), QString::fromUtf8("JOS\u00c9@example.com")},
  };
  for (const auto& c : cases) {
    const auto up = identity("signUp", {{"email", c.typed.toStdString()}, {"password", "secret1"}});
    ASSERT_EQ(up.status, 200) << c.name << ": " << up.body.dump();
    const std::string uid = up.body.value("localId", "");
    for (const QString& form : {c.typed, c.sameAccount}) {
      const auto in =
          identity("signInWithPassword", {{"email", form.toStdString()}, {"password", "secret1"}});
      EXPECT_EQ(in.body.value("localId", ""), uid)
          << c.name << ": " << form.toStdString() << " " << in.body.dump();
      EXPECT_EQ(errorMessage(identity("signUp", {{"email", form.toStdString()}, {"password", "secret1"}})),
                "EMAIL_EXISTS")
          << c.name << ": " << form.toStdString();
      EXPECT_TRUE(
          identity("createAuthUri", {{"identifier", form.toStdString()}, {"continueUri", "http://localhost"}})
              .body.value("registered", false))
          << c.name << ": " << form.toStdString();
      EXPECT_EQ(
          identity("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", form.toStdString()}}).status,
          200)
          << c.name << ": " << form.toStdString();
    }
  }
  // Every reset reached the account: one message per request, none refused as unknown.
  const auto outbox = call("GET", QStringLiteral("/local/outbox")).body["messages"];
  EXPECT_EQ(outbox.size(), std::size(cases) * 2);
}

// An older data folder whose accounts were stored under the older fold, and in which an older version had
// added a provider to an account that another provider made (anybody who typed the address into that
// provider's page): after the upgrade each account opens the way it was made, and the added provider's page
// opens nothing with the password it was given then.
TEST_F(IdentityTest, AnOlderFoldersAddedProviderOpensNothingAfterTheUpgrade) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fullwidth = QString::fromUtf8("\uff26\uff55\uff4c\uff4c@example.com");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older_folder"));
    db.setDatabaseName(dir.filePath(QStringLiteral("local_cloud.sqlite")));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE accounts (local_id TEXT PRIMARY KEY, email TEXT UNIQUE, password_hash TEXT, "
        "email_verified INTEGER, disabled INTEGER, display_name TEXT, providers TEXT, created_at INTEGER, "
        "last_login_at INTEGER, failed_sign_ins INTEGER, locked_until INTEGER, email_key TEXT)")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE provider_passwords (email TEXT PRIMARY KEY, password_hash TEXT NOT NULL)")));
    ASSERT_TRUE(q.exec(
        QStringLiteral("CREATE TABLE apple_ids (email TEXT PRIMARY KEY, password_hash TEXT NOT NULL)")));
    const auto hash = [](const char* password) { return PasswordHasher::hash(QLatin1String(password), 10); };
    struct Row {
      const char* uid;
      QString email;
      QString passwordHash;
      const char* providers;
      QString olderKey;
    };
    for (const Row& r :
         {Row{"bia-uid", QStringLiteral("bia@example.com"), QString(), "apple.com,google.com",
              QStringLiteral("bia@example.com")},
          Row{"gil-uid", QStringLiteral("gil@example.com"), QString(), "google.com",
              QStringLiteral("gil@example.com")},
          Row{"ana-uid", QStringLiteral("ana@example.com"), hash("ana-pass"), "password,google.com",
              QStringLiteral("ana@example.com")},
          // The older fold left fullwidth letters as they were.
          Row{"full-uid", fullwidth, hash("full-pass"), "password", fullwidth.toCaseFolded()}}) {
      q.prepare(QStringLiteral("INSERT INTO accounts VALUES (?, ?, ?, 1, 0, '', ?, 1, 1, 0, 0, ?)"));
      q.addBindValue(QLatin1String(r.uid));
      q.addBindValue(r.email);
      q.addBindValue(r.passwordHash);
      q.addBindValue(QLatin1String(r.providers));
      q.addBindValue(r.olderKey);
      ASSERT_TRUE(q.exec()) << r.uid;
    }
    const auto providerPassword = [&](const char* table, const char* email, const char* password) {
      q.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(QLatin1String(table)));
      q.addBindValue(QLatin1String(email));
      q.addBindValue(hash(password));
      ASSERT_TRUE(q.exec());
    };
    providerPassword("apple_ids", "bia@example.com", "bia-apple-pass");
    providerPassword("provider_passwords", "bia@example.com", "attacker-pass");  // the takeover
    providerPassword("provider_passwords", "gil@example.com", "gil-google-pass");
    providerPassword("provider_passwords", "ana@example.com", "attacker-pass");
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("older_folder"));
  LocalCloudConfig config;
  config.dataDir = dir.path();
  make(config);

  const auto opens = [&](const char* provider, const char* email, const char* password) -> std::string {
    const QString token = pageToken(provider, QLatin1String(email), QLatin1String(password));
    if (token.isEmpty()) return "";
    const auto in = idp(token, provider);
    return in.status == 200 && !in.body.value("needConfirmation", false) ? in.body.value("localId", "") : "";
  };
  EXPECT_EQ(opens("google.com", "bia@example.com", "attacker-pass"), "");
  EXPECT_EQ(opens("apple.com", "bia@example.com", "bia-apple-pass"), "bia-uid");
  EXPECT_EQ(opens("google.com", "gil@example.com", "gil-google-pass"), "gil-uid");
  EXPECT_EQ(opens("google.com", "ana@example.com", "attacker-pass"), "");
  EXPECT_EQ(opens("google.com", "ana@example.com", "ana-pass"), "");  // a link is made while signed in
  const auto password = [&](const QString& email, const char* pass) {
    return identity("signInWithPassword", {{"email", email.toStdString()}, {"password", pass}})
        .body.value("localId", "");
  };
  EXPECT_EQ(password(QStringLiteral("ana@example.com"), "ana-pass"), "ana-uid");
  EXPECT_EQ(password(fullwidth, "full-pass"), "full-uid");
  EXPECT_EQ(password(QStringLiteral("FULL@example.com"), "full-pass"), "full-uid");
  // What the accounts say of their ways in: only the ones they were made with.
  const auto methods = [&](const char* email) {
    return identity("createAuthUri", {{"identifier", email}, {"continueUri", "http://localhost"}})
        .body.value("signinMethods", Json::array());
  };
  EXPECT_EQ(methods("bia@example.com"), Json::array({"apple.com"}));
  EXPECT_EQ(methods("ana@example.com"), Json::array({"password"}));
}

TEST_F(IdentityTest, TokensExpireAndRefreshGivesANewOne) {
  const auto [uid, token] = account("ana@example.com");
  const auto signedIn =
      identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  now_ += 3601'000;
  EXPECT_EQ(errorMessage(identity("lookup", {{"idToken", token.toStdString()}})), "INVALID_ID_TOKEN");
  const auto fresh =
      call("POST", QStringLiteral("/v1/token"),
           {{"grant_type", "refresh_token"}, {"refresh_token", signedIn.body["refreshToken"]}});
  ASSERT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.body.value("user_id", ""), uid.toStdString());
  EXPECT_EQ(identity("lookup", {{"idToken", fresh.body["id_token"]}}).status, 200);
}

TEST_F(IdentityTest, PasswordChangeEndsOtherSessionsAndReturnsNewTokens) {
  const auto [uid, token] = account("ana@example.com");
  const auto other = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  const auto changed = identity(
      "update", {{"idToken", token.toStdString()}, {"password", "secret2"}, {"returnSecureToken", true}});
  ASSERT_EQ(changed.status, 200);
  EXPECT_FALSE(changed.body.value("refreshToken", "").empty());
  EXPECT_EQ(
      errorMessage(call("POST", QStringLiteral("/v1/token"),
                        {{"grant_type", "refresh_token"}, {"refresh_token", other.body["refreshToken"]}})),
      "INVALID_REFRESH_TOKEN");
  EXPECT_EQ(identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret2"}}).status,
            200);
}

TEST_F(IdentityTest, ProviderSignInNeedsAStandInTokenAndLinksOnlyWhileSignedIn) {
  const auto [uid, anaToken] = account("ana@example.com");
  const auto idp = [&](const QString& idToken) {
    return identity("signInWithIdp",
                    {{"postBody", ("id_token=" + idToken + "&providerId=google.com").toStdString()},
                     {"requestUri", "http://localhost"},
                     {"returnSecureToken", true}});
  };
  EXPECT_EQ(idp(QStringLiteral("forged.token.value")).status, 400);

  // The authorisation code flow of the stand-in provider, with PKCE.
  const QString verifier = QStringLiteral("verifier-verifier-verifier-verifier-verifier");
  const QString challenge =
      QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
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
  const auto tokens =
      exchange(QUrlQuery(QUrl(QString::fromLatin1(again.headers[0].second)).query()), verifier);
  ASSERT_EQ(tokens.first, 200) << tokens.second.dump();
  const auto idToken = QString::fromStdString(tokens.second["id_token"]);
  // The e-mail alone is no link: the service wants the account's own sign-in first and gives no session.
  const auto unlinked = idp(idToken);
  ASSERT_EQ(unlinked.status, 200) << unlinked.body.dump();
  EXPECT_TRUE(unlinked.body.value("needConfirmation", false));
  EXPECT_FALSE(unlinked.body.contains("idToken"));
  EXPECT_FALSE(unlinked.body.contains("refreshToken"));
  const auto methods = [&] {
    return identity("createAuthUri", {{"identifier", "ana@example.com"}, {"continueUri", "http://localhost"}})
        .body["signinMethods"];
  };
  EXPECT_EQ(methods(), Json::array({"password"}));
  // Linked while Ana is signed in, the provider opens her account from then on.
  const auto linked = BackendTest::idp(idToken, "google.com", anaToken);
  ASSERT_EQ(linked.status, 200) << linked.body.dump();
  EXPECT_EQ(linked.body.value("localId", ""), uid.toStdString());
  EXPECT_FALSE(linked.body.value("isNewUser", true));
  EXPECT_EQ(methods(), Json::array({"password", "google.com"}));
  const auto later = BackendTest::idp(
      pageToken("google.com", QStringLiteral("ana@example.com"), QStringLiteral("secret1")), "google.com");
  EXPECT_EQ(later.body.value("localId", ""), uid.toStdString()) << later.body.dump();
}

// A provider's token opens only the account that provider made or that was linked to it while signed in.
// Tokens "before" are minted by another local process while the address had no account (at the page's first
// use, with a password of its choosing); tokens "after" by the account's owner with her own proof.
TEST_F(IdentityTest, ProviderTokensOpenOnlyTheAccountsOfTheirProvider) {
  enum Made { passwordSignUp, otherProvider, sameProvider, linkedWhileSignedIn };
  struct Case {
    const char* provider;
    Made made;
    bool mintedBefore;
    bool opens;
  };
  std::vector<Case> cases;
  for (const char* provider : {"google.com", "apple.com"}) {
    for (const Made made : {passwordSignUp, otherProvider, sameProvider, linkedWhileSignedIn}) {
      cases.push_back({provider, made, true, false});
      cases.push_back({provider, made, false, made == sameProvider || made == linkedWhileSignedIn});
    }
  }
  const QString ana = QStringLiteral("ana@example.com");
  for (const auto& c : cases) {
    static const char* const kMade[] = {"by a password sign-up", "by the other provider", "by this provider",
                                        "with a password and linked while signed in"};
    SCOPED_TRACE(std::string(c.provider) + " token, account made " + kMade[c.made] +
                 (c.mintedBefore ? ", token minted before it" : ", token minted after it"));
    make({});
    const std::string other = std::string(c.provider) == "google.com" ? "apple.com" : "google.com";
    const QString attacker =
        c.mintedBefore ? pageToken(c.provider, ana, QStringLiteral("attacker1")) : QString();
    if (c.mintedBefore) {
      ASSERT_FALSE(attacker.isEmpty());
    }
    // The owner makes her account; the first use of the page before her never keeps her from it.
    QString uid;
    QString ownerProof = QStringLiteral("secret1");
    switch (c.made) {
      case passwordSignUp:
        uid = account(ana.toStdString()).first;
        break;
      case otherProvider:
      case sameProvider: {
        const char* by = c.made == sameProvider ? c.provider : other.c_str();
        ownerProof = QStringLiteral("owner-pass");
        const auto made = idp(pageToken(by, ana, ownerProof), by);
        ASSERT_EQ(made.status, 200) << made.body.dump();
        ASSERT_TRUE(made.body.value("isNewUser", false));
        uid = QString::fromStdString(made.body.value("localId", ""));
        break;
      }
      case linkedWhileSignedIn: {
        const auto [id, token] = account(ana.toStdString());
        uid = id;
        const auto linked = idp(pageToken(c.provider, ana, ownerProof), c.provider, token);
        ASSERT_EQ(linked.status, 200) << linked.body.dump();
        break;
      }
    }
    ASSERT_FALSE(uid.isEmpty());
    const QString token = c.mintedBefore ? attacker : pageToken(c.provider, ana, ownerProof);
    if (!c.opens && token.isEmpty()) continue;  // the page itself refused: another provider's account
    ASSERT_FALSE(token.isEmpty());
    const auto r = idp(token, c.provider);
    if (c.opens) {
      ASSERT_EQ(r.status, 200) << r.body.dump();
      EXPECT_EQ(r.body.value("localId", ""), uid.toStdString());
      EXPECT_FALSE(r.body.value("refreshToken", "").empty());
      continue;
    }
    EXPECT_FALSE(r.body.contains("idToken")) << r.body.dump();
    EXPECT_FALSE(r.body.contains("refreshToken"));
    // Nothing was added to the account either.
    const auto methods =
        identity("createAuthUri", {{"identifier", ana.toStdString()}, {"continueUri", "http://localhost"}});
    for (const auto& m : methods.body["signinMethods"]) {
      if (c.made != linkedWhileSignedIn && c.made != sameProvider) {
        EXPECT_NE(m.get<std::string>(), c.provider);
      }
    }
  }
}

// Wrong passwords from other local processes lock the address for them only: the program that embeds the
// back end (it shows its key) still signs its owner in, and its own wrong passwords lock it as before.
TEST_F(IdentityTest, WrongPasswordsFromAnotherCallerNeverKeepTheOwnerOut) {
  ASSERT_FALSE(backend_->programKey().isEmpty());
  const auto signIn = [&](const char* password, bool fromProgram) {
    const QByteArray programKey = backend_->programKey().toLatin1();  // each back end has its own
    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/v1/accounts:signInWithPassword");
    if (fromProgram) r.headers.push_back({LocalCloudBackend::kCallerHeader, programKey});
    r.body = QByteArray::fromStdString(Json{{"email", "ana@example.com"}, {"password", password}}.dump());
    const HttpReply out = backend_->handle(r);
    return std::pair{out.status, QString::fromUtf8(out.body)};
  };
  struct Case {
    const char* name;
    int wrongTries;  // before the right password
    qint64 everyMs;  // between two of them
    bool wrongFromProgram;
    bool rightFromProgram;
    bool opens;
  } cases[] = {
      {"five wrong from another process", 5, 1000, false, true, true},
      {"one wrong a second for 630 s from another process", 630, 1000, false, true, true},
      {"five wrong from another process, then its right one", 5, 1000, false, false, false},
      {"five wrong from the program itself", 5, 1000, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make({});
    account("ana@example.com");
    for (int i = 0; i < c.wrongTries; ++i) {
      signIn("wrong!!", c.wrongFromProgram);
      now_ += c.everyMs;
      // The owner tries now and then all along, and gets in each time.
      if (c.opens && i % 30 == 29) {
        EXPECT_EQ(signIn("secret1", true).first, 200) << i;
      }
    }
    const auto [status, body] = signIn("secret1", c.rightFromProgram);
    EXPECT_EQ(status == 200, c.opens) << body.toStdString();
    if (!c.opens) {
      EXPECT_TRUE(body.contains(QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER"))) << body.toStdString();
    }
  }
  // A key that is not the program's counts for nothing.
  make({});
  account("ana@example.com");
  for (int i = 0; i < 5; ++i) {
    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/v1/accounts:signInWithPassword");
    r.headers.push_back({LocalCloudBackend::kCallerHeader, QByteArray(backend_->programKey().size(), 'a')});
    r.body = QByteArray::fromStdString(Json{{"email", "ana@example.com"}, {"password", "wrong!!"}}.dump());
    backend_->handle(r);
  }
  EXPECT_NE(signIn("secret1", false).first, 200);
  EXPECT_EQ(signIn("secret1", true).first, 200);
}

// Made-up sign-ups of other processes spend their own budget, never the program's.
TEST_F(IdentityTest, MadeUpSignUpsOfAnotherCallerLeaveTheProgramItsSignUps) {
  LocalCloudConfig config;
  config.passwordHashesPerMinute = 3;
  make(config);
  for (int i = 0; i < 3; ++i) account("made-up-" + std::to_string(i) + "@example.com");
  EXPECT_EQ(errorMessage(identity("signUp", {{"email", "one-more@example.com"}, {"password", "secret1"}}))
                .rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0),
            0u);
  HttpRequest r;
  r.method = "POST";
  r.path = QStringLiteral("/v1/accounts:signUp");
  r.headers.push_back({LocalCloudBackend::kCallerHeader, backend_->programKey().toLatin1()});
  r.body = QByteArray::fromStdString(Json{{"email", "newcomer@example.com"}, {"password", "secret1"}}.dump());
  EXPECT_EQ(backend_->handle(r).status, 200);
  // And the others' budget comes back after its minute.
  now_ += 60'000;
  EXPECT_EQ(identity("signUp", {{"email", "one-more@example.com"}, {"password", "secret1"}}).status, 200);
}

}  // namespace
}  // namespace quorvel::local_cloud::test
