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
  // Set only by the program's in-process hand-over (LocalCloudHost::call): the program's own call.
  bool fromProgram = false;
  // Set only by a stand-in page's listener (LocalCloudHost::openPage): the page it came through, whose key
  // the request showed, and the page's origin as a browser names it.
  QString pageKey;
  QString pageOrigin;

  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
};

// The fields of an application/x-www-form-urlencoded body, decoded as a browser encodes them: "+" is a
// space, "%2B" a plus, and the bytes are UTF-8.
inline QList<QPair<QString, QString>> formFields(const QByteArray& body) {
  QList<QPair<QString, QString>> out;
  for (const QByteArray& pair : body.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype eq = pair.indexOf('=');
    const auto decode = [](QByteArray part) {
      part.replace('+', ' ');
      return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    out.push_back(
        {decode(pair.left(eq < 0 ? pair.size() : eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
  }
  return out;
}

// A key a caller shows against the one it should be, in a time that tells nothing of where they differ.
inline bool sameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

struct HttpReply {
  int status = 200;
  QByteArray contentType = "application/json; charset=utf-8";
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
};

}  // namespace quorvel::local_cloud
