#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace quorvel::cloud {

struct HttpResult {
  int status = 0;         // 0: no HTTP answer (refused, reset, DNS, TLS)
  QByteArray body;
  QString transportError;  // set when status is 0
  QList<QPair<QByteArray, QByteArray>> headers;

  bool isSuccess() const { return status >= 200 && status <= 299; }
};

// The one HTTP client of the cloud clients. Redirects are not followed (the sign-in flow reads them).
class CloudHttp {
 public:
  CloudHttp();
  ~CloudHttp();
  CloudHttp(const CloudHttp&) = delete;
  CloudHttp& operator=(const CloudHttp&) = delete;

  QCoro::Task<HttpResult> send(QByteArray method, QUrl url, QByteArray body = {},
                               QList<QPair<QByteArray, QByteArray>> headers = {});

  static CloudHttp& shared();

  // Exchanges sent and not yet answered (the end-to-end test holds its virtual clock while any is open).
  int inFlight() const { return inFlight_; }

 private:
  QNetworkAccessManager* manager_;
  int inFlight_ = 0;
  bool closing_ = false;
};

}  // namespace quorvel::cloud
