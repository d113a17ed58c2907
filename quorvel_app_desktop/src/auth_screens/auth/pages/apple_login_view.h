#pragma once

#include "zorp_exception/models/response_status_model.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <utility>

class QDialog;
class QStackedLayout;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class CustomAppLoading;

// Where the Apple sign-in page is and what it is started with.
struct AppleSignInPage {
  QUrl address;
  // The cloud project's web options in the order initApp takes them: API key, authentication domain,
  // database address, project id, storage bucket, messaging sender id, application id.
  QStringList webOptions;
  // Set where the page is served only while it is shown (the embedded back end's stand-in): called when the
  // view opens, it gives the page's address and a holder that keeps the page served until dropped.
  std::function<std::pair<QUrl, std::shared_ptr<void>>()> serve;
};

// Signs in with the tokens the page hands over: (token, ID token, e-mail).
using AppleSignInHandOver =
    std::function<QCoro::Task<ResponseWith<bool>>(QString token, QString idToken, QString email)>;

// The Apple sign-in page in an embedded web view: a loading indicator until the page says it is ready,
// script calls after each completed load, and the page's messages (failure, tokens, ready).
class AppleLoginView : public QWidget {
  Q_OBJECT
 public:
  AppleLoginView(AppleSignInPage page, AppleSignInHandOver loginWithApple, QWidget* parent = nullptr);
  ~AppleLoginView() override;

  bool isLoading() const { return isLoading_; }
  QWebEngineView* webView() const { return web_; }
  CustomAppLoading* loadingIndicator() const { return loading_; }
  // Stops serving a page served for this view (the dialog has closed).
  void releasePage() { served_.reset(); }

  // Before QApplication is made: the web engine shares the OpenGL contexts, and a run as root goes
  // without the web engine's sandbox (which refuses to start as root).
  static void prepareApplication();
  // Opens the view in its dialog over the active window; done runs once when the dialog closes,
  // however it ends.
  static QDialog* openDialog(AppleSignInPage page, AppleSignInHandOver loginWithApple,
                             std::function<void()> done);

 private:
  void onLoadFinished(bool ok);
  void onMessage(const QString& message);
  void closeDialog();

  AppleSignInPage page_;
  std::shared_ptr<void> served_;
  AppleSignInHandOver loginWithApple_;
  bool isLoading_ = true;
  bool firstRun_ = true;
  QWebEngineProfile* profile_ = nullptr;
  QWebEnginePage* webPage_ = nullptr;
  QWebEngineView* web_ = nullptr;
  CustomAppLoading* loading_ = nullptr;
  QStackedLayout* stack_ = nullptr;
};
