#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QDialog;
class QWebEngineProfile;
class QWebEngineView;

// A stand-in provider's consent page in the program's own window: an embedded web view that shows the page
// and takes the answer the page sends to the sign-in's redirect address, which it never loads. Nothing of
// the page's address goes to another process of the desktop.
class ProviderPageView : public QWidget {
  Q_OBJECT
 public:
  // answered runs once: with the address the page sent its answer to (its query holds the code and the
  // state), or with an empty address when the view goes without one.
  ProviderPageView(QUrl page, QUrl redirect, std::function<void(const QUrl&)> answered,
                   QWidget* parent = nullptr);
  ~ProviderPageView() override;

  QWebEngineView* webView() const { return web_; }

  // Opens the view in its dialog over the active window; closing the dialog ends the sign-in.
  static QDialog* openDialog(QUrl page, QUrl redirect, std::function<void(const QUrl&)> answered);

 private:
  void finish(const QUrl& answer);

  std::function<void(const QUrl&)> answered_;
  QWebEngineProfile* profile_ = nullptr;
  QWebEngineView* web_ = nullptr;
};
