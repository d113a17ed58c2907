#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace quorvel::local_cloud {

// One request as the back end sees it, free of the HTTP server's types.
struct HttpRequest {
  QByteArray method;  // "GET", "POST", "PATCH", ...
  QString path;       // decoded path, e.g. "/v1/accounts:signUp"
  QUrlQuery query;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QString peer;  // the caller's address; empty when not known

  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
};

struct HttpReply {
  int status = 200;
  QByteArray contentType = "application/json; charset=utf-8";
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
};

}  // namespace quorvel::local_cloud
