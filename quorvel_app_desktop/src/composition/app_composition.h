#pragma once

#include "platform/controllers/network_controller.h"
#include "screens/main_module.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class MainApp;
class DataFolderLock;
class QWidget;
class TranslationProvider;
class UserRecentActivitiesService;
namespace quorvel::cloud {
class SecretSessionStore;
}
namespace plugin_embedding {
class PluginHost;
}
class CloudServices;
class UserRepository;
class NavigationControllerNavigator;

// Where the program keeps its data and what it asks the desktop for. The defaults are the program's
// own; the end-to-end test keeps everything under one temporary folder.
struct AppCompositionOptions {
  // Settings, secrets (in a file), documents and the embedded back end under this folder; empty: the
  // user's standard folders and the system's secret store.
  QString dataRoot;
  // The documents folder, which holds the library; empty: dataRoot's "documents", else the user's.
  QString documentsFolder;
  // The native USB plugin; empty: $QUORVEL_USB_PLUGIN, else the one beside the program.
  QString usbPluginPath;
  // The network probe's name resolution; empty: the operating system's.
  NetworkController::Resolver resolver;
  // The folder picker of the PDF reports and of the exports; empty: the desktop's dialog.
  std::function<std::optional<QString>()> pickFolder;
  // Opens a link or a written file's folder; empty: the desktop's handler.
  std::function<void(const QUrl&)> openUrl;
  // Tells the user that the program already runs on this data, or that its data cannot be locked
  // (title, text); empty: a message box.
  std::function<void(const QString&, const QString&)> tellAlreadyOpen;
};

// The composition root: makes, binds and starts every service, module and worker in the start-up
// order, and tears them down in reverse. main() and the end-to-end test both run it.
class AppComposition final : public RootServices {
 public:
  explicit AppComposition(AppCompositionOptions options = {});
  ~AppComposition() override;
  AppComposition(const AppComposition&) = delete;
  AppComposition& operator=(const AppComposition&) = delete;

  // The main services each awaited, the background services started, then the window under the
  // translation provider, sized and shown. Once per process. When another program holds the user's data,
  // nothing is started: the user is told so, and alreadyOpen() is true once start() returns. When the
  // data cannot be locked at all (a read-only or full folder), nothing is started either and
  // cannotLockData() is true: an unlocked program could not tell whether another one's downloads and
  // saves are under way, nor keep a later one from treating its own as leftovers.
  QCoro::Task<> start();
  bool alreadyOpen() const { return alreadyOpen_; }
  bool cannotLockData() const { return cannotLockData_; }
  // Window first, then the services in reverse order of creation, while QApplication still exists.
  void stop();

  MainApp* window() const { return window_.get(); }
  // The page the start ended on when a step of it failed (the program's window is then not made): what
  // went wrong, in the status page's form. Null after a start that succeeded.
  QWidget* startProblemPage() const { return startProblem_.get(); }
  TranslationProvider* translationProvider() const { return translations_.get(); }
  UserRecentActivitiesService* recentActivities() const { return activities_.get(); }
  // Calls to the cloud and to the USB plugin that have not been answered yet. They run in real time
  // on other threads; a test on virtual time holds its clock while any is open.
  int pendingExchanges() const;

  // RootServices
  bool isSignedIn() const override;
  void bindRoot(framework::Bindings& bindings) override;
  void bindApp(framework::Bindings& bindings) override;
  std::shared_ptr<AuthServices> authServices() override;
  std::shared_ptr<AppStatusServices> appStatusServices() override;

 private:
  bool claimUserData();
  QCoro::Task<> startMainServices();
  QCoro::Task<> startCloud();
  void startLazySingletons();
  void startUsbController();
  void wireUserReports();
  void startWindow();
  void showStartProblem(std::exception_ptr error);
  void stopCloud();
  void stopUsbController();

  AppCompositionOptions options_;

  // Opens the Google consent page; false when no browser took it.

  std::function<bool(const QUrl&)> consentOpener_;
  bool started_ = false;
  bool stopped_ = false;
  bool alreadyOpen_ = false;
  bool cannotLockData_ = false;
  // Held while the program runs: one program per user's data (the library, the settings and the
  // embedded back end's database).
  std::unique_ptr<DataFolderLock> dataLock_;
  std::unique_ptr<quorvel::cloud::SecretSessionStore> sessions_;
  std::unique_ptr<CloudServices> cloud_;
  std::unique_ptr<UserRepository> users_;
  std::unique_ptr<NavigationControllerNavigator> navigator_;
  std::unique_ptr<UserRecentActivitiesService> activities_;
  std::unique_ptr<plugin_embedding::PluginHost> usbPluginHost_;
  std::shared_ptr<int> openUsbCalls_ = std::make_shared<int>(0);
  std::unique_ptr<TranslationProvider> translations_;
  std::unique_ptr<MainApp> window_;
  std::unique_ptr<QWidget> startProblem_;
};
