#include "auth_screens/auth/pages/apple_login_view.h"

#include "i18n/translations.h"
#include "platform/helpers/app_helper.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/custom_app_loading.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStackedLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <tuple>

#include <unistd.h>

namespace {

constexpr int kInitAppArguments = 7;

// The object the page posts its messages to (window.quorvelHost.postMessage).
class AppleLoginBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE void postMessage(const QString& message) { emit posted(message); }
 signals:
  void posted(const QString& message);
};

// Gives the page window.quorvelHost at once; what is posted before the channel is up waits for it.
QString bridgeScript() {
  QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString source;
  if (channelJs.open(QIODevice::ReadOnly)) source = QString::fromUtf8(channelJs.readAll());
  return source + QStringLiteral(R"js(
(function () {
  if (window.quorvelHost) return;
  var waiting = [], host = null;
  window.quorvelHost = {
    postMessage: function (message) {
      var text = typeof message === "string" ? message : JSON.stringify(message);
      if (host) host.postMessage(text); else waiting.push(text);
    }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.quorvelHost;
    waiting.forEach(function (text) { host.postMessage(text); });
    waiting = [];
  });
})();
)js");
}

QString initAppCall(QStringList options) {
  while (options.size() < kInitAppArguments) options.append(QString());
  QJsonArray args;
  for (const QString& o : options.mid(0, kInitAppArguments)) args.append(o);
  const QString list = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
  return QStringLiteral("initApp(%1);").arg(list.mid(1, list.size() - 2));
}

QString textAt(const QJsonObject& o, const char* group, const char* key) {
  return o.value(QLatin1String(group)).toObject().value(QLatin1String(key)).toString();
}

}  // namespace

void AppleLoginView::prepareApplication() {
  // The web engine's browser refuses to start as root with its sandbox and takes the whole program with
  // it: only a run as root goes without the sandbox.
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

AppleLoginView::AppleLoginView(AppleSignInPage page, AppleSignInHandOver loginWithApple, QWidget* parent)
    : QWidget(parent), page_(std::move(page)), loginWithApple_(std::move(loginWithApple)) {
  setObjectName(QStringLiteral("appleLoginView"));
  setFixedSize(600, 700);
  // A profile of this view alone, kept off the record and without an HTTP cache: every sign-in starts
  // without cache or cookies. Clearing a cache instead runs in the background, and a load started
  // meanwhile can stay pending for good (seen as a non-root user under X: the spinner never went).
  profile_ = new QWebEngineProfile(this);
  profile_->setHttpCacheType(QWebEngineProfile::NoCache);
  webPage_ = new QWebEnginePage(profile_, this);
  auto* bridge = new AppleLoginBridge(webPage_);
  auto* channel = new QWebChannel(webPage_);
  channel->registerObject(QStringLiteral("quorvelHost"), bridge);
  webPage_->setWebChannel(channel);
  QWebEngineScript script;
  script.setName(QStringLiteral("quorvelHost"));
  script.setSourceCode(bridgeScript());
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  webPage_->scripts().insert(script);

  stack_ = new QStackedLayout(this);
  loading_ = new CustomAppLoading(this);
  web_ = new QWebEngineView(this);
  web_->setPage(webPage_);
  stack_->addWidget(loading_);
  stack_->addWidget(web_);
  stack_->setCurrentWidget(loading_);

  connect(webPage_, &QWebEnginePage::loadFinished, this, &AppleLoginView::onLoadFinished);
  connect(bridge, &AppleLoginBridge::posted, this, &AppleLoginView::onMessage);
  if (page_.serve) {
    // Without a holder the page is not served: the indicator stays until the dialog is closed.
    std::tie(page_.address, served_) = page_.serve();
    if (!served_) return;
  }
  webPage_->load(page_.address);
}

AppleLoginView::~AppleLoginView() {
  // The page goes before its profile.
  delete web_;
  delete webPage_;
}

void AppleLoginView::onLoadFinished(bool ok) {
  if (!ok) return;
  webPage_->runJavaScript(initAppCall(page_.webOptions));
  if (firstRun_) {
    firstRun_ = false;
    webPage_->runJavaScript(QStringLiteral("sign();"));
  } else {
    webPage_->runJavaScript(QStringLiteral("getResult();"));
  }
}

void AppleLoginView::onMessage(const QString& message) {
  // Only the sign-in page itself speaks for the sign-in, never a page it has passed through.
  if (webPage_->url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) !=
      page_.address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)) {
    return;
  }
  const QJsonObject m = QJsonDocument::fromJson(message.toUtf8()).object();
  const QString status = m.value(QStringLiteral("status")).toString();
  QPointer<AppleLoginView> alive = this;
  if (m.contains(QStringLiteral("result"))) {
    if (status == QLatin1String("failed")) {
      AppHelper::displaySnackBarError(t().views.login.failedLogin);
    } else {
      const QJsonObject result =
          QJsonDocument::fromJson(m.value(QStringLiteral("result")).toString().toUtf8()).object();
      if (loginWithApple_) {
        auto signingIn = loginWithApple_(textAt(result, "_tokenResponse", "idToken"),
                                         textAt(result, "_tokenResponse", "oauthIdToken"),
                                         textAt(result, "user", "email"));
        Q_UNUSED(signingIn);  // its outcome reaches the user through the sign-in state
      }
    }
    closeDialog();
  }
  if (alive && status == QLatin1String("loaded")) {
    isLoading_ = false;
    stack_->setCurrentWidget(web_);
  }
}

void AppleLoginView::closeDialog() {
  if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->reject();
}

QDialog* AppleLoginView::openDialog(AppleSignInPage page, AppleSignInHandOver loginWithApple,
                                    std::function<void()> done) {
  auto* view = new AppleLoginView(std::move(page), std::move(loginWithApple));
  auto* dialog = CustomAlertModal::open(QString(), {view}, QColor(Qt::white));
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [view = QPointer<AppleLoginView>(view), done = std::move(done)] {
                     if (view) view->releasePage();  // the sign-in on the page has ended, however it ended
                     if (done) done();
                   });
  return dialog;
}

#include "apple_login_view.moc"
