#include "auth_screens/auth/pages/provider_page_view.h"

#include "shared_ui/components/dialogs/custom_alert_box.h"

#include <QDialog>
#include <QStackedLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

QUrl originOf(const QUrl& url) {
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Goes only where the page itself is; a navigation to the redirect address is the answer, taken here and
// never loaded.
class AnswerCatchingPage final : public QWebEnginePage {
 public:
  AnswerCatchingPage(QWebEngineProfile* profile, QUrl page, QUrl redirect,
                     std::function<void(const QUrl&)> onAnswer, QObject* parent)
      : QWebEnginePage(profile, parent),
        origin_(originOf(page)),
        redirect_(std::move(redirect)),
        onAnswer_(std::move(onAnswer)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (originOf(url) == originOf(redirect_) && url.path() == redirect_.path()) {
      if (isMainFrame && onAnswer_) onAnswer_(url);
      return false;
    }
    return originOf(url) == origin_;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }  // no pop-ups

 private:
  QUrl origin_;
  QUrl redirect_;
  std::function<void(const QUrl&)> onAnswer_;
};

}  // namespace

ProviderPageView::ProviderPageView(QUrl page, QUrl redirect, std::function<void(const QUrl&)> answered,
                                   QWidget* parent)
    : QWidget(parent), answered_(std::move(answered)) {
  setObjectName(QStringLiteral("providerPageView"));
  setFixedSize(600, 700);
  // Off the record and without a cache: nothing of the page is written to disk, and each sign-in starts
  // without cookies.
  profile_ = new QWebEngineProfile(this);
  profile_->setHttpCacheType(QWebEngineProfile::NoCache);
  auto* webPage = new AnswerCatchingPage(
      profile_, page, std::move(redirect), [this](const QUrl& answer) { finish(answer); }, this);
  auto* layout = new QStackedLayout(this);
  web_ = new QWebEngineView(this);
  web_->setPage(webPage);
  layout->addWidget(web_);
  webPage->load(page);
}

ProviderPageView::~ProviderPageView() {
  // The page goes before its profile.
  QWebEnginePage* page = web_->page();
  delete web_;
  delete page;
  if (answered_) std::exchange(answered_, {})(QUrl());
}

void ProviderPageView::finish(const QUrl& answer) {
  if (!answered_) return;
  std::exchange(answered_, {})(answer);
  if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->accept();
}

QDialog* ProviderPageView::openDialog(QUrl page, QUrl redirect, std::function<void(const QUrl&)> answered) {
  auto* view = new ProviderPageView(std::move(page), std::move(redirect), std::move(answered));
  return CustomAlertModal::open(QString(), {view}, QColor(Qt::white));  // deleted when closed
}
