#pragma once

#include "cloud/cloud_http.h"
#include "cloud/cloud_settings.h"

#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::cloud {

struct GoogleAccount {
  QString email;
  QString idToken;
  QString accessToken;
};

// The desktop Google sign-in: the system browser at the consent page, the answer on a loopback redirect
// bound to 127.0.0.1, the code exchanged with PKCE. Failures are thrown (zorp::FirebaseAuthException).
class GoogleDesktopSignIn {
 public:
  // Shows the consent page in the system browser; false when no browser could be started.
  using PageOpener = std::function<bool(const QUrl&)>;
  // Told the consent page's address when no browser took it; the sign-in goes on waiting, so the user
  // can open the address by hand.
  using NoBrowser = std::function<void(const QUrl&)>;
  // A consent page served only while a sign-in shows it (the embedded back end's stand-in): its address and
  // a holder that keeps it served until dropped. A null holder: the page could not be served.
  struct ServedPage {
    QUrl address;
    std::shared_ptr<void> holder;
  };
  using PageServer = std::function<ServedPage()>;

  GoogleDesktopSignIn(CloudSettings settings, PageOpener opener, CloudHttp& http);

  // The chosen account, or nullopt when the user declined on the consent page (or the sign-in was
  // cancelled). The loopback port is open only while the answer is awaited.
  QCoro::Task<std::optional<GoogleAccount>> signIn(NoBrowser noBrowser = {});
  // Ends a sign-in that still waits for the browser (its caller gave up): the port closes at once.
  void cancel();
  // Revokes the token at the provider; failures are ignored.
  QCoro::Task<void> disconnect(QString token);

  void setSettings(CloudSettings settings) { settings_ = std::move(settings); }
  // With a page server, each sign-in has the page served for it, from the start until the browser's answer
  // (or the sign-in's end); the settings' authorisation endpoint is then not used.
  void setPageServer(PageServer server) { pageServer_ = std::move(server); }

 private:
  CloudSettings settings_;
  PageOpener opener_;
  QPointer<QTcpServer> waiting_;
  PageServer pageServer_;
  std::shared_ptr<void> page_;  // of the sign-in under way
  CloudHttp& http_;
};

}  // namespace quorvel::cloud
