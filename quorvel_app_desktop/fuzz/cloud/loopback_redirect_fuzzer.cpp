// The loopback redirect of the desktop sign-in takes requests from any local process: whatever one sends
// (and then hangs up), the sign-in answers or drops it and goes on waiting for the browser, whose answer on a
// second connection, already waiting beside the first, declines the sign-in.
#include "cloud/google_desktop_sign_in.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

using quorvel::cloud::CloudHttp;
using quorvel::cloud::CloudSettings;
using quorvel::cloud::GoogleAccount;
using quorvel::cloud::GoogleDesktopSignIn;

constexpr std::size_t kRequestLimit = 20000;  // a little over what the sign-in reads of one request

std::unique_ptr<CloudHttp> http;

// Connects, writes and hangs up before the sign-in's loop runs, so both connections wait at once.
std::unique_ptr<QTcpSocket> sendTo(quint16 port, const QByteArray& bytes) {
  auto socket = std::make_unique<QTcpSocket>();
  socket->connectToHost(QHostAddress::LocalHost, port);
  if (!socket->waitForConnected(5000)) __builtin_trap();
  socket->write(bytes);
  while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
  }
  socket->disconnectFromHost();
  return socket;
}

// The consent address in the page the browser is handed (a file that forwards to it).
QUrl consentOf(const QUrl& opened) {
  QFile file(opened.toLocalFile());
  if (!file.open(QIODevice::ReadOnly)) __builtin_trap();
  const QByteArray html = file.readAll();
  const QByteArray marker = "http-equiv=\"refresh\" content=\"0;url=";
  const qsizetype from = html.indexOf(marker);
  if (from < 0) __builtin_trap();
  const qsizetype start = from + marker.size();
  QByteArray address = html.mid(start, html.indexOf('"', start) - start);
  address.replace("&#39;", "'").replace("&quot;", "\"").replace("&lt;", "<").replace("&amp;", "&");
  return QUrl::fromEncoded(address);
}

QCoro::Task<std::optional<std::optional<GoogleAccount>>> attempt(GoogleDesktopSignIn& signIn) {
  try {
    co_return co_await signIn.signIn();
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  http = std::make_unique<CloudHttp>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray request(reinterpret_cast<const char*>(data),
                           static_cast<qsizetype>(std::min(size, kRequestLimit)));
  // Nothing may reach the provider: a token endpoint that refuses at once.
  const CloudSettings settings =
      CloudSettings::forLocalBackend(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("fuzz"));
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  GoogleDesktopSignIn signIn(
      settings,
      [&](const QUrl& page) {
        const QUrlQuery q(consentOf(page));
        const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        const auto port = static_cast<quint16>(redirect.port());
        sockets.push_back(sendTo(port, request));
        QUrlQuery back;
        back.addQueryItem(QStringLiteral("state"),
                          q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        sockets.push_back(sendTo(port, "GET /?" + back.toString(QUrl::FullyEncoded).toLatin1() +
                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        return true;  // the page was shown
      },
      *http);
  const auto outcome = QCoro::waitFor(attempt(signIn));
  // The browser declined: no account, and no failure either (an outside request never ends the sign-in).
  if (!outcome || outcome->has_value()) __builtin_trap();
  return 0;
}
