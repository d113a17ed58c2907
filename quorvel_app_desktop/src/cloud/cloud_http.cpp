#include "cloud/cloud_http.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QElapsedTimer>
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
  abortAll();
  delete manager_;
}

void CloudHttp::abortAll() {
  for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) reply->abort();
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
  request.setTransferTimeout(limits_.idleTimeoutMs);
  for (const auto& [key, value] : headers) request.setRawHeader(key, value);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      manager_->sendCustomRequest(request, method, body), [](QNetworkReply* r) {
        // Also when the call is dropped halfway: nothing may reach this frame's watch any more, and the
        // transfer stops.
        QObject::disconnect(r, nullptr, nullptr, nullptr);
        r->abort();
        r->deleteLater();
      });
  const CloudHttpLimits limits = limits_;
  QString cutOff;
  QElapsedTimer clock;
  clock.start();
  QNetworkReply* raw = reply.get();
  const auto watch = [raw, limits, &cutOff, &clock] {
    if (!cutOff.isEmpty() || !raw->isRunning()) return;
    const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
    if (raw->bytesAvailable() > limits.maxReplyBytes || (declared.isValid() && declared.toLongLong() > limits.maxReplyBytes)) {
      cutOff = QStringLiteral("The reply is larger than %1 bytes").arg(limits.maxReplyBytes);
    } else if (clock.hasExpired(limits.totalTimeoutMs)) {
      cutOff = QStringLiteral("The reply took longer than %1 s").arg(limits.totalTimeoutMs / 1000);
    }
    if (!cutOff.isEmpty()) raw->abort();
  };
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, watch);
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, watch);
  ++inFlight_;
  co_await reply.get();
  --inFlight_;
  HttpResult result;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply->error();
  // A reply cut off on the way (by a limit, a time-out or the peer) is no answer, whatever its head said.
  const bool broken = !cutOff.isEmpty() || error == QNetworkReply::OperationCanceledError ||
                      error == QNetworkReply::TimeoutError ||
                      (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError);
  if (status.isValid() && !broken) {
    result.status = status.toInt();
    result.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) result.headers.push_back(pair);
  } else if (!cutOff.isEmpty()) {
    result.transportError = cutOff;
  } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
    result.transportError = QStringLiteral("No reply within %1 s").arg(limits.idleTimeoutMs / 1000.0);
  } else {
    result.transportError = reply->errorString();
  }
  co_return result;
}

nlohmann::ordered_json parseBoundedJson(const QByteArray& bytes, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : bytes) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

}  // namespace quorvel::cloud
