#include "platform/services/http_service.h"

#include <qcoro/qcoronetworkreply.h>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>

#include "platform/services/file_service.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {
std::unique_ptr<HttpService> g_instance;

// Transport failures of the client count as socket failures; the error package shows them as such.
ResponseStatusModel handledTransportFailure(const QNetworkReply& reply) {
  return ZorpException::handle(zorp::SocketException(reply.errorString().toStdString()));
}

// What a download's reply holds ahead of the reader: the cap is checked as the bytes come, so an endless
// reply costs about the cap and this.
constexpr qint64 kDownloadReadBufferBytes = 256 * 1024;

// Counts one request as open for as long as it lives.
class OpenRequest {
 public:
  explicit OpenRequest(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
  ~OpenRequest() { --*count_; }
  OpenRequest(const OpenRequest&) = delete;
  OpenRequest& operator=(const OpenRequest&) = delete;

 private:
  std::shared_ptr<int> count_;
};
}  // namespace

HttpService::HttpService(FileService* files)
    : files_(files), client_(std::make_unique<QNetworkAccessManager>()) {}

HttpService::~HttpService() = default;

HttpService& HttpService::instance() {
  if (!g_instance) g_instance = std::make_unique<HttpService>();
  return *g_instance;
}

bool HttpService::hasInstance() { return g_instance != nullptr; }

std::unique_ptr<HttpService> HttpService::replaceInstance(std::unique_ptr<HttpService> service) {
  auto previous = std::move(g_instance);
  g_instance = std::move(service);
  return previous;
}

FileService& HttpService::files() const { return files_ ? *files_ : FileService::instance(); }

bool HttpService::isServiceHost(const QUrl& url) const {
  const QString host = url.host();
  if (host.isEmpty()) return false;
  for (const QString& own : serviceHosts_)
    if (host.compare(own, Qt::CaseInsensitive) == 0) return true;
  return false;
}

HttpService::RequestOptions HttpService::options() const {
  const QString token = tokenProvider_ ? tokenProvider_() : QString();
  RequestOptions out;
  out.headers.push_back({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()});
  out.headers.push_back({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  return out;
}

QNetworkRequest HttpService::request(const QUrl& url) const {
  QNetworkRequest request(url);
  for (const auto& [name, value] : options().headers) request.setRawHeader(name, value);
  // The token must not follow a redirect to someone else.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  return request;
}

QCoro::Task<HttpService::Response> HttpService::send(QByteArray verb, QUrl url, QByteArray body) {
  QNetworkRequest req = request(url);
  const OpenRequest open(inFlight_);
  std::unique_ptr<QNetworkReply> reply(client_->sendCustomRequest(req, verb, body));
  co_await qCoro(reply.get()).waitForFinished();
  Response out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll();
  out.error = reply->error();
  out.errorString = reply->errorString();
  co_return out;
}

ResponseStatusModel HttpService::_setResponseError() {
  return ResponseStatusModel::fromAppCode(AppResponseCodesEnum::httpFailedToDownload);
}

QCoro::Task<ResponseStatusModel> HttpService::downloadFile(QUrl address, QString folder, QString fileName) {
  if (!files().isFolderExist(folder)) co_return _setResponseError();
  if (!address.isValid() || address.scheme().isEmpty()) co_return _setResponseError();

  QNetworkRequest req(address);
  if (isServiceHost(address)) {
    for (const auto& [name, value] : options().headers)
      if (name == "Authorization") req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  }
  const OpenRequest open(inFlight_);
  const DownloadLimits limits = downloadLimits_;
  std::unique_ptr<QNetworkReply> reply(client_->get(req));
  // The reply holds at most this much ahead of the reader; what the reader took counts against the cap.
  reply->setReadBufferSize(kDownloadReadBufferBytes);
  struct Progress {
    QByteArray body;
    bool timedOut = false;
    bool refused = false;  // past the size cap or the total time
  };
  auto progress = std::make_shared<Progress>();
  QPointer<QNetworkReply> watched(reply.get());
  const auto giveUp = [watched](bool& flag) {
    flag = true;
    if (watched) watched->abort();
  };
  // A stalled server would otherwise hold the download (and a firmware update waiting for it) for ever, a
  // trickling one for nearly as long.
  auto idle = std::make_shared<quorvel::ScopedTimer>();
  const auto arm = [idle, progress, giveUp, limits] {
    *idle = quorvel::Scheduler::instance().singleShot(limits.idleTimeoutMs,
                                                      [progress, giveUp] { giveUp(progress->timedOut); });
  };
  arm();
  const quorvel::ScopedTimer total = quorvel::Scheduler::instance().singleShot(
      limits.totalTimeoutMs, [progress, giveUp] { giveUp(progress->refused); });
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                   [arm](qint64, qint64) { arm(); });
  QObject::connect(
      reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [watched, progress, giveUp, limits] {
        const QVariant length = watched ? watched->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (length.isValid() && length.toLongLong() > limits.maxBytes) giveUp(progress->refused);
      });
  const auto take = [watched, progress, giveUp, limits] {
    if (!watched || progress->refused) return;
    const QByteArray more = watched->readAll();
    QByteArray& body = progress->body;
    if (body.size() + more.size() > limits.maxBytes) {
      body = {};
      giveUp(progress->refused);
      return;
    }
    // Grown at most to the cap, so the copy of a growth costs no more than the cap besides the body.
    if (body.capacity() < body.size() + more.size())
      body.reserve(
          std::min<qint64>(limits.maxBytes, std::max<qint64>(2 * body.size(), body.size() + more.size())));
    body += more;
  };
  QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), take);
  co_await qCoro(reply.get()).waitForFinished();
  *idle = {};
  if (progress->timedOut) co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionTimeout);
  take();
  if (progress->refused) co_return _setResponseError();

  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!statusAttribute.isValid()) co_return handledTransportFailure(*reply);
  const int status = statusAttribute.toInt();
  if (status < 200 || status > 299) co_return _setResponseError();
  if (reply->error() != QNetworkReply::NoError) co_return handledTransportFailure(*reply);

  const QByteArray body = std::exchange(progress->body, {});
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && length.toLongLong() != body.size()) co_return _setResponseError();
  co_return files().createFileAsBytes(body, folder, fileName);
}
