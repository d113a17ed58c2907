// The program's entry point: services in their order, the root module, then the window.
#include "app_wrap_cubit.h"
#include "core/controllers/network_controller.h"
#include "core/controllers/usb_controller.h"
#include "core/helpers/app_helper.h"
#include "core/services/app_service.h"
#include "core/services/app_settings_service.h"
#include "core/services/file_service.h"
#include "core/services/http_service.h"
#include "core/services/shared_pref_service.h"
#include "date_time_helper.h"
#include "i18n/locale_settings.h"
#include "main_app.h"
#include "main_module.h"
#include "modules/kavel/core/services/raw_data_isolate_service.h"
#include "modules/kavel/core/services/test_file_isolate_service.h"
#include "modules/kavel/core/services/test_file_service.h"
#include "plugin_embedding/plugin_host.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"
#include "shared/components/overlays/custom_app_snack_bar_modal.h"
#include "zorp_exception/zorp_exception.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QDir>
#include <QFileDialog>

#include <qcoro/qcorotask.h>

namespace {

// The contact data shown inside texts are deployment settings: QUORVEL_SUPPORT_EMAIL,
// QUORVEL_SUPPORT_TELEPHONE and QUORVEL_SAC_TELEPHONE, each overridable per language with a suffix
// (QUORVEL_SUPPORT_EMAIL_BR). Unset ones stay empty.
QString translationSetting(AppLocale locale, QStringView name) {
  QString key;
  if (name == u"supportEmail") key = QStringLiteral("QUORVEL_SUPPORT_EMAIL");
  else if (name == u"supportTelephone") key = QStringLiteral("QUORVEL_SUPPORT_TELEPHONE");
  else if (name == u"sacTelephone") key = QStringLiteral("QUORVEL_SAC_TELEPHONE");
  else return {};
  const QString perLocale = qEnvironmentVariable(
      (key + QLatin1Char('_') + AppLocaleUtils::languageCode(locale).toUpper()).toLocal8Bit().constData());
  return perLocale.isEmpty() ? qEnvironmentVariable(key.toLocal8Bit().constData()) : perLocale;
}

// Each awaited before the next; the settings store and the folder tree exist before anything reads
// them, and the interface language is applied before the first frame.
QCoro::Task<> startMainServices() {
  SharedPrefService::init();
  FileService::init();
  // Slot: the cloud application, the stored sign-in, the desktop Google sign-in and the document
  // cache come here with the cloud start-up.
  AppSettingsService::init();
  co_return;
}

// Started one after another, none awaited.
// The native plugin ships beside the program; QUORVEL_USB_PLUGIN names another build of it.
QString usbPluginPath() {
  const QString configured = qEnvironmentVariable("QUORVEL_USB_PLUGIN");
  if (!configured.isEmpty()) return configured;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/libquorvel_usb_plugin.so");
}

plugin_embedding::PluginHost* usbPluginHost = nullptr;

// Loads the plugin on its own platform thread and points the device link at it. Without the plugin
// the device link answers every call with an error and the rest of the program still runs.
void startUsbController() {
  usbPluginHost = new plugin_embedding::PluginHost();
  QString error;
  const QString path = usbPluginPath();
  if (QFileInfo::exists(path) &&
      usbPluginHost->loadPlugin(path, QStringLiteral("QuorvelUsbPluginCApiRegisterWithRegistrar"), &error)) {
    QuorvelUsbChannel::setInstance(std::make_shared<EmbeddingUsbChannel>(usbPluginHost));
  } else {
    ZorpException::i(QStringLiteral("not loaded: %1 %2").arg(path, error), QStringLiteral("usbPlugin"));
  }
  auto started = UsbController::init();
  Q_UNUSED(started);
}

void stopUsbController() {
  UsbController::destroyInstance();
  QuorvelUsbCommService::destroyInstance();
  QuorvelUsbChannel::setInstance(nullptr);
  delete usbPluginHost;
  usbPluginHost = nullptr;
}

void startLazySingletons() {
  NetworkController::init();
  AppService::Dependencies deps;
  deps.subscribeNetwork = [](std::function<void(NetworkStatusEnum)> listener) {
    return NetworkController::instance().streamStatus().listen(std::move(listener));
  };
  deps.websiteUri = qEnvironmentVariable("QUORVEL_WEBSITE_URI");
  // Slot: the version and maintenance reads and the redirect by account status come with the cloud
  // repositories and the authentication service.
  AppService::init(std::move(deps));
  // Slot: PDF fonts come here with the report service.
  TestFileIsolateService::init(FileService::instance());
  TestFileService::init(FileService::instance());
  RawDataIsolateService::init();
  RawDataIsolateService::instance()->setFolderPicker([]() -> std::optional<QString> {
    const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow());
    if (folder.isEmpty()) return std::nullopt;
    return folder;
  });
  startUsbController();
  AppWrapCubit::init([](AppWrapCubit::TaskListener listener) {
    return UsbController::instance().streamTasks().listen(
        [listener = std::move(listener)](const UsbTaskController::TaskListPtr& tasks) { listener(tasks); });
  });
  // Slot: the authentication service's listeners.
}

// Dev aid: with QUORVEL_SCREENSHOT_DIR set, the window is saved as a PNG after every route change.
void captureRoutes(MainApp& app) {
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  auto counter = std::make_shared<int>(0);
  QObject::connect(&app.router(), &framework::Router::routeChanged, &app, [&app, dir, counter](const QString& path) {
    const int n = ++*counter;
    quorvel::Scheduler::instance().singleShot(500, [&app, dir, n, path] {
      QString name = path;
      name.replace('/', '_');
      app.grab().save(QStringLiteral("%1/%2%3.png").arg(dir).arg(n, 2, 10, QChar('0')).arg(name));
    });
  });
}

QCoro::Task<> run(std::unique_ptr<MainApp>& window) {
  co_await startMainServices();
  startLazySingletons();

  FrameHooks hooks;
  // Until the authentication service is part of the program nobody is signed in.
  hooks.isSignedIn = [] { return false; };
  window = std::make_unique<MainApp>(std::make_unique<MainModule>(std::move(hooks)));
  captureRoutes(*window);
  window->start();
  // The first route, then the window set-up once the window exists.
  window->initializeWindowsConfiguration();
  // Without the authentication service the signed-out user goes on to the sign-in page.
  quorvel::Scheduler::instance().singleShot(1000, [] { NavigationController::to(QStringLiteral("/auth/login")); });
}

// Reverse order of creation, while QApplication still exists: the workers are joined first, and no
// service outlives one it listens to.
void stopServices() {
  AppWrapCubit::dispose();
  stopUsbController();
  RawDataIsolateService::shutdown();
  TestFileService::shutdown();
  TestFileIsolateService::shutdown();
  AppService::setInstance(nullptr);
  NetworkController::replaceInstance(nullptr);
  HttpService::replaceInstance(nullptr);
  AppSettingsService::replaceInstance(nullptr);
  FileService::replaceInstance(nullptr);
  SharedPrefService::replaceInstance(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quorvel_halvix"));
  MainApp::applyTheme();
  DateTimeHelper::setClock([] { return quorvel::Scheduler::instance().nowMs() * 1000; });
  LocaleSettings::instance().setSettingLookup(translationSetting);
  ZorpException::initialize();
  AppWrapCubit::instance();  // the shell's sink for alerts and messages exists before any service
  CustomAppSnackBarModal::setUriOpener([](const QString& uri) { AppHelper::openUri(uri); });

  std::unique_ptr<MainApp> window;
  auto started = run(window);
  const int code = QApplication::exec();
  window.reset();
  stopServices();
  AppWrapCubit::destroyInstance();
  DateTimeHelper::setClock({});
  return code;
}
