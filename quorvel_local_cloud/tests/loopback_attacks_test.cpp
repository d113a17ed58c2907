// Attacks on the back end as it runs in the program: its own thread, a loopback port, raw HTTP from here.
#include "local_cloud/local_cloud_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

#include <sys/stat.h>

namespace quorvel::local_cloud::test {
namespace {

struct Answer {
  int status = 0;        // 0: no answer at all
  bool closed = false;   // the server closed the connection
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
    host_ = std::make_unique<LocalCloudHost>(config);
    ASSERT_NE(host_->start(), 0) << host_->errorString().toStdString();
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
        a.closed = socket.state() != QAbstractSocket::ConnectedState || socket.error() == QAbstractSocket::RemoteHostClosedError;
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
    return {QString::fromStdString(r.value("localId", "")), QByteArray::fromStdString(r.value("idToken", ""))};
  }
  Answer authorized(const QByteArray& method, const QString& path, const Json& body, const QByteArray& token) {
    const QByteArray b = QByteArray::fromStdString(body.dump());
    return exchange(method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(b.size()) +
                    "\r\n\r\n" + b);
  }
  static QString docs(const QString& suffix) {
    return QStringLiteral("/v1/projects/quorvel-local/databases/(default)/documents") + suffix;
  }
  // The server still serves: a catalogue read answers.
  void expectStillServing() {
    EXPECT_EQ(call("GET", docs(QStringLiteral("/news/none"))).status, 404);
  }

  QTemporaryDir dataDir_;
  std::unique_ptr<LocalCloudHost> host_;
};

TEST_F(LoopbackAttackTest, ProviderPageOpensAPasswordAccountOnlyWithItsPassword) {
  start({});
  signUp("ana@example.com");
  QUrlQuery q;
  for (const auto& [k, v] : {std::pair{"client_id", "desktop"}, {"redirect_uri", "http://127.0.0.1:4711/"},
                             {"response_type", "code"}, {"code_challenge", "abc"}, {"code_challenge_method", "S256"},
                             {"login_hint", "ana@example.com"}}) {
    q.addQueryItem(QLatin1String(k), QLatin1String(v));
  }
  const auto post = [&](const char* password) {
    QUrlQuery form = q;
    if (password) form.addQueryItem(QStringLiteral("password"), QLatin1String(password));
    return exchange(request("POST", QStringLiteral("/o/oauth2/auth"), form.toString(QUrl::FullyEncoded).toUtf8(),
                            "application/x-www-form-urlencoded"));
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
      {"POST", runQuery, R"({"structuredQuery": {"from": [{"collectionId": "reports"}], "where": {"fieldFilter": []}}})"},
      {"POST", runQuery, R"({"structuredQuery": {"from": [{"collectionId": "reports"}], "orderBy": [7]}})"},
      {"POST", runQuery, R"({"structuredQuery": {"from": [{"collectionId": "reports"}], "limit": {"value": "x"}}})"},
      {"POST", commit, R"({"writes": 1})"},
      {"POST", commit, R"({"writes": [{"transform": 1}]})"},
      {"POST", commit, R"({"writes": [{"transform": {"document": 1}}]})"},
      {"POST", commit, R"({"writes": [{"transform": {"document": "projects/quorvel-local/databases/(default)/documents/users/x", "fieldTransforms": [1]}}]})"},
      {"POST", commit, R"({"writes": [{"transform": {"document": "projects/quorvel-local/databases/(default)/documents/users/x", "fieldTransforms": [{"fieldPath": "a", "appendMissingElements": 1}]}}]})"},
      {"PATCH", user, R"({"fields": []})"},
      {"PATCH", user, R"({"fields": {"a": {"mapValue": {"fields": {"b": 1}}}}})"},
      {"POST", QStringLiteral("/v1/accounts:signUp"), R"({"email": 5, "password": []})"},
      {"POST", QStringLiteral("/v1/accounts:signInWithIdp"), R"({"postBody": {}, "returnIdpCredential": "yes"})"},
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
  const QByteArray query = R"({"structuredQuery":{"from":[{"collectionId":"reports"}],"where":{"fieldFilter":)"
                           R"({"field":{"fieldPath":"a"},"op":"EQUAL","value":)" + deep + "}}}}";
  const QByteArray commit = R"({"writes":[{"transform":{"document":"projects/quorvel-local/databases/(default)/)"
                            R"(documents/users/)" + uid.toUtf8() +
                            R"(","fieldTransforms":[{"fieldPath":"a","appendMissingElements":{"values":[)" + deep +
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
  const QByteArray head = "POST /v1/accounts:signUp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 20000000\r\n\r\n{\"email\":\"";
  const Answer declared = exchange(head + QByteArray(1000, 'a'));
  EXPECT_EQ(declared.status, 413);
  // A body that says nothing of its length is cut off once past the limit.
  const Answer chunked = exchange("POST /v1/accounts:signUp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                  QByteArray::number(3 * 1024 * 1024, 16) + "\r\n" + QByteArray(3 * 1024 * 1024, 'a'));
  // (The answer may be lost when the server closes on bytes still coming; closing is the refusal then.)
  EXPECT_TRUE(chunked.status == 413 || (chunked.status == 0 && chunked.closed)) << chunked.status;
  // Within the limit, a long e-mail is no account.
  const Answer longEmail = identity("signUp", {{"email", std::string(100'000, 'a') + "@example.com"}, {"password", "secret1"}});
  EXPECT_EQ(longEmail.json()["error"].value("message", ""), "INVALID_EMAIL");
  expectStillServing();
}

TEST_F(LoopbackAttackTest, AUserRecordCannotDivertTheEmailLookUp) {
  start({});
  const auto [ana, anaToken] = signUp("ana@example.com");
  const auto [eve, eveToken] = signUp("eve@example.com");
  const auto record = [](const QString& id, const std::string& email) {
    return Json{{"fields", {{"id", {{"stringValue", id.toStdString()}}}, {"email", {{"stringValue", email}}}}}};
  };
  EXPECT_EQ(authorized("PATCH", docs(QStringLiteral("/users/") + eve), record(eve, "ana@example.com"), eveToken).status, 403);
  ASSERT_EQ(authorized("PATCH", docs(QStringLiteral("/users/") + eve), record(eve, "eve@example.com"), eveToken).status, 200);
  ASSERT_EQ(authorized("PATCH", docs(QStringLiteral("/users/") + ana), record(ana, "ana@example.com"), anaToken).status, 200);
  // A record that already names another e-mail (written before the rule) is not found by it.
  ASSERT_TRUE(host_->seedDocument(QStringLiteral("users"), QStringLiteral("0-eve-first"),
                                  record(QStringLiteral("0-eve-first"), "ana@example.com")["fields"]));
  const Json lookUp = {{"structuredQuery",
                        {{"from", Json::array({{{"collectionId", "users"}}})},
                         {"where", {{"fieldFilter", {{"field", {{"fieldPath", "email"}}}, {"op", "EQUAL"},
                                                     {"value", {{"stringValue", "ana@example.com"}}}}}}}}}};
  const Json found = authorized("POST", docs(QStringLiteral(":runQuery")), lookUp, eveToken).json();
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["document"]["fields"]["id"]["stringValue"], ana.toStdString());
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
  const Answer renewed = call("POST", QStringLiteral("/v1/token"),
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
      {"signInWithPassword", {{"email", "ana@example.com"}, {"password", "wrong!!"}},
       {{"email", "nobody@example.com"}, {"password", "wrong!!"}}},
      {"sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "ana@example.com"}},
       {{"requestType", "PASSWORD_RESET"}, {"email", "nobody@example.com"}}},
      {"createAuthUri", {{"identifier", "ana@example.com"}, {"continueUri", "http://localhost"}},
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
  const Answer lockedKnown = identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "wrong!!"}});
  const Answer lockedUnknown = identity("signInWithPassword", {{"email", "nobody@example.com"}, {"password", "wrong!!"}});
  EXPECT_EQ(lockedKnown.body, lockedUnknown.body);
  EXPECT_EQ(lockedKnown.json()["error"].value("message", "").rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0), 0u);
  // Each try before the lock-out hashed a password, known e-mail or not: the budget of 11 is spent
  // (1 + 2 + 8), and nothing more is hashed for this caller before the minute is over.
  const Answer spent = identity("signInWithPassword", {{"email", "bob@example.com"}, {"password", "secret1"}});
  EXPECT_EQ(spent.json()["error"].value("message", "").rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0), 0u) << spent.body.toStdString();
}

}  // namespace
}  // namespace quorvel::local_cloud::test
