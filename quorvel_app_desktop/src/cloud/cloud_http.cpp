#include "cloud/cloud_http.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace quorvel::cloud {

namespace {

// Qt keeps this much of a reply unread at most; the rest waits in the socket until the reply is read on.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// The error Qt sets for an HTTP status by itself (none below 400). Any other error is Qt's own finding
// about the reply (a body it could not decode, a connection cut), and the reply is no answer then.
QNetworkReply::NetworkError errorOfStatus(int status) {
  switch (status) {
    case 400:
    case 418:
      return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
      return QNetworkReply::AuthenticationRequiredError;
    case 403:
      return QNetworkReply::ContentAccessDenied;
    case 404:
      return QNetworkReply::ContentNotFoundError;
    case 405:
      return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
      return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
      return QNetworkReply::ContentConflictError;
    case 410:
      return QNetworkReply::ContentGoneError;
    case 500:
      return QNetworkReply::InternalServerError;
    case 501:
      return QNetworkReply::OperationNotImplementedError;
    case 503:
      return QNetworkReply::ServiceUnavailableError;
    default:
      if (status > 500) return QNetworkReply::UnknownServerError;
      if (status >= 400) return QNetworkReply::UnknownContentError;
      return QNetworkReply::NoError;
  }
}

// Sees each piece of a reply's body as it reaches the reply, before Qt's own signals, which Qt holds back
// while more pieces are queued (and, for a chunked body, without bounding its buffer meanwhile).
class PieceWatch final : public QObject {
 public:
  PieceWatch(QNetworkReply* reply, std::function<void()> onPiece) : onPiece_(std::move(onPiece)) {
    reply->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) onPiece_();
    return false;
  }

 private:
  std::function<void()> onPiece_;
};

}  // namespace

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
  // The body is taken in as it comes, with Qt's own buffer bounded, so that refusing a reply past the
  // limit holds about the limit in memory, not what Qt would buffer meanwhile.
  raw->setReadBufferSize(std::min(kReadBufferBytes, limits.maxReplyBytes + 1));
  QByteArray received;
  const auto tooLarge = [limits] {
    return QStringLiteral("The reply is larger than %1 bytes").arg(limits.maxReplyBytes);
  };
  const auto take = [raw, limits, &cutOff, &received, &tooLarge] {
    while (cutOff.isEmpty() && raw->bytesAvailable() > 0) {
      if (received.size() + raw->bytesAvailable() > limits.maxReplyBytes) {
        cutOff = tooLarge();
        received = {};
        raw->abort();
        return;
      }
      received += raw->read(raw->bytesAvailable());
    }
  };
  const auto watch = [raw, limits, &cutOff, &clock, &tooLarge] {
    if (!cutOff.isEmpty() || !raw->isRunning()) return;
    const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > limits.maxReplyBytes) {
      cutOff = tooLarge();
    } else if (clock.hasExpired(limits.totalTimeoutMs)) {
      cutOff = QStringLiteral("The reply took longer than %1 s").arg(limits.totalTimeoutMs / 1000);
    }
    if (!cutOff.isEmpty()) raw->abort();
  };
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, watch);
  QObject::connect(raw, &QNetworkReply::downloadProgress, raw, watch);
  QObject::connect(raw, &QIODevice::readyRead, raw, take);
  // Goes before what it fills (declared after it), so no later event of the reply reaches a gone frame.
  const auto pieces = std::make_unique<PieceWatch>(raw, take);
  ++inFlight_;
  co_await reply.get();
  --inFlight_;
  take();
  HttpResult result;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply->error();
  // A reply cut off on the way (by a limit, a time-out or the peer) or one Qt could not decode (its
  // content errors, as for a body that fails to decompress) is no answer, whatever its head said.
  const bool broken = !cutOff.isEmpty() || !status.isValid() ||
                      error == QNetworkReply::OperationCanceledError ||
                      error == QNetworkReply::TimeoutError ||
                      (error != QNetworkReply::NoError && error != errorOfStatus(status.toInt()));
  if (!broken) {
    result.status = status.toInt();
    result.body = std::move(received);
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
