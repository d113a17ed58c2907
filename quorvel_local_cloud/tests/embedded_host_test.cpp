// The back end as the program embeds it: calls handed over in-process, no port but a stand-in page's while
// it is open, and that page a caller of its own.
#include "local_cloud/local_cloud_host.h"
#include "test_support/port_attacks.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace quorvel::local_cloud::test {
namespace {

using quorvel::test_support::listeningPorts;

struct PageAnswer {
  int status = 0;  // 0: no answer
  QByteArray head;
  QByteArray body;
  QByteArray header(const QByteArray& name) const {
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
        return line.mid(colon + 1).trimmed();
    }
    return {};
  }
};

constexpr char kVerifier[] = "a-code-verifier-of-the-loopback-sign-in-0123456789";

class EmbeddedHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalCloudConfig config;
    config.dataDir = dir_.filePath(QStringLiteral("cloud"));
    config.embedded = true;
    config.passwordIterations = 10;
    config.passwordHashesPerMinute = 4;  // small budgets, to see whose they are
    config.reservedHashesPerMinute = 1;
    host_ = std::make_unique<LocalCloudHost>(config);
    ASSERT_TRUE(host_->start()) << host_->errorString().toStdString();
  }

  // The program's own call, handed over in-process.
  Json call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
            int* status = nullptr) {
    const QUrl url(host_->baseUrl() + pathAndQuery);
    HttpRequest r;
    r.method = method;
    r.path = url.path(QUrl::FullyDecoded);
    r.query = QUrlQuery(url);
    r.body = body;
    std::promise<HttpReply> answered;
    std::future<HttpReply> reply = answered.get_future();
    host_->call(r, [&answered](HttpReply out) { answered.set_value(std::move(out)); });
    const HttpReply out = reply.get();
    if (status) *status = out.status;
    return Json::parse(out.body.toStdString(), nullptr, false);
  }
  Json identity(const char* op, const Json& body, int* status = nullptr) {
    return call("POST", QStringLiteral("/v1/accounts:") + QLatin1String(op),
                QByteArray::fromStdString(body.dump()), status);
  }

  // A browser's request to a page's port.
  static PageAnswer page(quint16 port, const QByteArray& method, const QByteArray& target,
                         const QByteArray& form = {}) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10'000)) return {};
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                 (method == "POST" ? "Content-Type: application/x-www-form-urlencoded\r\n" : "") +
                 "Content-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form);
    QByteArray in;
    PageAnswer a;
    while (socket.waitForReadyRead(10'000)) {
      in += socket.readAll();
      const qsizetype end = in.indexOf("\r\n\r\n");
      if (end < 0) continue;
      a.head = in.left(end);
      a.status = in.mid(9, 3).toInt();
      if (in.size() - end - 4 >= a.header("Content-Length").toLongLong()) {
        a.body = in.mid(end + 4);
        break;
      }
    }
    return a;
  }

  // The Google page's form as a browser posts it, with the page's key or another.
  static PageAnswer googleSignIn(const LocalCloudHost::PageDoor& door, const QByteArray& key,
                                 const QByteArray& email, const QByteArray& password) {
    const QByteArray challenge =
        QCryptographicHash::hash(kVerifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return page(
        door.port(), "POST", "/o/oauth2/auth",
        "page_key=" + key +
            "&client_id=local-desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2F&response_type=code"
            "&code_challenge=" +
            challenge + "&code_challenge_method=S256&login_hint=" + email + "&password=" + password);
  }
  static QByteArray keyOf(const LocalCloudHost::PageDoor& door) {
    return QUrlQuery(door.address()).queryItemValue(QStringLiteral("page_key")).toLatin1();
  }
  // The program's side of a Google sign-in after the page's redirect: the code exchanged, then signed in.
  Json finishGoogleSignIn(const PageAnswer& redirect) {
    const QString code = QUrlQuery(QUrl(QString::fromLatin1(redirect.header("Location"))).query())
                             .queryItemValue(QStringLiteral("code"));
    const Json token = call("POST", QStringLiteral("/o/oauth2/token"),
                            "grant_type=authorization_code&code=" + code.toLatin1() +
                                "&client_id=local-desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2F"
                                "&code_verifier=" +
                                kVerifier);
    return identity("signInWithIdp",
                    {{"postBody", "id_token=" + token.value("id_token", "") + "&providerId=google.com"},
                     {"requestUri", "http://localhost"},
                     {"returnSecureToken", true}});
  }

  QTemporaryDir dir_;
  std::unique_ptr<LocalCloudHost> host_;
};

TEST_F(EmbeddedHostTest, ListensOnlyWhileAPageIsOpenAndThenOnlyForThatPage) {
  EXPECT_TRUE(listeningPorts().empty());
  int status = 0;
  identity("signUp", {{"email", "ana@example.com"}, {"password", "secret1"}}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(listeningPorts().empty());
  // The name the clients use reaches nothing but the hand-over.
  EXPECT_TRUE(QUrl(host_->baseUrl()).host().endsWith(QLatin1String(".invalid")));

  auto google = host_->openPage(LocalCloudHost::Page::google);
  ASSERT_TRUE(google);
  EXPECT_EQ(listeningPorts(), std::set<std::uint16_t>{google->port()});
  const QByteArray key = keyOf(*google);
  ASSERT_GE(key.size(), 40);
  // The key with its first character changed: never the key itself, whatever it begins with.
  const QByteArray otherKey = (key.startsWith('x') ? "y" : "x") + key.mid(1);
  const QByteArray form =
      "?client_id=local-desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2F&response_type=code"
      "&code_challenge=abc&code_challenge_method=S256";
  const struct {
    const char* what;
    QByteArray method, target, body;
    int status;
  } cases[] = {
      {"the page with its key", "GET", "/o/oauth2/auth" + form + "&page_key=" + key, {}, 200},
      {"the page without a key", "GET", "/o/oauth2/auth" + form, {}, 404},
      {"the page with another key", "GET", "/o/oauth2/auth" + form + "&page_key=" + otherKey, {}, 404},
      {"the identity API, key and all", "POST", "/v1/accounts:signInWithPassword?page_key=" + key,
       R"({"email":"ana@example.com","password":"secret1"})", 404},
      {"the code exchange", "POST", "/o/oauth2/token?page_key=" + key, "grant_type=authorization_code", 404},
      {"a document",
       "GET",
       "/v1/projects/quorvel-local/databases/(default)/documents/news/a?page_key=" + key,
       {},
       404},
      {"the other provider's page", "GET", "/apple/sign-in?page_key=" + key, {}, 404},
  };
  for (const auto& c : cases) {
    const PageAnswer a = page(google->port(), c.method, c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_TRUE(a.body.contains("name=\"page_key\" value=\"" + key + "\"")) << c.what;
    }
  }

  // The Apple page: its key goes on from the page to the provider's form and back to the page.
  auto apple = host_->openPage(LocalCloudHost::Page::apple);
  ASSERT_TRUE(apple);
  EXPECT_EQ(listeningPorts(), (std::set<std::uint16_t>{google->port(), apple->port()}));
  google.reset();
  EXPECT_EQ(listeningPorts(), std::set<std::uint16_t>{apple->port()});
  const QByteArray appleKey = keyOf(*apple);
  EXPECT_EQ(page(apple->port(), "GET", "/apple/sign-in?page_key=" + appleKey).status, 200);
  const PageAnswer providerForm = page(apple->port(), "GET", "/apple/auth?state=s1&page_key=" + appleKey);
  EXPECT_TRUE(providerForm.body.contains("name=\"page_key\" value=\"" + appleKey + "\""));
  const PageAnswer back = page(apple->port(), "POST", "/apple/auth",
                               "state=s1&page_key=" + appleKey + "&email=bo%40example.com&password=secret2");
  EXPECT_EQ(back.status, 302);
  EXPECT_TRUE(back.header("Location").startsWith("/apple/sign-in?page_key=" + appleKey + "#id_token="))
      << back.header("Location").toStdString();
  const quint16 closed = apple->port();
  apple.reset();
  EXPECT_TRUE(listeningPorts().empty());
  EXPECT_EQ(page(closed, "GET", "/apple/sign-in?page_key=" + appleKey).status, 0);
}

// A caller that posts a page with its key (the program's own window; the key goes nowhere else) spends that
// page's budgets and locks e-mails there, for as long as the page is open; the program's own calls and the
// next page keep theirs.
TEST_F(EmbeddedHostTest, WhatIsDoneAtAPageGoesWithThePage) {
  int status = 0;
  identity("signUp", {{"email", "ana@example.com"}, {"password", "secret1"}}, &status);
  ASSERT_EQ(status, 200);
  {
    // A Google-made account: the provider password is its only way in.
    auto first = host_->openPage(LocalCloudHost::Page::google);
    ASSERT_TRUE(first);
    const PageAnswer made = googleSignIn(*first, keyOf(*first), "carol%40example.com", "provider1");
    ASSERT_EQ(made.status, 302) << made.body.toStdString();
    ASSERT_TRUE(finishGoogleSignIn(made).value("isNewUser", false));
  }

  auto jammed = host_->openPage(LocalCloudHost::Page::google);
  ASSERT_TRUE(jammed);
  const QByteArray key = keyOf(*jammed);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(googleSignIn(*jammed, key, "carol%40example.com", "wrong!!").status, 401);
    EXPECT_EQ(googleSignIn(*jammed, key, "ana%40example.com", "wrong!!").status, 401);
  }
  for (const char* email : {"carol%40example.com", "ana%40example.com"}) {
    const PageAnswer locked = googleSignIn(*jammed, key, email, email[0] == 'c' ? "provider1" : "secret1");
    EXPECT_EQ(locked.status, 401) << email;
    EXPECT_TRUE(locked.body.contains("Too many attempts")) << email << locked.body.toStdString();
  }
  // New provider passwords: the page's own budget, spent by made-up addresses.
  for (int i = 0; i < 6; ++i)
    googleSignIn(*jammed, key, "made-up" + QByteArray::number(i) + "%40example.com", "secret9");
  EXPECT_TRUE(googleSignIn(*jammed, key, "dan%40example.com", "secret3").body.contains("Too many attempts"));
  // Without the key nothing reaches the back end.
  EXPECT_EQ(googleSignIn(*jammed, "", "carol%40example.com", "wrong!!").status, 404);

  // Meanwhile the program's own sign-in of a locked address.
  identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}}, &status);
  EXPECT_EQ(status, 200);

  jammed.reset();
  auto next = host_->openPage(LocalCloudHost::Page::google);
  ASSERT_TRUE(next);
  const PageAnswer carol = googleSignIn(*next, keyOf(*next), "carol%40example.com", "provider1");
  ASSERT_EQ(carol.status, 302) << carol.body.toStdString();
  EXPECT_FALSE(finishGoogleSignIn(carol).value("idToken", "").empty());
  EXPECT_EQ(googleSignIn(*next, keyOf(*next), "dan%40example.com", "secret3").status, 302);
}

// A connect storm against every open page's port costs those pages alone: the program's calls go on being
// answered meanwhile, and once the storm is over the pages answer again.
TEST_F(EmbeddedHostTest, AConnectStormAgainstThePagesHoldsNoCallOfTheProgram) {
  int status = 0;
  const Json session =
      identity("signUp", {{"email", "ana@example.com"}, {"password", "secret1"}, {"returnSecureToken", true}},
               &status);
  ASSERT_EQ(status, 200);
  const QString document = QStringLiteral("/v1/projects/quorvel-local/databases/(default)/documents/users/") +
                           QString::fromStdString(session.value("localId", ""));
  const QByteArray bearer = "Bearer " + QByteArray::fromStdString(session.value("idToken", ""));
  const auto documentCall = [&](const QByteArray& method, const QByteArray& body) {
    HttpRequest r;
    r.method = method;
    r.path = document;
    r.headers = {{"Authorization", bearer}, {"Content-Type", "application/json"}};
    r.body = body;
    std::promise<HttpReply> answered;
    std::future<HttpReply> reply = answered.get_future();
    host_->call(r, [&answered](HttpReply out) { answered.set_value(std::move(out)); });
    return reply.get();
  };
  auto google = host_->openPage(LocalCloudHost::Page::google);
  auto apple = host_->openPage(LocalCloudHost::Page::apple);
  ASSERT_TRUE(google && apple);
  int failures = 0;
  // The slowest of a round of the program's calls (a write and its read back), in milliseconds.
  const auto round = [&](int i) {
    const auto started = std::chrono::steady_clock::now();
    const QByteArray name = "Storm " + QByteArray::number(i);
    failures +=
        documentCall("PATCH", R"({"fields":{"name":{"stringValue":")" + name + R"("}}})").status != 200;
    const HttpReply read = documentCall("GET", {});
    failures += read.status != 200 || !read.body.contains(name);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
        .count();
  };
  // The same run's calls without a storm are the measure, so the figures hold on any machine.
  std::int64_t aloneMs = 0;
  for (int i = 0; i < 5; ++i) aloneMs = std::max<std::int64_t>(aloneMs, round(-1 - i));
  std::int64_t slowestMs = 0;
  {
    quorvel::test_support::ConnectStorm storm({google->port(), apple->port()}, 6000);
    for (int i = 0; storm.running() && i < 100; ++i) {
      slowestMs = std::max<std::int64_t>(slowestMs, round(i));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_GT(storm.connects(), 1000);
  }
  EXPECT_EQ(failures, 0);
  // Generous: on the back end's thread, the storm's accepts kept the calls waiting for tens of seconds.
  EXPECT_LT(slowestMs, 3 * aloneMs + 1000) << "alone: " << aloneMs << " ms";
  EXPECT_EQ(page(google->port(), "GET",
                 "/o/oauth2/auth?client_id=local-desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2F"
                 "&response_type=code&code_challenge=abc&code_challenge_method=S256&page_key=" +
                     keyOf(*google))
                .status,
            200);
  EXPECT_EQ(page(apple->port(), "GET", "/apple/sign-in?page_key=" + keyOf(*apple)).status, 200);
}

}  // namespace
}  // namespace quorvel::local_cloud::test
