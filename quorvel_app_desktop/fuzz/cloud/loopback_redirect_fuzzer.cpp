// The loopback redirect of the desktop sign-in takes requests from any local process: whatever one sends,
// the sign-in answers it and goes on waiting for the browser, which then cancels here.
#include "core/services/cloud/google_desktop_sign_in.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace {

using quorvel::cloud::CloudHttp;
using quorvel::cloud::CloudSettings;
using quorvel::cloud::GoogleDesktopSignIn;

std::unique_ptr<CloudHttp> http;

std::unique_ptr<QTcpSocket> sendTo(const QUrl& target, const QByteArray& bytes) {
  auto socket = std::make_unique<QTcpSocket>();
  socket->connectToHost(target.host(), static_cast<quint16>(target.port()));
  socket->waitForConnected(5000);
  socket->write(bytes);
  socket->waitForBytesWritten(5000);
  socket->disconnectFromHost();
  return socket;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  http = std::make_unique<CloudHttp>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray request(reinterpret_cast<const char*>(data), static_cast<qsizetype>(std::min<std::size_t>(size, 16384)));
  CloudSettings settings = CloudSettings::forLocalBackend(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("fuzz"));
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  GoogleDesktopSignIn signIn(settings, [&](const QUrl& consent) {
    const QUrlQuery q(consent);
    const QUrl redirect(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    sockets.push_back(sendTo(redirect, request));
    // Then the browser: the user declines, with the right state.
    QUrlQuery back;
    back.addQueryItem(QStringLiteral("state"), q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
    back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    sockets.push_back(sendTo(redirect, "GET /?" + back.toString(QUrl::FullyEncoded).toLatin1() +
                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }, *http);
  try {
    if (QCoro::waitFor(signIn.signIn())) __builtin_trap();  // nobody chose an account
  } catch (const std::exception&) {
    __builtin_trap();
  }
  return 0;
}
