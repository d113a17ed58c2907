#include "cloud/firebase_helper.h"

#include "cloud/cloud_errors.h"
#include "cloud/local_route.h"
#include "local_cloud/local_cloud_host.h"
#include "quorvel_async/timeout.h"
#include "zorp_exception/zorp_exception.h"

#include <QMetaObject>

using namespace quorvel::cloud;

namespace {
CloudServices* g_services = nullptr;
FirebaseHelper::AuthHooks g_hooks;
FirestoreTokenStream* g_stream = nullptr;
}  // namespace

using quorvel::local_cloud::LocalCloudHost;

namespace {

GoogleDesktopSignIn::ServedPage servedPage(LocalCloudHost& host, LocalCloudHost::Page page) {
  std::unique_ptr<LocalCloudHost::PageDoor> door = host.openPage(page);
  if (!door) return {};
  const QUrl address = door->address();
  return {address, std::shared_ptr<void>(std::move(door))};
}

}  // namespace

FirestoreTokenStatusEnum FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;

CloudServices::CloudServices(CloudSettings settings, SessionStore& sessions,
                             GoogleDesktopSignIn::PageOpener opener, quorvel::Scheduler& scheduler,
                             CloudHttp& http)
    : settings_(std::move(settings)), scheduler_(scheduler), http_(http) {
  identity_ = std::make_unique<IdentityClient>(settings_, sessions, scheduler_, http_);
  documents_ = std::make_shared<DocumentClient>(settings_, *identity_, scheduler_, http_);
  google_ = std::make_unique<GoogleDesktopSignIn>(settings_, std::move(opener), http_);
}

CloudServices::~CloudServices() {
  if (g_services == this) g_services = nullptr;
  // A call still suspended on the client must not reach the identity client that goes with us.
  documents_->retire();
  // Calls still open on the embedded back end end now, while the clients they run in still live.
  if (embedded_) http_.setLocalRoute(embedded_->baseUrl(), nullptr);
}

CloudServices& CloudServices::instance() {
  if (!g_services) throw zorp::StateError("The cloud services are not set up");
  return *g_services;
}

bool CloudServices::hasInstance() { return g_services != nullptr; }

void CloudServices::setInstance(CloudServices* services) { g_services = services; }

bool CloudServices::startEmbeddedIfUnconfigured(const QString& dataDir) {
  if (const QString error = settings_.incompleteError(); !error.isEmpty()) {
    // A half-configured project must not quietly become the embedded back end, nor start without a way
    // to renew its sign-ins.
    ZorpException::i(error, QStringLiteral("cloud"));
    return false;
  }
  if (settings_.isConfigured() || embedded_) return true;
  quorvel::local_cloud::LocalCloudConfig config;
  config.dataDir = dataDir;
  config.embedded = true;
  embedded_ = std::make_unique<quorvel::local_cloud::LocalCloudHost>(config);
  if (!embedded_->start()) {
    ZorpException::i(embedded_->errorString(), QStringLiteral("cloud"));
    embedded_.reset();
    return false;
  }
  // Its address names no host: only this route reaches it.
  http_.setLocalRoute(embedded_->baseUrl(), routeTo(*embedded_));
  const int interval = settings_.listenerIntervalMs;
  settings_ = CloudSettings::forLocalBackend(embedded_->baseUrl(), config.projectId);
  settings_.listenerIntervalMs = interval;
  settings_.embedded = true;
  applySettings();
  // A browser must post the stand-in consent page, so it is served on a port, but only during a sign-in.
  google_->setPageServer(
      [host = embedded_.get()] { return servedPage(*host, LocalCloudHost::Page::google); });
  return true;
}

GoogleDesktopSignIn::ServedPage CloudServices::serveApplePage() {
  if (!embedded_) return {};
  return servedPage(*embedded_, LocalCloudHost::Page::apple);
}

void CloudServices::applySettings() {
  identity_->setSettings(settings_);
  documents_->setSettings(settings_);
  google_->setSettings(settings_);
}

void CloudServices::recreateDocuments() {
  documents_->retire();
  documents_ = std::make_shared<DocumentClient>(settings_, *identity_, scheduler_, http_);
}

void FirebaseHelper::setAuthHooks(AuthHooks hooks) { g_hooks = std::move(hooks); }

FirestoreTokenStream* FirebaseHelper::firestoreTokenStream() {
  if (!g_stream) g_stream = new FirestoreTokenStream();  // lives as long as the process
  return g_stream;
}

void FirebaseHelper::setTokenStatus(FirestoreTokenStatusEnum status) {
  tokenStatus = status;
  FirestoreTokenStream* stream = firestoreTokenStream();
  QMetaObject::invokeMethod(
      stream, [stream, status] { emit stream->statusChanged(status); }, Qt::QueuedConnection);
}

QCoro::Task<void> FirebaseHelper::initializeFirebase() {
  CloudServices::instance().identity().restore();
  co_return;
}

QCoro::Task<void> FirebaseHelper::handleTokenAuth() {
  CloudServices& cloud = CloudServices::instance();
  if (!cloud.identity().currentUser()) {
    cloud.recreateDocuments();
    setTokenStatus(FirestoreTokenStatusEnum::invalid);
    co_return;
  }
  bool failed = false;
  try {
    QString token;
    try {
      // Bounded: the start waits for this hand-over, and a renewal that cannot connect must not hold it.
      std::optional<QString> renewed =
          co_await quorvel::withTimeout(cloud.identity().idToken(), kHandOverLimitMs, cloud.scheduler());
      if (renewed) {
        token = *renewed;
      } else if (cloud.identity().tokens()) {
        qWarning("cloud: the kept sign-in was not renewed within %lld s; it is kept and renewed later",
                 static_cast<long long>(kHandOverLimitMs / 1000));
        token = cloud.identity().tokens()->idToken;
      }
    } catch (const zorp::FirebaseAuthException& e) {
      // Only the service's own refusal ends the kept sign-in. Offline, a proxy's refusal, a service down:
      // it stays, and is renewed once the service answers.
      if (isSignInRefusal(e.code()) || !cloud.identity().tokens()) throw;
      qWarning("cloud: the kept sign-in could not be renewed (%s); it is kept and renewed later", e.what());
      token = cloud.identity().tokens()->idToken;
    }
    if (token.isEmpty() || !cloud.identity().tokens() || cloud.identity().tokens()->refreshToken.isEmpty()) {
      throw zorp::FirebaseAuthException("invalid-user-token", "The signed-in user has no usable token");
    }
    if (g_hooks.setToken) g_hooks.setToken(token);
    cloud.recreateDocuments();
    setTokenStatus(FirestoreTokenStatusEnum::valid);
  } catch (...) {
    ZorpException::handle(std::current_exception());
    failed = true;
  }
  if (failed) {
    setTokenStatus(FirestoreTokenStatusEnum::invalid);
    if (g_hooks.logout) co_await g_hooks.logout();
    cloud.recreateDocuments();
  }
}
