#pragma once

#include "local_cloud/access_rules.h"
#include "local_cloud/account_store.h"
#include "local_cloud/document_store.h"
#include "local_cloud/http_exchange.h"
#include "local_cloud/json_web_token.h"
#include "local_cloud/local_cloud_config.h"
#include "local_cloud/sign_in_throttle.h"

#include <QSqlDatabase>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::local_cloud {

class AppleIdStore;

// The request logic of the local back end. Not thread-safe: one instance per thread, with its own connection.
class LocalCloudBackend {
 public:
  explicit LocalCloudBackend(LocalCloudConfig config);
  ~LocalCloudBackend();
  LocalCloudBackend(const LocalCloudBackend&) = delete;
  LocalCloudBackend& operator=(const LocalCloudBackend&) = delete;

  bool isOpen() const { return open_; }
  QString errorString() const { return error_; }
  const LocalCloudConfig& config() const { return config_; }

  // The address clients reach us at: issuer of the provider tokens and base of the e-mail links.
  void setBaseUrl(const QString& baseUrl) { baseUrl_ = baseUrl; }

  HttpReply handle(const HttpRequest& request);

  // The key the program that embeds this back end sends in kCallerHeader: its requests are told apart from
  // those of every other local process, so that those cannot lock it out nor spend its budgets.
  static constexpr const char* kCallerHeader = "X-Quorvel-Caller";
  QString programKey() const { return programKey_; }

  // A stand-in provider page shown now (LocalCloudHost::openPage). Requests that come through it
  // (HttpRequest::pageKey) are a caller of their own, whose budgets and lock-outs go when the page closes:
  // nothing done there by another process outlasts the page, and nothing done elsewhere reaches it.
  void openPage(const QString& key);
  void closePage(const QString& key);

  // Writes a document bypassing the access rules (catalogue seeding); fields in the REST form.
  bool seedDocument(const QString& collection, const QString& id, const Json& fields);
  QList<OobCode> outbox() const { return accounts_->oobCodes(); }

 private:
  struct Fault {
    QString pathPrefix;
    int status = 503;
    QString grpcStatus;
    QString message;
    int remaining = 1;
    // Answered as it is, in neither service's words (a gateway's page, an empty body).
    std::optional<QByteArray> rawBody;
    QByteArray rawContentType;
  };

  HttpReply dispatch(const HttpRequest& request);
  bool fromOurOwnPages(const HttpRequest& request) const;
  qint64 nowMs() const;
  qint64 nextStampUs();
  QString newId(int length) const;
  QString documentName(const QString& collection, const QString& id) const;

  // Identity.
  HttpReply identity(const QString& op, const Json& body);
  HttpReply secureToken(const HttpRequest& request);
  HttpReply signUp(const Json& body);
  HttpReply signInWithPassword(const Json& body);
  HttpReply signInWithIdp(const Json& body);
  HttpReply createAuthUri(const Json& body);
  HttpReply sendOobCode(const Json& body);
  HttpReply lookup(const Json& body);
  HttpReply update(const Json& body);
  HttpReply resetPassword(const Json& body);
  // Whether a password may be hashed now (see SignInThrottle); `reserveKey` names the account it is for.
  bool mayHash(SignInThrottle::Budget budget, const QString& reserveKey);
  // Runs the writes of `work` in one transaction; false (and nothing written) when any of them failed.
  bool atomically(const std::function<bool()>& work);
  // Checks a password against a stored hash, or against a stand-in when there is none, at the same cost.
  bool passwordMatches(const QString& password, const QString& storedHash);
  std::optional<OobCode> takeLiveOobCode(const Json& body, const QStringList& requestTypes);
  // A new session of the account, stored; nullopt when the store could not keep it.
  std::optional<Json> sessionFor(Account& account, const QString& provider);
  QByteArray issueIdToken(const Account& account, const QString& provider);
  std::optional<Account> accountFromIdToken(const QByteArray& token, QString* provider = nullptr);
  QString callerUid(const HttpRequest& request);

  // Documents.
  HttpReply documents(const HttpRequest& request, const QString& rest);
  HttpReply getDocument(const QString& uid, const QString& collection, const QString& id);
  HttpReply listDocuments(const QString& uid, const QString& collection, const HttpRequest& request);
  HttpReply patchDocument(const QString& uid, const QString& collection, const QString& id,
                          const HttpRequest& request);
  HttpReply runQuery(const QString& uid, const Json& body);
  HttpReply commit(const QString& uid, const Json& body);
  Json documentJson(const StoredDocument& doc, const Json& fields) const;
  // The refusal of a write whose document would outgrow the hosted database's bound or the store's; else
  // the stored form it measured goes to `storedForm` (when given), for the write that follows.
  std::optional<HttpReply> sizeRefusal(const QString& collection, const QString& id, const Json& fields,
                                       std::string* storedForm = nullptr) const;
  HttpReply deleteAccountFunction(const HttpRequest& request);

  // Stand-in identity provider.
  HttpReply oauth(const HttpRequest& request, const QString& rest);
  // What a stand-in provider page made of an e-mail and a password: the subject of the provider account
  // they proved (the "sub" of its token), or why they prove nothing.
  struct PageProof {
    QString subject;
    QString refusal;
  };
  PageProof provePageSignIn(const QString& providerId, const QString& email, const QString& password);
  // Stand-in Apple sign-in page and provider; the issuer of each stand-in provider's tokens.
  HttpReply apple(const HttpRequest& request, const QString& rest);
  AppleIdStore& appleIds();
  QString providerIssuer(const QString& providerId) const;
  std::optional<ProviderAccount> providerAccount(const QString& providerId, const QString& email);
  bool setProviderAccount(const QString& providerId, const QString& email, const ProviderAccount& account);

  // Test endpoints.
  HttpReply testEndpoint(const HttpRequest& request, const QString& rest);

  LocalCloudConfig config_;
  QString connectionName_;
  bool open_ = false;
  QString error_;
  QString baseUrl_ = QStringLiteral("http://127.0.0.1");
  std::unique_ptr<JsonWebToken> jwt_;
  std::unique_ptr<DocumentStore> docs_;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<AccessRules> rules_;
  SignInThrottle throttle_;
  QString
      dummyPasswordHash_;  // verified against for unknown e-mails, so they cost what a wrong password costs
  std::unique_ptr<AppleIdStore> appleIds_;
  QString programKey_;
  QString caller_;                 // of the request being answered: "program", a page's own or "others"
  QHash<QString, QString> pages_;  // key of an open page -> its caller
  int pagesOpened_ = 0;
  qint64 lastStampUs_ = 0;
  QList<Fault> faults_;
};

// Helpers shared by the request files.
namespace reply {
HttpReply json(int status, const Json& body);
HttpReply identityError(const QString& message, int status = 400);
HttpReply databaseError(int status, const QString& grpcStatus, const QString& message);
QString rfc3339(qint64 us);
}  // namespace reply

}  // namespace quorvel::local_cloud
