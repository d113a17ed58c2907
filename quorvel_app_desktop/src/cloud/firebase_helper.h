#pragma once

#include "cloud/cloud_settings.h"
#include "cloud/document_client.h"
#include "cloud/enums/firestore_token_status_enum.h"
#include "cloud/google_desktop_sign_in.h"
#include "cloud/identity_client.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel::local_cloud {
class LocalCloudHost;
}

// Publishes every token status that FirebaseHelper sets, in a later turn of the event loop.
class FirestoreTokenStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void statusChanged(FirestoreTokenStatusEnum status);
};

// The cloud clients of the process: settings, identity client, document database client (made anew at each
// token hand-over) and the desktop Google sign-in; with no cloud project configured, the embedded local back
// end they all talk to.
class CloudServices {
 public:
  CloudServices(quorvel::cloud::CloudSettings settings, quorvel::cloud::SessionStore& sessions,
                quorvel::cloud::GoogleDesktopSignIn::PageOpener opener, quorvel::Scheduler& scheduler,
                quorvel::cloud::CloudHttp& http = quorvel::cloud::CloudHttp::shared());
  ~CloudServices();

  static CloudServices& instance();  // a program fault before setInstance
  static bool hasInstance();
  static void setInstance(CloudServices* services);  // not owned

  // Starts the in-process back end when no project is configured; the clients hand their requests to it
  // in-process, through no port. In that mode no e-mail can be delivered, so new accounts are verified at
  // once. Settings that name a project only in part (or without its secure-token host) start nothing and
  // give false (CloudSettings::incompleteError tells what is missing).
  bool startEmbeddedIfUnconfigured(const QString& dataDir);
  // The embedded back end's stand-in Apple page, served on a loopback port for as long as the holder is
  // kept; a null holder without an embedded back end or when no port could be opened.
  quorvel::cloud::GoogleDesktopSignIn::ServedPage serveApplePage();

  const quorvel::cloud::CloudSettings& settings() const { return settings_; }
  quorvel::cloud::IdentityClient& identity() { return *identity_; }
  quorvel::cloud::DocumentClient& documents() { return *documents_; }
  // The current client as a shared owner, for a call that uses it again after a suspension.
  std::shared_ptr<quorvel::cloud::DocumentClient> sharedDocuments() { return documents_; }
  quorvel::cloud::GoogleDesktopSignIn& google() { return *google_; }
  quorvel::Scheduler& scheduler() { return scheduler_; }
  // A new client for the identity client's current account. The one it replaces is retired: calls still
  // running on it (their frames share its ownership) fail when they resume, and it goes with the last.
  void recreateDocuments();

 private:
  void applySettings();

  quorvel::cloud::CloudSettings settings_;
  quorvel::Scheduler& scheduler_;
  quorvel::cloud::CloudHttp& http_;
  std::unique_ptr<quorvel::local_cloud::LocalCloudHost> embedded_;
  std::unique_ptr<quorvel::cloud::IdentityClient> identity_;
  std::shared_ptr<quorvel::cloud::DocumentClient> documents_;
  std::unique_ptr<quorvel::cloud::GoogleDesktopSignIn> google_;
};

// Starts the cloud clients and hands the signed-in user's token over to the document database client.
class FirebaseHelper {
 public:
  // What the hand-over needs of the authentication service, installed by it.
  struct AuthHooks {
    std::function<void(const QString& idToken)> setToken;
    std::function<QCoro::Task<void>()> logout;
  };
  static void setAuthHooks(AuthHooks hooks);

  // The longest the hand-over waits for a renewal of the kept sign-in's token.
  static constexpr std::int64_t kHandOverLimitMs = 20000;

  static FirestoreTokenStatusEnum tokenStatus;
  static FirestoreTokenStream* firestoreTokenStream();

  // Takes the stored sign-in (without the network) into the identity client.
  static QCoro::Task<void> initializeFirebase();
  static QCoro::Task<void> handleTokenAuth();

 private:
  static void setTokenStatus(FirestoreTokenStatusEnum status);
};
