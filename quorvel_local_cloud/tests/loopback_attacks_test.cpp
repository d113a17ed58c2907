// Attacks on the back end over a loopback port, as the standalone server and a stand-in page's listener
// serve it: its own thread, raw HTTP from here.
#include "cloud_terms/email_address.h"
#include "local_cloud/access_rules.h"
#include "local_cloud/local_cloud_server.h"
#include "local_cloud/password_hasher.h"
#include "threaded_server.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include <sys/stat.h>

namespace quorvel::local_cloud::test {
namespace {

struct Answer {
  int status = 0;       // 0: no answer at all
  bool closed = false;  // the server closed the connection
  QByteArray head;
  QByteArray body;
  Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
  QByteArray header(const QByteArray& name) const {
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
        return line.mid(colon + 1).trimmed();
      }
    }
    return {};
  }
};

unsigned mode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0xffff;
}

class LoopbackAttackTest : public ::testing::Test {
 protected:
  void start(LocalCloudConfig config) {
    config.dataDir = dataDir_.filePath(QStringLiteral("cloud"));
    config.passwordIterations = 10;
    host_ = std::make_unique<ThreadedServer>(config);
    ASSERT_NE(host_->start(), 0) << host_->errorString().toStdString();
  }
  // The back end's clock is the test's: deadlines pass only when the test moves it.
  void startOnTestClock(LocalCloudConfig config) {
    config.nowMs = [clock = clock_] { return clock->load(); };
    start(std::move(config));
  }
  void advanceClock(qint64 ms) { clock_->fetch_add(ms); }

  // A connection of its own, for tests that keep several open.
  std::unique_ptr<QTcpSocket> connectSocket() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), host_->port());
    EXPECT_TRUE(socket->waitForConnected(10'000));
    return socket;
  }
  static void send(QTcpSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10'000)) {
    }
  }
  // Whether the server closes the connection (within a patient wait; whatever it answered first is read).
  static bool closedByServer(QTcpSocket& socket, QByteArray* answer = nullptr) {
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000)) {
      const QByteArray in = socket.readAll();
      if (answer) *answer += in;
    }
    return socket.state() != QAbstractSocket::ConnectedState;
  }
  static bool stillOpen(QTcpSocket& socket) {
    QCoreApplication::processEvents();
    socket.waitForReadyRead(50);
    return socket.state() == QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0;
  }

  // The stand-in provider pages' forms as a browser posts them; the e-mail and password are given encoded.
  static constexpr char kVerifier[] = "a-code-verifier-of-the-loopback-sign-in-0123456789";
  Answer googlePage(const QByteArray& email, const QByteArray& password) {
    const QByteArray challenge =
        QCryptographicHash::hash(kVerifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return exchange(
        request("POST", QStringLiteral("/o/oauth2/auth"),
                "client_id=desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2F&response_type=code"
                "&code_challenge=" +
                    challenge + "&code_challenge_method=S256&login_hint=" + email + "&password=" + password,
                "application/x-www-form-urlencoded"));
  }
  Answer applePage(const QByteArray& email, const QByteArray& password) {
    return exchange(request("POST", QStringLiteral("/apple/auth"),
                            "state=s1&email=" + email + "&password=" + password,
                            "application/x-www-form-urlencoded"));
  }
  // The provider's token behind a page's redirect (empty when the page refused).
  QByteArray providerToken(const Answer& page) {
    const QByteArray location = page.header("Location");
    if (page.status != 302) return {};
    if (location.startsWith("/apple/")) {
      const QUrlQuery answer(QString::fromLatin1(location.mid(location.indexOf('#') + 1)));
      return answer.queryItemValue(QStringLiteral("id_token"), QUrl::FullyDecoded).toLatin1();
    }
    const QString code =
        QUrlQuery(QUrl(QString::fromLatin1(location)).query()).queryItemValue(QStringLiteral("code"));
    const Answer token = call(
        "POST", QStringLiteral("/o/oauth2/token"),
        "grant_type=authorization_code&code=" + code.toLatin1() +
            "&client_id=desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2F&code_verifier=" + kVerifier);
    return QByteArray::fromStdString(token.json().value("id_token", ""));
  }
  static std::string claimedEmail(const QByteArray& token) {
    const Json claims = Json::parse(
        QByteArray::fromBase64(token.split('.').value(1), QByteArray::Base64UrlEncoding).toStdString(),
        nullptr, false);
    return claims.is_object() ? claims.value("email", "") : "";
  }
  Answer providerSignIn(const QByteArray& token, const char* provider) {
    return identity("signInWithIdp",
                    {{"postBody", ("id_token=" + token + "&providerId=" + provider).toStdString()},
                     {"requestUri", "http://localhost"},
                     {"returnSecureToken", true}});
  }

  static QByteArray request(const QByteArray& method, const QString& path, const QByteArray& body,
                            const QByteArray& contentType = "application/json") {
    return method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }

  // Writes the bytes and reads one answer; a closed connection or silence ends the reading.
  Answer exchange(const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), host_->port());
    if (!socket.waitForConnected(10'000)) return {};
    socket.write(bytes);
    QByteArray in;
    Answer a;
    while (true) {
      const qsizetype end = in.indexOf("\r\n\r\n");
      if (end >= 0) {
        a.head = in.left(end);
        a.status = in.mid(9, 3).toInt();
        const qsizetype length = a.header("Content-Length").toLongLong();
        if (in.size() - end - 4 >= length) {
          a.body = in.mid(end + 4, length);
          return a;
        }
      }
      if (!socket.waitForReadyRead(10'000)) {
        a.closed = socket.state() != QAbstractSocket::ConnectedState ||
                   socket.error() == QAbstractSocket::RemoteHostClosedError;
        break;
      }
      in += socket.readAll();
    }
    return a;
  }

  Answer call(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
    return exchange(request(method, path, body));
  }
  Answer identity(const char* op, const Json& body) {
    return call("POST", QStringLiteral("/v1/accounts:") + op, QByteArray::fromStdString(body.dump()));
  }
  std::pair<QString, QByteArray> signUp(const std::string& email) {
    const Json r = identity("signUp", {{"email", email}, {"password", "secret1"}}).json();
    return {QString::fromStdString(r.value("localId", "")),
            QByteArray::fromStdString(r.value("idToken", ""))};
  }
  Answer authorized(const QByteArray& method, const QString& path, const Json& body,
                    const QByteArray& token) {
    const QByteArray b = QByteArray::fromStdString(body.dump());
    return exchange(method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                    token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(b.size()) + "\r\n\r\n" + b);
  }
  static QString docs(const QString& suffix) {
    return QStringLiteral("/v1/projects/quorvel-local/databases/(default)/documents") + suffix;
  }
  // The server still serves: a catalogue read answers.
  void expectStillServing() { EXPECT_EQ(call("GET", docs(QStringLiteral("/news/none"))).status, 404); }

  QTemporaryDir dataDir_;
  std::shared_ptr<std::atomic<qint64>> clock_ = std::make_shared<std::atomic<qint64>>(1'700'000'000'000);
  std::unique_ptr<ThreadedServer> host_;
};

TEST_F(LoopbackAttackTest, ProviderPageOpensAPasswordAccountOnlyWithItsPassword) {
  start({});
  signUp("ana@example.com");
  QUrlQuery q;
  for (const auto& [k, v] : {std::pair{"client_id", "desktop"},
                             {"redirect_uri", "http://127.0.0.1:4711/"},
                             {"response_type", "code"},
                             {"code_challenge", "abc"},
                             {"code_challenge_method", "S256"},
                             {"login_hint", "ana@example.com"}}) {
    q.addQueryItem(QLatin1String(k), QLatin1String(v));
  }
  const auto post = [&](const char* password) {
    QUrlQuery form = q;
    if (password) form.addQueryItem(QStringLiteral("password"), QLatin1String(password));
    return exchange(request("POST", QStringLiteral("/o/oauth2/auth"),
                            form.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded"));
  };
  // The e-mail alone, by the link or by the form, gives the sign-in page again and no code.
  const Answer byLink = call("GET", QStringLiteral("/o/oauth2/auth?") + q.toString(QUrl::FullyEncoded));
  EXPECT_EQ(byLink.status, 200);
  EXPECT_TRUE(byLink.header("Location").isEmpty());
  for (const char* password : {static_cast<const char*>(nullptr), "", "guess12", "secret1 "}) {
    const Answer a = post(password);
    EXPECT_NE(a.status, 302) << (password ? password : "none");
    EXPECT_TRUE(a.header("Location").isEmpty());
  }
  const Answer proved = post("secret1");
  ASSERT_EQ(proved.status, 302);
  EXPECT_TRUE(proved.header("Location").contains("code="));
  // A page of another site cannot post the form (or anything else) through the user's browser.
  QUrlQuery form = q;
  form.addQueryItem(QStringLiteral("password"), QStringLiteral("secret1"));
  const QByteArray body = form.toString(QUrl::FullyEncoded).toUtf8();
  EXPECT_EQ(exchange("POST /o/oauth2/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body)
                .status,
            403);
}

TEST_F(LoopbackAttackTest, WronglyTypedBodiesAre400AndTheServerGoesOn) {
  start({});
  const auto [uid, token] = signUp("ana@example.com");
  const QString runQuery = docs(QStringLiteral(":runQuery"));
  const QString commit = docs(QStringLiteral(":commit"));
  const QString user = docs(QStringLiteral("/users/") + uid);
  struct Case {
    const char* method;
    QString path;
    const char* body;
  } cases[] = {
      {"POST", runQuery, R"({"structuredQuery": 5})"},
      {"POST", runQuery, R"({"structuredQuery": {"from": [5]}})"},
      {"POST", runQuery, R"({"structuredQuery": {"from": [{"collectionId": 5}]}})"},
      {"POST", runQuery, R"({"structuredQuery": {"from": [{"collectionId": "reports"}], "where": 3}})"},
      {"POST", runQuery,
       R"({"structuredQuery": {"from": [{"collectionId": "reports"}], "where": {"fieldFilter": []}}})"},
      {"POST", runQuery, R"({"structuredQuery": {"from": [{"collectionId": "reports"}], "orderBy": [7]}})"},
      {"POST", runQuery,
       R"({"structuredQuery": {"from": [{"collectionId": "reports"}], "limit": {"value": "x"}}})"},
      {"POST", commit, R"({"writes": 1})"},
      {"POST", commit, R"({"writes": [{"transform": 1}]})"},
      {"POST", commit, R"({"writes": [{"transform": {"document": 1}}]})"},
      {"POST", commit,
       R"({"writes": [{"transform": {"document": "projects/quorvel-local/databases/(default)/documents/users/x", "fieldTransforms": [1]}}]})"},
      {"POST", commit,
       R"({"writes": [{"transform": {"document": "projects/quorvel-local/databases/(default)/documents/users/x", "fieldTransforms": [{"fieldPath": "a", "appendMissingElements": 1}]}}]})"},
      {"PATCH", user, R"({"fields": []})"},
      {"PATCH", user, R"({"fields": {"a": {"mapValue": {"fields": {"b": 1}}}}})"},
      {"POST", QStringLiteral("/v1/accounts:signUp"), R"({"email": 5, "password": []})"},
      {"POST", QStringLiteral("/v1/accounts:signInWithIdp"),
       R"({"postBody": {}, "returnIdpCredential": "yes"})"},
      {"POST", QStringLiteral("/v1/accounts:update"), R"({"idToken": 1, "displayName": {}})"},
      {"POST", QStringLiteral("/v1/token"), R"({"grant_type": [], "refresh_token": 1})"},
      {"POST", QStringLiteral("/deleteAccount"), R"([1, 2])"},
  };
  for (const auto& c : cases) {
    const Answer a = authorized(c.method, c.path, Json::parse(c.body), token);
    EXPECT_EQ(a.status, 400) << c.body << " -> " << a.body.toStdString();
  }
  expectStillServing();
}

TEST_F(LoopbackAttackTest, DeeplyNestedValuesAre400AndTheServerGoesOn) {
  start({});
  const auto [uid, token] = signUp("ana@example.com");
  // About 40,000 levels in about a megabyte, in each body that carries document values.
  QByteArray deep;
  for (int i = 0; i < 40'000; ++i) deep += R"({"arrayValue":{"values":[)";
  deep += R"({"nullValue":null})";
  for (int i = 0; i < 40'000; ++i) deep += "]}}";
  const QByteArray patch = R"({"fields":{"a":)" + deep + "}}";
  const QByteArray query =
      R"({"structuredQuery":{"from":[{"collectionId":"reports"}],"where":{"fieldFilter":)"
      R"({"field":{"fieldPath":"a"},"op":"EQUAL","value":)" +
      deep + "}}}}";
  const QByteArray commit =
      R"({"writes":[{"transform":{"document":"projects/quorvel-local/databases/(default)/)"
      R"(documents/users/)" +
      uid.toUtf8() + R"(","fieldTransforms":[{"fieldPath":"a","appendMissingElements":{"values":[)" + deep +
      "]}}]}}]}";
  const QByteArray bearer = "\r\nAuthorization: Bearer " + token;
  for (const auto& [path, body] : {std::pair{docs(QStringLiteral("/users/") + uid), patch},
                                   {docs(QStringLiteral(":runQuery")), query},
                                   {docs(QStringLiteral(":commit")), commit}}) {
    QByteArray bytes = request(path.contains(QLatin1String("/users/")) ? "PATCH" : "POST", path, body);
    bytes.insert(bytes.indexOf("\r\n"), bearer);
    const Answer a = exchange(bytes);
    EXPECT_EQ(a.status, 400) << path.toStdString() << ": " << a.body.left(200).toStdString();
  }
  expectStillServing();
}

TEST_F(LoopbackAttackTest, BigBodyIsRefusedBeforeItIsReadWhole) {
  start({});
  // Only the headers and a first piece are sent: the answer comes without the other 20 MB.
  const QByteArray head =
      "POST /v1/accounts:signUp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 20000000\r\n\r\n{\"email\":\"";
  const Answer declared = exchange(head + QByteArray(1000, 'a'));
  EXPECT_EQ(declared.status, 413);
  // A body that says nothing of its length is cut off once past the limit.
  const Answer chunked =
      exchange("POST /v1/accounts:signUp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
               QByteArray::number(3 * 1024 * 1024, 16) + "\r\n" + QByteArray(3 * 1024 * 1024, 'a'));
  // (The answer may be lost when the server closes on bytes still coming; closing is the refusal then.)
  EXPECT_TRUE(chunked.status == 413 || (chunked.status == 0 && chunked.closed)) << chunked.status;
  // Within the limit, a long e-mail is no account.
  const Answer longEmail =
      identity("signUp", {{"email", std::string(100'000, 'a') + "@example.com"}, {"password", "secret1"}});
  EXPECT_EQ(longEmail.json()["error"].value("message", ""), "INVALID_EMAIL");
  expectStillServing();
}

TEST_F(LoopbackAttackTest, AUserRecordCannotDivertTheEmailLookUp) {
  start({.embedded = true});  // addresses confirmed at once: the look-ups may be written
  const auto [ana, anaToken] = signUp("ana@example.com");
  const auto [eve, eveToken] = signUp("eve@example.com");
  const auto record = [](const QString& id, const std::string& email) {
    return Json{
        {"fields", {{"id", {{"stringValue", id.toStdString()}}}, {"email", {{"stringValue", email}}}}}};
  };
  EXPECT_EQ(
      authorized("PATCH", docs(QStringLiteral("/users/") + eve), record(eve, "ana@example.com"), eveToken)
          .status,
      403);
  ASSERT_EQ(
      authorized("PATCH", docs(QStringLiteral("/users/") + eve), record(eve, "eve@example.com"), eveToken)
          .status,
      200);
  ASSERT_EQ(
      authorized("PATCH", docs(QStringLiteral("/users/") + ana), record(ana, "ana@example.com"), anaToken)
          .status,
      200);
  // The look-up of Ana's address is hers alone to write, in any capitals of it.
  for (const char* address : {"ana@example.com", "ANA@example.com"}) {
    const QString entry =
        docs(QStringLiteral("/user_emails/") + cloud_terms::email_address::lookUpKey(QLatin1String(address)));
    EXPECT_EQ(authorized("PATCH", entry, record(eve, "ana@example.com"), eveToken).status, 403) << address;
  }
  const QString anas = docs(QStringLiteral("/user_emails/") +
                            cloud_terms::email_address::lookUpKey(QStringLiteral("ana@example.com")));
  ASSERT_EQ(authorized("PATCH", anas, record(ana, "ana@example.com"), anaToken).status, 200);
  EXPECT_EQ(authorized("GET", anas, Json(), eveToken).json()["fields"]["id"]["stringValue"],
            ana.toStdString());
}

TEST_F(LoopbackAttackTest, DataFilesArePrivateAndHoldNoRefreshToken) {
  start({});
  const Json session = identity("signUp", {{"email", "ana@example.com"}, {"password", "secret1"}}).json();
  const std::string refresh = session.value("refreshToken", "");
  ASSERT_FALSE(refresh.empty());
  const QString dir = dataDir_.filePath(QStringLiteral("cloud"));
  EXPECT_EQ(mode(dir), 0700);
  const QStringList files = QDir(dir).entryList(QDir::Files);
  EXPECT_TRUE(files.contains(QStringLiteral("local_cloud.sqlite-wal"))) << files.join(' ').toStdString();
  QByteArray everything;
  for (const QString& name : files) {
    QFile file(QDir(dir).filePath(name));
    EXPECT_EQ(mode(file.fileName()), 0600) << name.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    everything += file.readAll();
  }
  EXPECT_FALSE(everything.contains(QByteArray::fromStdString(refresh)));
  // The stored digest still renews the session.
  const Answer renewed = call(
      "POST", QStringLiteral("/v1/token"),
      QByteArray::fromStdString(Json{{"grant_type", "refresh_token"}, {"refresh_token", refresh}}.dump()));
  EXPECT_EQ(renewed.status, 200);
}

TEST_F(LoopbackAttackTest, EmbeddedBackEndAnswersAlikeForUnknownEmailsAndWrongPasswords) {
  LocalCloudConfig config;
  config.embedded = true;
  config.passwordHashesPerMinute = 11;
  start(config);
  signUp("ana@example.com");  // one hash of the budget
  struct Case {
    const char* op;
    Json known;
    Json unknown;
  } cases[] = {
      {"signInWithPassword",
       {{"email", "ana@example.com"}, {"password", "wrong!!"}},
       {{"email", "nobody@example.com"}, {"password", "wrong!!"}}},
      {"sendOobCode",
       {{"requestType", "PASSWORD_RESET"}, {"email", "ana@example.com"}},
       {{"requestType", "PASSWORD_RESET"}, {"email", "nobody@example.com"}}},
      {"createAuthUri",
       {{"identifier", "ana@example.com"}, {"continueUri", "http://localhost"}},
       {{"identifier", "nobody@example.com"}, {"continueUri", "http://localhost"}}},
  };
  const auto withoutEmail = [](Json j) {
    j.erase("email");
    j.erase("sessionId");
    return j;
  };
  for (const auto& c : cases) {
    const Answer known = identity(c.op, c.known);
    const Answer unknown = identity(c.op, c.unknown);
    EXPECT_EQ(known.status, unknown.status) << c.op;
    EXPECT_EQ(withoutEmail(known.json()), withoutEmail(unknown.json())) << c.op;
  }
  // The lock-out comes after as many wrong tries, known or not (one of each made above).
  for (int i = 0; i < 4; ++i) {
    identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "wrong!!"}});
    identity("signInWithPassword", {{"email", "nobody@example.com"}, {"password", "wrong!!"}});
  }
  const Answer lockedKnown =
      identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "wrong!!"}});
  const Answer lockedUnknown =
      identity("signInWithPassword", {{"email", "nobody@example.com"}, {"password", "wrong!!"}});
  EXPECT_EQ(lockedKnown.body, lockedUnknown.body);
  EXPECT_EQ(lockedKnown.json()["error"].value("message", "").rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0), 0u);
  // Each try before the lock-out hashed a password, known e-mail or not: 10 of the 11 shared sign-in hashes
  // (sign-ups have a budget of their own). Once they are spent, an e-mail without an account is answered
  // as a wrong password without a hash, alike with an account's wrong password (from its own reserve).
  signUp("bob@example.com");
  identity("signInWithPassword", {{"email", "carl@example.com"}, {"password", "wrong!!"}});
  const Answer unknownSpent =
      identity("signInWithPassword", {{"email", "dora@example.com"}, {"password", "wrong!!"}});
  const Answer knownSpent =
      identity("signInWithPassword", {{"email", "bob@example.com"}, {"password", "wrong!!"}});
  EXPECT_EQ(unknownSpent.body, knownSpent.body);
  EXPECT_EQ(knownSpent.json()["error"].value("message", ""), "INVALID_LOGIN_CREDENTIALS")
      << knownSpent.body.toStdString();
}

TEST_F(LoopbackAttackTest, AnAccountOpensOnlyThroughTheProviderThatMadeIt) {
  start({});
  // An account made through the Apple page has no password and no Google password.
  const Answer apple = applePage("bia%40example.com", "apple-pass");
  const Answer bia = providerSignIn(providerToken(apple), "apple.com");
  ASSERT_EQ(bia.status, 200) << bia.body.toStdString();
  for (const char* password : {"attacker1", "apple-pass"}) {
    const Answer google = googlePage("bia%40example.com", password);
    EXPECT_NE(google.status, 302) << password;
    EXPECT_TRUE(google.header("Location").isEmpty()) << password;
  }
  // And the other way: a Google-made account is not opened by the Apple page, and its Google password
  // stays the one it was made with.
  const Answer gil =
      providerSignIn(providerToken(googlePage("gil%40example.com", "google-pass")), "google.com");
  ASSERT_EQ(gil.status, 200) << gil.body.toStdString();
  EXPECT_NE(applePage("gil%40example.com", "attacker1").status, 302);
  EXPECT_NE(googlePage("gil%40example.com", "attacker1").status, 302);
  const Answer again =
      providerSignIn(providerToken(googlePage("gil%40example.com", "google-pass")), "google.com");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.json()["localId"], gil.json()["localId"]);
  // Both accounts are still only their own.
  const Answer biaAgain =
      providerSignIn(providerToken(applePage("bia%40example.com", "apple-pass")), "apple.com");
  EXPECT_EQ(biaAgain.json()["localId"], bia.json()["localId"]);
}

TEST_F(LoopbackAttackTest, ConnectionsBeyondTheCapCloseTheOneWaitingLongest) {
  LocalCloudConfig config;
  config.maxConnections = 4;
  startOnTestClock(config);
  std::vector<std::unique_ptr<QTcpSocket>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(connectSocket());
    send(*waiting.back(),
         "GET /v1/projects/quorvel-local/databases/(default)/documents/news/none HTTP/1.1\r\n");
    // Each is accepted before the next, so the first waits longest.
    ASSERT_TRUE(stillOpen(*waiting.back()));
    advanceClock(1);
  }
  // A fifth is served, and the first makes room for it.
  expectStillServing();
  EXPECT_TRUE(closedByServer(*waiting[0]));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(stillOpen(*waiting[i])) << i;
}

// Reads what the socket has into `in`: true once `in` holds one whole answer, or the connection closed.
bool readAnswer(QTcpSocket& socket, QByteArray& in) {
  in += socket.readAll();
  const qsizetype end = in.indexOf("\r\n\r\n");
  if (end < 0) return socket.state() != QAbstractSocket::ConnectedState;
  const qsizetype at = in.toLower().indexOf("content-length:");
  const qint64 length = at < 0 ? 0 : in.mid(at + 15, in.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
  return in.size() - end - 4 >= length;
}

// The status of the answer read into `in`; 0 when the connection closed before one came.
int answerStatus(const QByteArray& in) { return in.indexOf("\r\n\r\n") < 0 ? 0 : in.mid(9, 3).toInt(); }

// A server in the test's own thread: it reads and accepts only while the test runs the event loop, so the
// order in which connections and bytes reach it is the test's.
class InThreadServerTest : public ::testing::Test {
 protected:
  void start(LocalCloudConfig config) {
    config.passwordIterations = 10;
    config.nowMs = [this] {
      ++clockReads_;
      const qint64 now = now_;
      // The clock moves on once the arrival of the next request is stamped: the server takes that long.
      now_ += std::exchange(answerTakesMs_, 0);
      return now;
    };
    server_ = std::make_unique<LocalCloudServer>(config);
    ASSERT_NE(server_->listen(), 0);
  }
  std::unique_ptr<QTcpSocket> connectSocket() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), server_->port());
    EXPECT_TRUE(socket->waitForConnected(10'000));  // the system's backlog takes it before the server does
    return socket;
  }
  static void send(QTcpSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10'000)) {
    }
  }
  // Runs the event loop until `done` (a patient bound, so that a fault ends the test instead of hanging it).
  static bool runUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 100'000; ++i) {
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QThread::usleep(100);
    }
    return done();
  }
  // One whole answer on the socket: its status, or 0 when the connection closed first.
  static int answerOn(QTcpSocket& socket) {
    QByteArray in;
    const auto whole = [&] { return readAnswer(socket, in); };
    runUntil(whole);
    return answerStatus(in);
  }

  static constexpr char kRead[] =
      "GET /v1/projects/quorvel-local/databases/(default)/documents/news/none HTTP/1.1\r\nHost: "
      "127.0.0.1\r\n\r\n";
  qint64 now_ = 1'700'000'000'000;
  qint64 answerTakesMs_ = 0;
  int clockReads_ = 0;
  std::unique_ptr<LocalCloudServer> server_;
};

TEST_F(InThreadServerTest, ASilentFloodLeavesTheRequestsThatAreSentTheirAnswers) {
  LocalCloudConfig config;
  config.maxConnections = 8;
  start(config);
  // The system holds about 50 connections for the server to accept; a flood comes in rounds of 40.
  const auto flood = [&](int connections) {
    for (int done = 0; done < connections; done += 40) {
      std::vector<std::unique_ptr<QTcpSocket>> silent;
      for (int i = 0; i < std::min(40, connections - done); ++i) silent.push_back(connectSocket());
      // Those beyond the cap are closed by the server: then it has accepted them all.
      const auto closed = [&] {
        return std::count_if(silent.begin(), silent.end(), [](const auto& s) {
                 return s->state() != QAbstractSocket::ConnectedState;
               }) >= qsizetype(silent.size()) - config.maxConnections;
      };
      EXPECT_TRUE(runUntil(closed));
    }
  };
  struct Case {
    const char* name;
    int silentBefore;  // connections that send nothing, made before the client's
    int silentAfter;   // ... made after the client sent its request, before the server read it
    int keptRequests;  // further requests on the client's connection, each after a flood of 1,000
  } cases[] = {
      {"flood right after the request", 0, 30, 0},
      {"flood before and after", 30, 30, 0},
      {"kept connection between requests", 0, 30, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flood(c.silentBefore);
    auto client = connectSocket();
    send(*client, kRead);
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < c.silentAfter; ++i) silent.push_back(connectSocket());
    EXPECT_EQ(answerOn(*client), 404);
    silent.clear();
    for (int i = 0; i < c.keptRequests; ++i) {
      flood(1000);
      ASSERT_EQ(client->state(), QAbstractSocket::ConnectedState) << i;
      send(*client, kRead);
      EXPECT_EQ(answerOn(*client), 404) << i;
    }
  }
}

TEST_F(InThreadServerTest, TheTimeAnAnswerTakesIsNotTheClientsWait) {
  LocalCloudConfig config;
  config.requestTimeoutMs = 20'000;
  start(config);
  auto client = connectSocket();
  const int beforeAccept = clockReads_;
  ASSERT_TRUE(runUntil([&] { return clockReads_ > beforeAccept; }));  // accepted (its wait stamped)
  // The server takes 25 s of its clock to answer, longer than a request may take to arrive.
  answerTakesMs_ = 25'000;
  send(*client, kRead);
  EXPECT_EQ(answerOn(*client), 404);
  // The connection waits for its next request from the answer on: the server's checks (which read the
  // clock) pass it by, and it serves the next request.
  const int reads = clockReads_;
  now_ += 10'000;
  ASSERT_TRUE(runUntil(
      [&] { return clockReads_ > reads + 2 || client->state() != QAbstractSocket::ConnectedState; }));
  ASSERT_EQ(client->state(), QAbstractSocket::ConnectedState);
  send(*client, kRead);
  EXPECT_EQ(answerOn(*client), 404);
  // Its own wait has a bound still.
  now_ += 20'000;
  EXPECT_TRUE(runUntil([&] { return client->state() != QAbstractSocket::ConnectedState; }));
}

// A stand-in page's listener in the test's own thread: it accepts and reads only while the test lets events
// run, so what its port holds when it looks is the test's doing. Another local program opens connections
// to it, many at once (more than a listen queue of 50 holds), idle or with requests that are not the page's,
// before, behind and between the page's load and its Continue: both are answered, the Continue on the
// connection the browser kept as on a new one.
TEST(PageListenerTest, ThePageAndItsContinueGetThroughAStormOfConnections) {
  LocalCloudConfig config;
  config.nowMs = [] { return qint64(1'700'000'000'000); };  // no connection's time runs out meanwhile
  const int most = config.maxConnections;
  const QByteArray key = "Qm7dVx2LkP9wTz4RbN8c";
  const QByteArray load = "GET /o/oauth2/auth?page_key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const QByteArray form = "page_key=" + key + "&login_hint=ana%40example.com";
  const QByteArray proceed =
      "POST /o/oauth2/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      QByteArray::number(form.size()) + "\r\n\r\n" + form;

  quint16 port = 0;
  const auto connectTo = [&port] {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    // The system's queue takes it while the listener does not run, or never.
    return socket->waitForConnected(5'000) ? std::move(socket) : nullptr;
  };
  // Lets the listener run until `done`: each turn waits for the next event, a timer's at the latest, so that
  // a fault ends the case instead of hanging it.
  const auto letRun = [](const std::function<bool()>& done) {
    QTimer wake;
    wake.start(10);
    for (int i = 0; i < 1'000 && !done(); ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QThread::currentThread()->eventDispatcher()->processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
  };
  // The status of the next whole answer on the socket, the listener running meanwhile; 0 when it closed.
  const auto answerOn = [&](QTcpSocket& socket) {
    QByteArray in;
    letRun([&] { return readAnswer(socket, in); });
    return answerStatus(in);
  };
  const auto send = [](QTcpSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5'000)) {
    }
  };

  struct Case {
    const char* what;
    int beforeLoad;   // connections queued at once before the load's
    int behindLoad;   // ... behind its request, before the listener has read it
    int between;      // ... between the load and the Continue
    QByteArray sent;  // what each of them sends (nothing: idle)
    bool keptForIt;   // the Continue on the connection of the load, else on a new one
  };
  const QByteArray stray = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::vector<Case> cases = {
      {"idle ones before the load", 5 * most, 0, 0, {}, true},
      {"idle ones behind the load's request", 0, 5 * most, 0, {}, true},
      {"idle ones between the load and the Continue", 0, 0, 5 * most, {}, true},
      {"idle ones before a Continue on a new connection", 0, 0, 5 * most, {}, false},
      {"requests for another page behind the load's request", 0, 2 * most, 0, stray, true},
      {"requests for another page between", 0, 0, 2 * most, stray, true},
      {"requests for another page that never end, between", 0, 0, 2 * most,
       "GET /favicon.ico HTTP/1.1\r\nHost: 127.", true},
      {"requests for the page that never end, between", 0, 0, 2 * most,
       "POST /o/oauth2/auth HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: a", true},
  };
  // A case ends at its first fault, the others run all the same; each has a listener of its own.
  const auto play = [&](const Case& c) {
    PageListener listener(
        config,
        [](const HttpRequest& request) {
          HttpReply out;
          out.contentType = "text/html";
          out.body = request.method;
          return out;
        },
        {QStringLiteral("/o/oauth2/auth")}, QString::fromLatin1(key));
    port = listener.listen();
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<QTcpSocket>> storm;
    // All at once: the listener meets them in one go when it next runs.
    const auto open = [&](int count) {
      for (int i = 0; i < count; ++i) {
        auto socket = connectTo();
        if (!socket) return false;
        if (!c.sent.isEmpty()) send(*socket, c.sent);
        storm.push_back(std::move(socket));
      }
      return true;
    };
    ASSERT_TRUE(open(c.beforeLoad)) << "the port's queue is full at " << storm.size();
    auto browser = connectTo();
    ASSERT_TRUE(browser);
    send(*browser, load);
    ASSERT_TRUE(open(c.behindLoad)) << "the port's queue is full at " << storm.size();
    EXPECT_EQ(answerOn(*browser), 200);
    const std::size_t before = storm.size();
    ASSERT_TRUE(open(c.between)) << "the port's queue is full at " << storm.size() - before;
    // The listener has met every newcomer once as many have been closed as it cannot hold beside the
    // browser's.
    const auto closed = [&] {
      return std::count_if(storm.begin() + qsizetype(before), storm.end(), [](const auto& s) {
               return s->state() != QAbstractSocket::ConnectedState;
             }) >= c.between - (most - 1);
    };
    letRun(closed);
    if (!c.keptForIt) {
      browser = connectTo();
      ASSERT_TRUE(browser);
    }
    ASSERT_EQ(browser->state(), QAbstractSocket::ConnectedState) << "the browser's connection was closed";
    send(*browser, proceed);
    EXPECT_EQ(answerOn(*browser), 200);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c);
  }
}

TEST_F(LoopbackAttackTest, UnfinishedBodiesBeyondTheCapAreClosedAndTheirShareComesBack) {
  LocalCloudConfig config;
  config.maxPendingBytes = 1024 * 1024;
  startOnTestClock(config);
  const QByteArray head =
      "POST /v1/accounts:signUp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 2000000\r\n\r\n";
  const QByteArray piece(400 * 1024, 'a');
  const auto holding = [&] {
    auto socket = connectSocket();
    send(*socket, head + piece);
    advanceClock(1);
    return socket;
  };
  auto first = holding();
  auto second = holding();
  ASSERT_TRUE(stillOpen(*first));
  // The third piece passes 1 MiB held together: the oldest holder goes, the others stay.
  auto third = holding();
  EXPECT_TRUE(closedByServer(*first));
  EXPECT_TRUE(stillOpen(*second));
  EXPECT_TRUE(stillOpen(*third));
  expectStillServing();
  // Once their connections are gone, what they held no longer counts: two holders fit again.
  second.reset();
  third.reset();
  auto fourth = holding();
  auto fifth = holding();
  EXPECT_TRUE(stillOpen(*fourth));
  EXPECT_TRUE(stillOpen(*fifth));
}

TEST_F(LoopbackAttackTest, SlowHeadsAndIdleConnectionsAreClosedOnceTheirTimeIsUp) {
  LocalCloudConfig config;
  config.requestTimeoutMs = 1000;
  startOnTestClock(config);
  const QByteArray get =
      "GET /v1/projects/quorvel-local/databases/(default)/documents/news/none HTTP/1.1\r\n";
  auto idle = connectSocket();
  auto slowHead = connectSocket();
  send(*slowHead, get);
  auto slowBody = connectSocket();
  send(*slowBody,
       "POST /v1/accounts:signUp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"email\":");
  // However long the wall clock takes, nothing is closed while the back end's clock stands.
  auto patient = connectSocket();
  send(*patient, get);
  QThread::msleep(100);
  send(*patient, "Host: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(patient->waitForReadyRead(10'000));
  EXPECT_TRUE(patient->readAll().startsWith("HTTP/1.1 404"));
  advanceClock(1000);
  QByteArray answer;
  EXPECT_TRUE(closedByServer(*slowHead, &answer));
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 408")) << answer.toStdString();
  EXPECT_TRUE(closedByServer(*slowBody));
  EXPECT_TRUE(closedByServer(*idle));
  // The connection that was answered waits for its next request from then on, and has its own time up.
  EXPECT_TRUE(closedByServer(*patient));
  expectStillServing();
}

TEST_F(LoopbackAttackTest, HeaderLimitCountsEveryReadOfTheHead) {
  start({});
  struct Case {
    int extraHeaderBytes;
    int status;
  } cases[] = {{10'000, 404}, {100'000, 431}, {1'000'000, 431}};
  for (const auto& c : cases) {
    auto socket = connectSocket();
    // A small first read, then the rest of the head in later ones.
    send(*socket,
         "GET /v1/projects/quorvel-local/databases/(default)/documents/news/none HTTP/1.1\r\nHost: "
         "127.0.0.1\r\n");
    QThread::msleep(100);
    send(*socket, "X-Filler: " + QByteArray(c.extraHeaderBytes, 'a') + "\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket->waitForReadyRead(10'000)) answer += socket->readAll();
    EXPECT_EQ(answer.mid(9, 3).toInt(), c.status)
        << c.extraHeaderBytes << ": " << answer.left(200).toStdString();
  }
  expectStillServing();
}

TEST_F(LoopbackAttackTest, MadeUpSignInsLeaveEveryAccountItsWayIn) {
  LocalCloudConfig config;
  config.embedded = true;              // unknown e-mails cost a hash like known ones
  config.passwordHashesPerMinute = 4;  // of sign-ins; and 4 new passwords: ana, bia, cara and dino's
  start(config);
  signUp("ana@example.com");
  ASSERT_EQ(providerSignIn(providerToken(applePage("bia%40example.com", "apple-pass")), "apple.com").status,
            200);
  // Another local process spends the shared budget with made-up e-mails.
  for (int i = 0; i < 20; ++i) {
    const Answer a =
        identity("signInWithPassword",
                 {{"email", "made-up-" + std::to_string(i) + "@example.com"}, {"password", "guess12"}});
    EXPECT_EQ(a.json()["error"].value("message", ""), "INVALID_LOGIN_CREDENTIALS") << i;
  }
  // Every account still gets in with its own proof, and new accounts can still be made.
  const Answer ana = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}});
  ASSERT_EQ(ana.status, 200) << ana.body.toStdString();
  const Answer changed = identity(
      "update",
      {{"idToken", ana.json().value("idToken", "")}, {"password", "secret2"}, {"returnSecureToken", true}});
  EXPECT_EQ(changed.status, 200) << changed.body.toStdString();
  EXPECT_EQ(applePage("bia%40example.com", "apple-pass").status, 302);
  EXPECT_EQ(identity("signUp", {{"email", "cara@example.com"}, {"password", "secret1"}}).status, 200);
  EXPECT_EQ(googlePage("dino%40example.com", "google-pass").status, 302);
}

TEST_F(LoopbackAttackTest, AFailedStoreWriteAnswers5xxAndHandsOutNoToken) {
  LocalCloudConfig config;
  config.testMode = true;
  start(config);
  const auto [uid, token] = signUp("ana@example.com");
  const QByteArray appleToken = providerToken(applePage("bia%40example.com", "apple-pass"));
  ASSERT_FALSE(appleToken.isEmpty());
  const auto storeReadOnly = [&](bool readOnly) {
    ASSERT_EQ(call("POST", QStringLiteral("/local/store"),
                   QByteArray::fromStdString(Json{{"readOnly", readOnly}}.dump()))
                  .status,
              200);
  };
  storeReadOnly(true);
  const std::pair<const char*, Json> cases[] = {
      {"signUp", {{"email", "cara@example.com"}, {"password", "secret1"}}},
      {"signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}}},
      {"update", {{"idToken", token.toStdString()}, {"displayName", "Ana"}, {"returnSecureToken", true}}},
      {"update", {{"idToken", token.toStdString()}, {"password", "secret2"}}},
      {"signInWithIdp",
       {{"postBody", "id_token=" + appleToken.toStdString() + "&providerId=apple.com"},
        {"requestUri", "http://localhost"}}},
  };
  for (const auto& [op, body] : cases) {
    const Answer a = identity(op, body);
    EXPECT_GE(a.status, 500) << op << ": " << a.body.toStdString();
    EXPECT_FALSE(a.json().contains("idToken")) << op;
    EXPECT_FALSE(a.json().contains("refreshToken")) << op;
  }
  EXPECT_NE(googlePage("dino%40example.com", "google-pass").status, 302);
  EXPECT_NE(applePage("eli%40example.com", "apple-pass").status, 302);
  // Nothing of it was kept: with the store back, the sign-up is new and the old password still holds.
  storeReadOnly(false);
  EXPECT_EQ(identity("signUp", {{"email", "cara@example.com"}, {"password", "secret1"}}).status, 200);
  EXPECT_EQ(identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}}).status,
            200);
}

TEST_F(LoopbackAttackTest, DocumentsAreBoundedTo1MiB) {
  start({});
  const auto [uid, token] = signUp("ana@example.com");
  const QString user = docs(QStringLiteral("/users/") + uid);
  const auto text = [](int bytes) { return Json{{"stringValue", std::string(size_t(bytes), 'x')}}; };
  EXPECT_EQ(authorized("PATCH", user, {{"fields", {{"big", text(1'100'000)}}}}, token).status, 400);
  // Masked patches that add up: the one that passes the bound is refused and the document stays as it was.
  const char* fields[] = {"a", "b", "c", "d"};
  int accepted = 0;
  for (const char* field : fields) {
    const Answer a =
        authorized("PATCH", user + QStringLiteral("?updateMask.fieldPaths=") + QLatin1String(field),
                   {{"fields", {{field, text(300'000)}}}}, token);
    if (a.status == 200)
      ++accepted;
    else
      EXPECT_EQ(a.status, 400) << a.body.left(200).toStdString();
  }
  EXPECT_EQ(accepted, 3);
  const Json stored = authorized("GET", user, Json(), token).json();
  EXPECT_FALSE(stored["fields"].contains("d"));
  // Array transforms count as well.
  const Json append = {
      {"writes",
       Json::array(
           {{{"transform",
              {{"document",
                "projects/quorvel-local/databases/(default)/documents/users/" + uid.toStdString()},
               {"fieldTransforms", Json::array({{{"fieldPath", "e"},
                                                 {"appendMissingElements",
                                                  {{"values", Json::array({text(300'000)})}}}}})}}}}})}};
  EXPECT_EQ(authorized("POST", docs(QStringLiteral(":commit")), append, token).status, 400);
}

TEST_F(LoopbackAttackTest, AQueryReadsOnlyTheCallersOwnReports) {
  LocalCloudConfig config;
  config.testMode = true;
  start(config);
  const auto [ana, anaToken] = signUp("ana@example.com");
  const auto [eve, eveToken] = signUp("eve@example.com");
  const auto report = [](const QString& owner, const char* status) {
    return Json{
        {"fields",
         {{"userId", {{"stringValue", owner.toStdString()}}}, {"status", {{"stringValue", status}}}}}};
  };
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(
        authorized("PATCH", docs(QStringLiteral("/reports/eve-%1").arg(i)), report(eve, "saved"), eveToken)
            .status,
        200);
  }
  ASSERT_EQ(
      authorized("PATCH", docs(QStringLiteral("/reports/ana-1")), report(ana, "saved"), anaToken).status,
      200);
  const auto documentsRead = [&] {
    return call("GET", QStringLiteral("/local/stats")).json().value("documentsRead", -1);
  };
  const auto query = [](const char* field, const std::string& value) {
    return Json{
        {"structuredQuery",
         {{"from", Json::array({{{"collectionId", "reports"}}})},
          {"where",
           {{"fieldFilter",
             {{"field", {{"fieldPath", field}}}, {"op", "EQUAL"}, {"value", {{"stringValue", value}}}}}}}}}};
  };
  const qint64 before = documentsRead();
  const Json found =
      authorized("POST", docs(QStringLiteral(":runQuery")), query("userId", ana.toStdString()), anaToken)
          .json();
  const qint64 read = documentsRead() - before;
  ASSERT_EQ(found.size(), 1u) << found.dump().substr(0, 300);
  EXPECT_EQ(found[0]["document"]["fields"]["userId"]["stringValue"], ana.toStdString());
  EXPECT_LE(read, 2);  // her report (and at most her own record for the rules)
  // A query or list that does not keep to her own reports is refused, as the hosted rules refuse it.
  EXPECT_EQ(authorized("POST", docs(QStringLiteral(":runQuery")), query("status", "saved"), anaToken).status,
            403);
  EXPECT_EQ(
      authorized("POST", docs(QStringLiteral(":runQuery")), query("userId", eve.toStdString()), anaToken)
          .status,
      403);
  EXPECT_EQ(authorized("GET", docs(QStringLiteral("/reports")), Json(), anaToken).status, 403);
}

TEST_F(LoopbackAttackTest, OneAccountForEveryFormOfAnAddress) {
  start({});
  const QString nfc = QString::fromUtf8("jos\u00e9@example.com");
  const QString nfd = nfc.normalized(QString::NormalizationForm_D);
  ASSERT_NE(nfc, nfd);
  const auto [uid, token] = signUp(nfc.toStdString());
  ASSERT_FALSE(uid.isEmpty());
  for (const QString& form : {nfd, nfd.toUpper(), nfc.toUpper()}) {
    EXPECT_EQ(identity("signUp", {{"email", form.toStdString()}, {"password", "secret1"}})
                  .json()["error"]
                  .value("message", ""),
              "EMAIL_EXISTS")
        << form.toStdString();
    const Answer in =
        identity("signInWithPassword", {{"email", form.toStdString()}, {"password", "secret1"}});
    EXPECT_EQ(in.json().value("localId", ""), uid.toStdString()) << form.toStdString();
  }
  // The provider page finds the same account, and so is proved by its password only.
  EXPECT_NE(googlePage(QUrl::toPercentEncoding(nfd), "attacker1").status, 302);
  EXPECT_EQ(googlePage(QUrl::toPercentEncoding(nfd), "secret1").status, 302);
}

// An older installation made an account for each of two spellings of one address (its e-mail decomposed as
// typed, and later the composed form). Both stay reachable, each with its own password in every form of the
// address, and a look-up by the address finds neither, so that nothing is shared with the wrong one.
TEST_F(LoopbackAttackTest, TwoAccountsOfAnOlderInstallationForOneAddressStayApart) {
  const QString dir = dataDir_.filePath(QStringLiteral("cloud"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString nfc = QString::fromUtf8("jos\u00e9@example.com");
  const QString nfd = nfc.normalized(QString::NormalizationForm_D);
  const auto accountsStored = [&](const std::function<void(QSqlQuery&)>& work) {
    {
      QSqlDatabase db =
          QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older_installation"));
      db.setDatabaseName(QDir(dir).filePath(QStringLiteral("local_cloud.sqlite")));
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      work(q);
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older_installation"));
  };
  accountsStored([&](QSqlQuery& q) {
    ASSERT_TRUE(
        q.exec(QStringLiteral("CREATE TABLE accounts (local_id TEXT PRIMARY KEY, email TEXT UNIQUE, "
                              "password_hash TEXT, email_verified "
                              "INTEGER, disabled INTEGER, display_name TEXT, providers TEXT, created_at "
                              "INTEGER, last_login_at INTEGER, "
                              "failed_sign_ins INTEGER, locked_until INTEGER)")));
    for (const auto& [uid, email, password, created] :
         {std::tuple{"older-uid", nfd, "older-pass", 1}, {"later-uid", nfc, "later-pass", 2}}) {
      q.prepare(QStringLiteral("INSERT INTO accounts VALUES (?, ?, ?, 1, 0, '', 'password', ?, 1, 0, 0)"));
      q.addBindValue(QLatin1String(uid));
      q.addBindValue(email);
      q.addBindValue(PasswordHasher::hash(QLatin1String(password), 10));
      q.addBindValue(created);
      ASSERT_TRUE(q.exec()) << uid;
    }
  });
  start({});
  struct Case {
    QString typed;
    const char* password;
    const char* opens;  // "": refused
  } cases[] = {
      {nfc, "older-pass", "older-uid"},
      {nfd, "older-pass", "older-uid"},
      {nfc.toUpper(), "older-pass", "older-uid"},
      {nfc, "later-pass", "later-uid"},
      {nfd, "later-pass", "later-uid"},
      {nfc.toUpper(), "later-pass", "later-uid"},
      {nfc, "wrong-pass", ""},
  };
  std::map<std::string, QByteArray> tokens;
  for (const auto& c : cases) {
    const Json in =
        identity("signInWithPassword", {{"email", c.typed.toStdString()}, {"password", c.password}}).json();
    EXPECT_EQ(in.value("localId", ""), c.opens) << c.typed.toStdString() << " " << c.password;
    if (*c.opens) tokens[c.opens] = QByteArray::fromStdString(in.value("idToken", ""));
  }
  ASSERT_EQ(tokens.size(), 2u);
  // Each writes its record with the address as typed; another account looks the address up.
  for (const auto& [uid, token] : tokens) {
    const Json fields = {{"id", {{"stringValue", uid}}}, {"email", {{"stringValue", nfc.toStdString()}}}};
    ASSERT_EQ(authorized("PATCH", docs(QStringLiteral("/users/") + QString::fromStdString(uid)),
                         {{"fields", fields}}, token)
                  .status,
              200)
        << uid;
  }
  const auto [bob, bobToken] = signUp("bob@example.com");
  for (const QString& form : {nfc, nfd}) {
    const Json query = {{"structuredQuery",
                         {{"from", Json::array({{{"collectionId", "users"}}})},
                          {"where",
                           {{"fieldFilter",
                             {{"field", {{"fieldPath", "email"}}},
                              {"op", "EQUAL"},
                              {"value", {{"stringValue", form.toStdString()}}}}}}},
                          {"limit", 1}}}};
    // Queries of user records are refused outright; were they answered, neither account may be found.
    const Answer found = authorized("POST", docs(QStringLiteral(":runQuery")), query, bobToken);
    if (found.status != 403) {
      ASSERT_EQ(found.status, 200);
      EXPECT_FALSE(found.json()[0].contains("document")) << found.body.toStdString();
    }
  }
  EXPECT_EQ(identity("signUp", {{"email", nfc.toStdString()}, {"password", "secret1"}})
                .json()["error"]
                .value("message", ""),
            "EMAIL_EXISTS");
  // Writing an account back keeps the other one.
  host_.reset();
  accountsStored([&](QSqlQuery& q) {
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT local_id FROM accounts ORDER BY local_id")));
    QStringList ids;
    while (q.next()) ids.push_back(q.value(0).toString());
    EXPECT_TRUE(ids.contains(QStringLiteral("later-uid")) && ids.contains(QStringLiteral("older-uid")))
        << ids.join(' ').toStdString();
  });
}

TEST_F(LoopbackAttackTest, ProviderPagesDecodeTheirFormsAndCheckTheAddress) {
  start({});
  signUp("alice@example.com");
  const std::string token =
      identity("signInWithPassword", {{"email", "alice@example.com"}, {"password", "secret1"}})
          .json()
          .value("idToken", "");
  ASSERT_EQ(identity("update", {{"idToken", token}, {"password", "my secret"}}).status, 200);
  struct Case {
    const char* email;  // as the browser sends the field
    const char* password;
    bool opens;
  } cases[] = {
      {"alice%40example.com", "my+secret", true},       // "+" is the space typed in the password
      {"alice%40example.com+", "my+secret", true},      // a trailing space is not part of the address
      {"alice%40example.com+", "other-pass", false},    // ... so it is Alice's, not a new e-mail's
      {"alice%40example.com%2B", "other-pass", false},  // a typed "+" after the domain is no address
      {"a+b%40example.com", "other-pass", false},      {"alice%40%40example.com", "other-pass", false},
      {"alice%40example", "other-pass", false},
  };
  for (const auto& c : cases) {
    const Answer google = googlePage(c.email, c.password);
    const Answer apple = applePage(c.email, c.password);
    EXPECT_EQ(google.status == 302, c.opens) << "google " << c.email << " " << c.password;
    EXPECT_EQ(apple.status == 302, c.opens) << "apple " << c.email << " " << c.password;
    if (c.opens) {
      EXPECT_EQ(claimedEmail(providerToken(google)), "alice@example.com") << c.email;
      EXPECT_EQ(claimedEmail(providerToken(apple)), "alice@example.com") << c.email;
    }
  }
}

TEST_F(LoopbackAttackTest, AKeyFileLeftReadableByAnOlderInstallationIsMadePrivate) {
  const QString dir = dataDir_.filePath(QStringLiteral("cloud"));
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString keyPath = QDir(dir).filePath(QStringLiteral("signing.key"));
  {
    QFile key(keyPath);
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write(QByteArray(40, 'k'));
  }
  ASSERT_EQ(::chmod(QFile::encodeName(keyPath).constData(), 0644), 0);
  start({});
  EXPECT_EQ(mode(keyPath), 0600u);
  // The key itself is kept: it still signs the sessions.
  QFile key(keyPath);
  ASSERT_TRUE(key.open(QIODevice::ReadOnly));
  EXPECT_EQ(key.readAll(), QByteArray(40, 'k'));
  EXPECT_FALSE(signUp("ana@example.com").second.isEmpty());
}

}  // namespace
}  // namespace quorvel::local_cloud::test
