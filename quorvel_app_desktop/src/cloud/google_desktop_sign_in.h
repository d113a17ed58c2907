#pragma once

#include "cloud/cloud_http.h"
#include "cloud/cloud_settings.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel::cloud {

class LoopbackRedirect;

struct GoogleAccount {
  QString email;
  QString idToken;
  QString accessToken;
};

// The desktop Google sign-in: the system browser at the consent page, the answer on a loopback redirect
// bound to 127.0.0.1 and heard on a thread of its own, the code exchanged with PKCE. The browser is handed
// only a file of the user's own that forwards it to the consent page (no state, challenge or port on its
// command line). Failures are thrown (zorp::FirebaseAuthException).
class GoogleDesktopSignIn {
 public:
  // Shows the consent page in the system browser, given the file: URL of the page that forwards to it;
  // false when no browser could be started.
  using PageOpener = std::function<bool(const QUrl&)>;
  // Told that page's address when no browser took it; the sign-in goes on waiting, so the user can open
  // the address by hand.
  using NoBrowser = std::function<void(const QUrl&)>;
  // A consent page served only while a sign-in shows it (the embedded back end's stand-in): its address and
  // a holder that keeps it served until dropped. A null holder: the page could not be served.
  struct ServedPage {
    QUrl address;
    std::shared_ptr<void> holder;
  };
  using PageServer = std::function<ServedPage()>;
  // Shows a served consent page in the program's own window: called with the page's address and the
  // sign-in's redirect address, it calls `answered` once, with the address the page sent its answer to, or
  // with an empty one when the window went without an answer. The holder keeps the window; dropped, it
  // closes.
  using PageShower = std::function<std::shared_ptr<void>(const QUrl& page, const QUrl& redirect,
                                                         std::function<void(const QUrl&)> answered)>;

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
  // With a page shower as well, a served page is shown in the program's own window, never handed to
  // another process: its address (its key, the sign-in's state) stays in this program, and the answer is
  // taken from the window, with no port of ours to wait on.
  void setPageShower(PageShower shower) { pageShower_ = std::move(shower); }

 private:
  CloudSettings settings_;
  PageOpener opener_;
  std::weak_ptr<LoopbackRedirect> waiting_;
  QCoro::Task<std::optional<GoogleAccount>> exchange(QString code, QString verifier, QString redirectUri);
  QCoro::Task<std::optional<QString>> answerInWindow(QUrl consent, QUrl redirect, QString state);

  PageServer pageServer_;
  PageShower pageShower_;
  std::shared_ptr<void> page_;   // of the sign-in under way
  std::shared_ptr<void> shown_;  // its window, on the in-window road
  std::function<void()> endWindow_;
  CloudHttp& http_;
};

}  // namespace quorvel::cloud
