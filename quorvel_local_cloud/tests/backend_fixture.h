/*
 * Runs the cloud back end inside the test process and wraps its HTTP interface in short helpers.
 * SetUp builds a new back end, and call turns a method, path, JSON body and token into an
 * HttpRequest, hands it to handle and parses the reply. The helpers that sign up, confirm, link
 * and write documents are built on call; the provider pages take forms instead, so they have their
 * own sender. The back end and the clock now_ are the shared state. An account comes first, as its
 * uid and token go into later calls.
 */
#pragma once

#include "local_cloud/local_cloud_backend.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace quorvel::local_cloud::test {

// A back end in memory with a clock the test moves; requests go straight to the logic.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override { make({}); }

  // A test that needs another configuration calls this again, which replaces the back end made by
  // SetUp. The three settings below are overwritten whatever the passed config holds, so testMode
  // has to come in as the argument.
  void make(LocalCloudConfig config, bool testMode = true) {
    config.testMode = testMode;
    config.passwordIterations = 10;
    // The clock is read at each call, so a change of now_ takes effect without building the back
    // end again.
    config.nowMs = [this] { return now_; };
    backend_ = std::make_unique<LocalCloudBackend>(config);
    ASSERT_TRUE(backend_->isOpen()) << backend_->errorString().toStdString();
  }

  struct Result {
    int status;
    Json body;
  };

  // A null body sends no body at all, and an empty token sends no Authorization header, which
  // makes the request anonymous.
  Result call(const char* method, const QString& pathAndQuery, const Json& body = Json(),
              const QByteArray& idToken = {}) {
    HttpRequest r;
    r.method = method;
    // The host only makes the text a full URL for QUrl to split; just the path and query reach the
    // back end.
    const QUrl url(QStringLiteral("http://x") + pathAndQuery);
    r.path = url.path(QUrl::FullyDecoded);
    r.query = QUrlQuery(url);
    if (!idToken.isEmpty()) r.headers.push_back({"Authorization", "Bearer " + idToken});
    if (!body.is_null()) r.body = QByteArray::fromStdString(body.dump());
    const HttpReply out = backend_->handle(r);
    // Parsing with exceptions off turns a body that is not JSON into a discarded value, so the
    // test can still look at the status.
    return {out.status, Json::parse(out.body.toStdString(), nullptr, false)};
  }

  Result identity(const char* op, const Json& body) {
    return call("POST", QStringLiteral("/v1/accounts:") + op, body);
  }

  // Only for a reply that has an "error" object: r is const, so operator[] cannot add a missing
  // key and must not be asked for one.
  static std::string errorMessage(const Result& r) { return r.body["error"].value("message", ""); }

  // Signs up and returns {uid, idToken}.
  std::pair<QString, QByteArray> account(const std::string& email, const std::string& password = "secret1") {
    const auto r =
        identity("signUp", {{"email", email}, {"password", password}, {"returnSecureToken", true}});
    // EXPECT and not ASSERT, because ASSERT can only leave a function that returns void.
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return {QString::fromStdString(r.body.value("localId", "")),
            QByteArray::fromStdString(r.body.value("idToken", ""))};
  }

  // Confirms the account's address with the code of the verification e-mail, as its owner does.
  void confirm(const QByteArray& idToken) {
    ASSERT_EQ(
        identity("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", idToken.toStdString()}}).status,
        200);
    // The code is taken from the last message in the outbox, so the request above must come first
    // and no other mail may follow it.
    const Json messages = call("GET", QStringLiteral("/local/outbox")).body["messages"];
    ASSERT_FALSE(messages.empty());
    ASSERT_EQ(identity("update", {{"oobCode", messages.back()["oobCode"]}}).status, 200);
  }

  // A stand-in provider page's token for the e-mail and password, as a browser gets it ("google.com": the
  // loopback code flow with PKCE; "apple.com": the Apple page's form); empty when the page refuses.
  QString pageToken(const char* provider, const QString& email, const QString& password) {
    // Sends a URL-encoded form and returns the raw reply, since the callers need the redirect in
    // its headers.
    const auto post = [&](const QString& path, const QUrlQuery& form) {
      HttpRequest r;
      r.method = "POST";
      r.path = path;
      r.body = form.toString(QUrl::FullyEncoded).toUtf8();
      return backend_->handle(r);
    };
    QUrlQuery form;
    if (std::string(provider) == "apple.com") {
      form.addQueryItem(QStringLiteral("state"), QStringLiteral("s1"));
      form.addQueryItem(QStringLiteral("email"), email);
      form.addQueryItem(QStringLiteral("password"), password);
      const HttpReply out = post(QStringLiteral("/apple/auth"), form);
      if (out.status != 302) return {};
      // Relies on the redirect address being the first header. The token stands in the fragment,
      // after '#', in the form of a query.
      const QByteArray location = out.headers[0].second;
      return QUrlQuery(QString::fromLatin1(location.mid(location.indexOf('#') + 1)))
          .queryItemValue(QStringLiteral("id_token"));
    }
    // 44 characters, within the 43 to 128 that PKCE allows. The first step sends only its SHA-256
    // hash; the exchange below sends the verifier itself, which must hash to the same challenge.
    const QString verifier = QStringLiteral("verifier-verifier-verifier-verifier-verifier");
    const QString challenge =
        QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    for (const auto& [k, v] : {std::pair{"client_id", QStringLiteral("desktop")},
                               {"redirect_uri", QStringLiteral("http://127.0.0.1:4711/")},
                               {"response_type", QStringLiteral("code")},
                               {"code_challenge", challenge},
                               {"code_challenge_method", QStringLiteral("S256")},
                               {"login_hint", email},
                               {"password", password}}) {
      form.addQueryItem(QLatin1String(k), v);
    }
    const HttpReply page = post(QStringLiteral("/o/oauth2/auth"), form);
    if (page.status != 302) return {};
    QUrlQuery exchange;
    exchange.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    exchange.addQueryItem(QStringLiteral("code"),
                          QUrlQuery(QUrl(QString::fromLatin1(page.headers[0].second)).query())
                              .queryItemValue(QStringLiteral("code")));
    exchange.addQueryItem(QStringLiteral("code_verifier"), verifier);
    exchange.addQueryItem(QStringLiteral("client_id"), QStringLiteral("desktop"));
    // The authorization code flow wants the same redirect address here as in the first step.
    exchange.addQueryItem(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:4711/"));
    const HttpReply token = post(QStringLiteral("/o/oauth2/token"), exchange);
    return QString::fromStdString(
        Json::parse(token.body.toStdString(), nullptr, false).value("id_token", ""));
  }
  // accounts:signInWithIdp with a provider's token; with `idToken`, linking to that signed-in account.
  Result idp(const QString& token, const char* provider, const QByteArray& idToken = {}) {
    // postBody is a form inside the JSON. The token goes in unescaped, so it must hold no '&' or
    // '='.
    Json body = {{"postBody", ("id_token=" + token + "&providerId=" + QLatin1String(provider)).toStdString()},
                 {"requestUri", "http://localhost"},
                 {"returnIdpCredential", true},
                 {"returnSecureToken", true}};
    if (!idToken.isEmpty()) body["idToken"] = idToken.toStdString();
    return identity("signInWithIdp", body);
  }

  // Signs up and writes the user record {id, email} as the program does at registration (the sharing
  // rules name an account by the e-mail of its record); the address confirmed unless told otherwise (only
  // a confirmed account grants access).
  std::pair<QString, QByteArray> member(const std::string& email, bool confirmed = true) {
    auto signedUp = account(email);
    if (confirmed) confirm(signedUp.second);
    const Json record = {{"fields", {{"id", str(signedUp.first.toStdString())}, {"email", str(email)}}}};
    EXPECT_EQ(call("PATCH", doc(QStringLiteral("users"), signedUp.first), record, signedUp.second).status,
              200);
    return signedUp;
  }

  static QString doc(const QString& collection, const QString& id) {
    // The two-argument arg fills both places in one pass, so a "%2" inside the collection name
    // would stay as it is.
    return QStringLiteral("/v1/projects/quorvel-local/databases/(default)/documents/%1/%2")
        .arg(collection, id);
  }
  // The suffix brings its own separator: "/news" for a list, ":runQuery" for a method.
  static QString docs(const QString& suffix) {
    return QStringLiteral("/v1/projects/quorvel-local/databases/(default)/documents") + suffix;
  }
  static Json str(const std::string& s) { return {{"stringValue", s}}; }
  static Json grant(const QString& id, const std::string& email) {
    return {{"mapValue", {{"fields", {{"id", str(id.toStdString())}, {"email", str(email)}}}}}};
  }
  // Commits one transform with one element. The document is named in the body without the "/v1/"
  // that doc puts in front, and append chooses between adding the element if missing and removing
  // its equals.
  Result transform(const QByteArray& token, const QString& collection, const QString& id, const char* field,
                   bool append, const Json& element) {
    const Json body = {
        {"writes",
         Json::array(
             {{{"transform",
                {{"document", QStringLiteral("projects/quorvel-local/databases/(default)/documents/%1/%2")
                                  .arg(collection, id)
                                  .toStdString()},
                 {"fieldTransforms", Json::array({{{"fieldPath", field},
                                                   {append ? "appendMissingElements" : "removeAllFromArray",
                                                    {{"values", Json::array({element})}}}}})}}}}})}};
    return call("POST",
                QStringLiteral("/v1beta1/projects/quorvel-local/databases/(default)/documents:commit"), body,
                token);
  }

  // Milliseconds. It stands still until a test moves it, and it is declared before backend_ so
  // that it outlives the back end that reads it.
  qint64 now_ = 1'700'000'000'000;
  std::unique_ptr<LocalCloudBackend> backend_;
};

}  // namespace quorvel::local_cloud::test
