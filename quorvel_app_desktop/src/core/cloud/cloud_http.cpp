#include "core/cloud/cloud_http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace quorvel::cloud {

CloudHttp::CloudHttp() : manager_(new QNetworkAccessManager()) {}

// An exchange still open ends here with a transport error: its reply would otherwise go with the manager
// without finishing, and the calls waiting for it (often ones a time-out gave up on) would stay suspended
// for good. Sends made meanwhile by those calls end at once.
CloudHttp::~CloudHttp() {
  closing_ = true;
  for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) reply->abort();
  delete manager_;
}

CloudHttp& CloudHttp::shared() {
  static CloudHttp* instance = new CloudHttp();  // lives as long as the process, like its event loop
  return *instance;
}

QCoro::Task<HttpResult> CloudHttp::send(QByteArray method, QUrl url, QByteArray body,
                                        QList<QPair<QByteArray, QByteArray>> headers) {
  if (closing_) {
    HttpResult closed;
    closed.transportError = QStringLiteral("The HTTP client is closing");
    co_return closed;
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [key, value] : headers) request.setRawHeader(key, value);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      manager_->sendCustomRequest(request, method, body), [](QNetworkReply* r) { r->deleteLater(); });
  ++inFlight_;
  co_await reply.get();
  --inFlight_;
  HttpResult result;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid()) {
    result.status = status.toInt();
    result.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) result.headers.push_back(pair);
  } else {
    result.transportError = reply->errorString();
  }
  co_return result;
}

}  // namespace quorvel::cloud
