#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "zorp_exception/models/response_status_model.h"

class FileService;

// The program's HTTP client for JSON requests to the cloud, their options with the signed-in user's
// token, and downloads into the application folders.
class HttpService {
 public:
  using TokenProvider = std::function<QString()>;

  struct RequestOptions {
    QList<std::pair<QByteArray, QByteArray>> headers;
  };

  struct Response {
    int status = 0;  // HTTP status; 0 when no answer came
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
  };

  // Without a file service, FileService::instance().
  explicit HttpService(FileService* files = nullptr);
  ~HttpService();

  static HttpService& instance();
  static bool hasInstance();
  static std::unique_ptr<HttpService> replaceInstance(std::unique_ptr<HttpService> service);

  // Requests sent and not yet answered (tests on virtual time hold their clock while any is open).
  int inFlight() const { return *inFlight_; }

  // The authentication service supplies the current ID token (empty before any sign-in).
  void setTokenProvider(TokenProvider provider) { tokenProvider_ = std::move(provider); }
  // Our own service hosts: the only ones a download sends the token to.
  void setServiceHosts(QStringList hosts) { serviceHosts_ = std::move(hosts); }
  bool isServiceHost(const QUrl& url) const;

  // "Authorization: Bearer <ID token>" and "Content-Type: application/json".
  RequestOptions options() const;
  // A request for `url` with the options applied.
  QNetworkRequest request(const QUrl& url) const;
  QNetworkAccessManager& client() { return *client_; }

  // A JSON request with the options; `body` is sent as it is (empty for none).
  QCoro::Task<Response> send(QByteArray verb, QUrl url, QByteArray body = {});

  // A download during which nothing arrives for this long is given up.
  static constexpr std::int64_t kDownloadIdleLimitMs = 30000;

  // What one download may cost, as for the cloud calls: a file past the size is refused as soon as it is
  // known to be (its announced length or the bytes so far), so an endless reply holds about the cap.
  struct DownloadLimits {
    qint64 maxBytes = 64LL * 1024 * 1024;
    std::int64_t idleTimeoutMs = kDownloadIdleLimitMs;
    std::int64_t totalTimeoutMs = 300'000;
  };
  void setDownloadLimits(DownloadLimits limits) { downloadLimits_ = limits; }
  const DownloadLimits& downloadLimits() const { return downloadLimits_; }

  // Downloads into folder/fileName. Succeeds only on a 2xx answer whose length matches its
  // Content-Length and stays within the size cap; nothing is written otherwise. A server that stops
  // sending for the idle limit gives the failure exceptionTimeout; a file past the cap or the total time
  // gives the record of _setResponseError.
  QCoro::Task<ResponseStatusModel> downloadFile(QUrl address, QString folder, QString fileName);

  static ResponseStatusModel _setResponseError();

 private:
  FileService& files() const;

  FileService* files_;
  std::unique_ptr<QNetworkAccessManager> client_;
  TokenProvider tokenProvider_;
  QStringList serviceHosts_;
  DownloadLimits downloadLimits_;
  // Shared with the requests, which may end after the service.
  std::shared_ptr<int> inFlight_ = std::make_shared<int>(0);
};
