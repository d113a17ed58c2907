// The program's entry point: services in their order, the root module, then the window.
#include "app_wrap_cubit.h"
#include "core/controllers/network_controller.h"
#include "core/controllers/usb_controller.h"
#include "core/helpers/app_helper.h"
#include "core/repositories/cloud_services_repository.h"
#include "core/repositories/devices_repository.h"
#include "core/repositories/update_repository.h"
#include "core/repositories/user_repository.h"
#include "core/services/app_service.h"
#include "core/services/app_settings_service.h"
#include "core/services/device_cloud_sources.h"
#include "core/services/device_service.h"
#include "core/services/device_update_service.h"
#include "core/services/auth_service.h"
#include "core/services/cloud/firebase_helper.h"
#include "core/services/cloud/secret_session_store.h"
#include "core/services/file_service.h"
#include "core/services/http_service.h"
#include "core/services/news_service.h"
#include "core/services/shared_pref_service.h"
#include "core/services/user_notification_service.h"
#include "core/services/user_reports_service.h"
#include "core/services/user_service.h"
#include "date_time_helper.h"
#include "i18n/locale_settings.h"
#include "main_app.h"
#include "main_module.h"
#include "modules/auth/pages/apple_login_view.h"
#include "modules/home_module/home_cubit.h"
#include "modules/kavel/domain/models/kavel_report_model.h"
#include "modules/kavel/reports/kavel_reports_route.h"
#include "modules/kavel/core/services/raw_data_isolate_service.h"
#include "modules/kavel/core/services/test_file_isolate_service.h"
#include "modules/kavel/core/services/test_file_service.h"
#include "plugin_embedding/plugin_host.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"
#include "shared/components/app_bar/custom_app_bar_cubit.h"
#include "shared/components/overlays/custom_app_snack_bar_modal.h"
#include "zorp_exception/zorp_exception.h"

#include <QApplication>
#include <QDesktopServices>
#include <QStandardPaths>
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

// The cloud project and the desktop Google sign-in are deployment settings (QUORVEL_CLOUD_* and
// QUORVEL_OAUTH_*). With no project configured the program runs on its embedded local back end.
quorvel::cloud::CloudSettings cloudSettings() {
  quorvel::cloud::CloudSettings s;
  s.projectId = qEnvironmentVariable("QUORVEL_CLOUD_PROJECT_ID");
  s.apiKey = qEnvironmentVariable("QUORVEL_CLOUD_API_KEY");
  s.identityHost = qEnvironmentVariable("QUORVEL_CLOUD_IDENTITY_HOST");
  s.secureTokenHost = qEnvironmentVariable("QUORVEL_CLOUD_SECURE_TOKEN_HOST");
  s.firestoreHost = qEnvironmentVariable("QUORVEL_CLOUD_FIRESTORE_HOST");
  s.functionsHost = qEnvironmentVariable("QUORVEL_CLOUD_FUNCTIONS_HOST");
  s.oauthAuthorizationEndpoint = qEnvironmentVariable("QUORVEL_OAUTH_AUTHORIZATION_ENDPOINT");
  s.oauthTokenEndpoint = qEnvironmentVariable("QUORVEL_OAUTH_TOKEN_ENDPOINT");
  s.oauthRevokeEndpoint = qEnvironmentVariable("QUORVEL_OAUTH_REVOKE_ENDPOINT");
  s.oauthClientId = qEnvironmentVariable("QUORVEL_OAUTH_CLIENT_ID");
  s.oauthClientSecret = qEnvironmentVariable("QUORVEL_OAUTH_CLIENT_SECRET");
  return s;
}

// The cloud clients and the two account services, made in this order and torn down in reverse.
struct CloudParts {
  std::unique_ptr<quorvel::cloud::SecretSessionStore> sessions;
  std::unique_ptr<CloudServices> services;
  std::unique_ptr<UserRepository> users;
  NavigationControllerNavigator navigator;
};
CloudParts* cloudParts = nullptr;

// The stored sign-in is read from the secret store and handed over to the document client; the
// authentication service exists before that hand-over (it keeps the token) and starts last of all.
QCoro::Task<> startCloud() {
  cloudParts = new CloudParts();
  cloudParts->sessions = std::make_unique<quorvel::cloud::SecretSessionStore>(SharedPrefService::instance().secrets());
  co_await cloudParts->sessions->loadFromSecrets();
  cloudParts->services = std::make_unique<CloudServices>(
      cloudSettings(), *cloudParts->sessions, [](const QUrl& url) { QDesktopServices::openUrl(url); },
      quorvel::Scheduler::instance());
  const QString embeddedData =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/local_cloud");
  if (!cloudParts->services->startEmbeddedIfUnconfigured(embeddedData)) {
    ZorpException::i(QStringLiteral("the embedded back end did not start"), QStringLiteral("cloud"));
  }
  CloudServices::setInstance(cloudParts->services.get());
  cloudParts->users = std::make_unique<UserRepository>(*cloudParts->services);
  UserService::ListSources lists;
  lists.subscribeNotifications = [](std::function<void(const std::vector<NotificationModel>&)> listener) {
    return UserNotificationService::instance().notificationsStream().listen(std::move(listener));
  };
  lists.initNotifications = [] { UserNotificationService::instance().init(); };
  lists.subscribeReports = [](std::function<void(const std::vector<ReportModel>&)> listener) {
    return UserReportsService::instance().reportsStream().listen(
        [listener = std::move(listener)](const std::shared_ptr<UserReportList>& list) {
          std::vector<ReportModel> reports;
          for (const auto& entry : *list) {
            if (entry.report) reports.push_back(*entry.report);
          }
          listener(reports);
        });
  };
  lists.loadReports = [] {
    auto loading = UserReportsService::instance().getAll();
    Q_UNUSED(loading);
  };
  UserService::setInstance(std::make_unique<UserService>(*cloudParts->users, std::move(lists)));
  AuthService::Dependencies deps;
  deps.cloud = cloudParts->services.get();
  deps.users = &UserService::instance();
  deps.navigator = &cloudParts->navigator;
  deps.disposeNotifications = [] { UserNotificationService::instance().dispose(); };
  AuthService::setInstance(std::make_unique<AuthService>(std::move(deps)));
  SharedPrefService::instance().setUserIdProvider([] {
    const auto user = AuthService::instance().currentUser();
    return user ? user->uid : QString();
  });
  HttpService::instance().setTokenProvider([] { return AuthService::instance().userToken(); });
  co_await FirebaseHelper::initializeFirebase();
  co_await FirebaseHelper::handleTokenAuth();
}

void stopCloud() {
  if (!cloudParts) return;
  AuthService::setInstance(nullptr);
  UserService::setInstance(nullptr);
  UserNotificationService::destroyInstance();
  UserReportsService::replaceInstance(nullptr);
  CloudServices::setInstance(nullptr);
  delete cloudParts;
  cloudParts = nullptr;
}

// --- Apple sign-in: the page's address and the cloud project's web options are deployment settings
// (QUORVEL_APPLE_SIGN_IN_PAGE, QUORVEL_CLOUD_AUTH_DOMAIN, QUORVEL_CLOUD_DATABASE_URL,
// QUORVEL_CLOUD_STORAGE_BUCKET, QUORVEL_CLOUD_MESSAGING_SENDER_ID, QUORVEL_CLOUD_APP_ID); on the embedded
// back end its stand-in page is the default.
AppleSignInPage appleSignInPage() {
  const auto& cloud = CloudServices::instance().settings();
  QString address = qEnvironmentVariable("QUORVEL_APPLE_SIGN_IN_PAGE");
  if (address.isEmpty() && cloud.embedded) address = cloud.identityHost + QStringLiteral("/apple/sign-in");
  return {QUrl(address),
          {cloud.apiKey, qEnvironmentVariable("QUORVEL_CLOUD_AUTH_DOMAIN"), qEnvironmentVariable("QUORVEL_CLOUD_DATABASE_URL"),
           cloud.projectId, qEnvironmentVariable("QUORVEL_CLOUD_STORAGE_BUCKET"),
           qEnvironmentVariable("QUORVEL_CLOUD_MESSAGING_SENDER_ID"), qEnvironmentVariable("QUORVEL_CLOUD_APP_ID")}};
}

void bindAppleSignIn(AuthServices& s) {
  s.loginWithApple = [](QString token, QString idToken, QString email) {
    return AuthService::instance().loginWithApple(std::move(token), std::move(idToken), std::move(email));
  };
  s.appleSignInPage = appleSignInPage;
}
// --- end of Apple sign-in

// What the sign-in pages call, from the authentication and user services.
AuthServices authServices() {
  AuthServices s;
  s.loginWithEmail = [](QString email, QString password) {
    return AuthService::instance().loginWithEmail(std::move(email), std::move(password));
  };
  s.loginWithGoogle = [] { return AuthService::instance().loginWithGoogle(); };
  s.sendPasswordResetEmail = [](QString email) { return AuthService::instance().sendPasswordResetEmail(std::move(email)); };
  s.registerAccount = [](UserModel user, QString password) {
    return AuthService::instance().register_(std::move(user), std::move(password));
  };
  s.handleUserUpdate = [](UserModel user) { return AuthService::instance().handleUserUpdate(std::move(user)); };
  s.logout = [] { return AuthService::logout(); };
  s.isUserLogged = [] { return AuthService::instance().isUserLogged(); };
  s.statusIsMissingFields = [] { return AuthService::instance().status() == UserServiceStatusEnum::missingFields; };
  s.statusIsEmailNotVerified = [] {
    return AuthService::instance().status() == UserServiceStatusEnum::emailNotVerified;
  };
  s.isProviderRegister = [] { return AuthService::instance().isProviderRegister(); };
  s.currentUser = [] { return UserService::instance().user(); };
  bindAppleSignIn(s);
  return s;
}

// What the status pages read: the application service, the network monitor and the authentication
// service's routing and data-status stream.
AppStatusServices appStatusServices() {
  AppStatusServices s;
  s.hasRequiredUpdate = [] { return AppService::instance().hasRequiredUpdate(); };
  s.hasCloudMaintenance = [] { return AppService::instance().hasCloudMaintenance(); };
  s.isOffline = [] { return NetworkController::instance().status() == NetworkStatusEnum::offline; };
  s.appNotice = [] { return AppService::instance().appNotice(); };
  s.handleRedirect = [] { AuthService::instance().handleRedirect(); };
  s.subscribeDataCompleted = [](std::function<void()> listener) {
    return AuthService::instance().dataStatusStream().listen([listener = std::move(listener)](const DataStatusEnum& status) {
      if (status == DataStatusEnum::completed) listener();
    });
  };
  return s;
}

std::vector<NotificationsStatusEnum> notificationStatuses(const UserModel& user) {
  std::vector<NotificationsStatusEnum> statuses;
  for (const auto& n : user.notifications) statuses.push_back(n.status);
  return statuses;
}

// What the application bar reads of the signed-in account, and its sign-out.
AppBarAccountHooks appBarAccount() {
  AppBarAccountHooks hooks;
  hooks.isSignedIn = [] {
    return FirebaseHelper::tokenStatus == FirestoreTokenStatusEnum::valid &&
           AuthService::instance().status() == UserServiceStatusEnum::valid;
  };
  hooks.currentNotifications = [] { return notificationStatuses(UserService::instance().user()); };
  hooks.subscribeNotifications = [](std::function<void(const std::vector<NotificationsStatusEnum>&)> listener) {
    return UserService::instance().userStream().listen(
        [listener = std::move(listener)](const UserModel& user) { listener(notificationStatuses(user)); });
  };
  hooks.logout = [] {
    auto signingOut = AuthService::logout();  // finishes on its own
    Q_UNUSED(signingOut);
  };
  return hooks;
}

// The root module holds the two account services for the whole run and releases them at its end.
void bindRootServices(framework::Bindings& bindings) {
  bindings.singleton<AuthService>(
      [](const framework::ModuleInstance&) { return std::shared_ptr<AuthService>(&AuthService::instance(), [](AuthService*) {}); },
      [](AuthService& service) { service.dispose(); });
  bindings.singleton<UserService>(
      [](const framework::ModuleInstance&) { return std::shared_ptr<UserService>(&UserService::instance(), [](UserService*) {}); },
      [](UserService& service) { service.dispose(); });
}

// Each awaited before the next; the settings store and the folder tree exist before anything reads
// them, and the interface language is applied before the first frame.
QCoro::Task<> startMainServices() {
  SharedPrefService::init();
  FileService::init();
  co_await startCloud();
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

// The families of the signed-in account's registered instruments, in their order, for the firmware
// release lists.
std::vector<DeviceTypeEnum> accountDeviceTypes() {
  std::vector<DeviceTypeEnum> families;
  if (!UserService::hasInstance()) return families;
  for (const auto& device : UserService::instance().user().subscription.devices) {
    if (device && device->type) families.push_back(*device->type);
  }
  return families;
}

// The process-wide firmware update service, made on first use with the cloud's version records.
DeviceUpdateService& deviceUpdates() {
  return DeviceUpdateService::instance(DeviceCloudSources::updates(UpdateRepository::instance(), accountDeviceTypes));
}

void wireUserReports();

void startLazySingletons() {
  NetworkController::init();
  AppService::Dependencies deps;
  deps.subscribeNetwork = [](std::function<void(NetworkStatusEnum)> listener) {
    return NetworkController::instance().streamStatus().listen(std::move(listener));
  };
  deps.websiteUri = qEnvironmentVariable("QUORVEL_WEBSITE_URI");
  deps.readAppVersion = [] { return UpdateRepository::instance().get(AppService::kDocumentId); };
  deps.readCloudStatus = [repository = std::make_shared<CloudServicesRepository>()] { return repository->get(); };
  deps.handleRedirect = [](bool forceRedirect) { AuthService::instance().handleRedirect(forceRedirect); };
  AppService::init(std::move(deps));
  // Once the account's instruments are loaded: the release lists of their families.
  if (UserService::hasInstance()) {
    UserService::instance().setDevicesLoaded([] {
      auto loading = deviceUpdates().handleDevicesVersions();
      Q_UNUSED(loading);
    });
  }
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
  wireUserReports();
  AuthService::init();
}

// The user's reports: Kavel reports are read back in full, and the report screens save and open them
// through the one reports service.
void wireUserReports() {
  UserReportsService::instance().registerFullReport<KavelReportModel>(DeviceTypeEnum::kavel);
  auto& cloud = KavelReportsRoute::cloud();
  cloud.createReport = [](KavelReportModel& report) -> QCoro::Task<ResponseStatusModel> {
    auto saving = UserReportsService::instance().createReport(report);
    const ResponseStatusModel result = co_await std::move(saving);
    co_return result;
  };
  cloud.getReport = [](QString id) -> QCoro::Task<KavelReportsServices::ReportRead> {
    auto reading = UserReportsService::instance().getReport(id);
    const ResponseStatusModel result = co_await std::move(reading);
    std::shared_ptr<KavelReportModel> full;
    for (const auto& entry : *UserReportsService::instance().reports()) {
      if (entry.report && entry.report->id == id) full = entry.as<KavelReportModel>();
    }
    co_return KavelReportsServices::ReportRead{result, full};
  };
}

// The home page's news and banners, loaded at each start of the application module, and the user.
void bindHomeServices(framework::Bindings& bindings) {
  bindings.singleton<NewsService>([](const framework::ModuleInstance&) {
    auto service = std::make_shared<NewsService>();
    auto loading = service->get();
    Q_UNUSED(loading);
    return service;
  });
  bindings.singleton<BannerNewsService>([](const framework::ModuleInstance&) {
    auto service = std::make_shared<BannerNewsService>();
    auto loading = service->get();
    Q_UNUSED(loading);
    return service;
  });
  bindings.singleton<HomeSources>([](const framework::ModuleInstance& m) {
    auto sources = std::make_shared<HomeSources>();
    auto news = m.get<NewsService>();
    auto banners = m.get<BannerNewsService>();
    std::weak_ptr<NewsService> weakNews = news;
    std::weak_ptr<BannerNewsService> weakBanners = banners;
    sources->news = [weakNews] {
      auto s = weakNews.lock();
      return s ? s->news() : std::vector<NewsModel>{};
    };
    sources->newsStatus = [weakNews] {
      auto s = weakNews.lock();
      return s ? s->dataStatus() : DataStatusEnum(DataStatusEnum::completed);
    };
    sources->listenNewsStatus = [weakNews](std::function<void(const DataStatusEnum&)> listener) {
      auto s = weakNews.lock();
      return s ? s->dataStatusStream().listen(std::move(listener)) : quorvel::Subscription();
    };
    sources->banners = [weakBanners] {
      auto s = weakBanners.lock();
      return s ? s->banners() : std::vector<BannerNewsModel>{};
    };
    sources->bannerStatus = [weakBanners] {
      auto s = weakBanners.lock();
      return s ? s->dataStatus() : DataStatusEnum(DataStatusEnum::completed);
    };
    sources->listenBannerStatus = [weakBanners](std::function<void(const DataStatusEnum&)> listener) {
      auto s = weakBanners.lock();
      return s ? s->dataStatusStream().listen(std::move(listener)) : quorvel::Subscription();
    };
    sources->user = []() -> std::optional<UserModel> {
      if (!UserService::hasInstance()) return std::nullopt;
      return UserService::instance().user();
    };
    sources->listenUser = [](std::function<void(const UserModel&)> listener) {
      if (!UserService::hasInstance()) return quorvel::Subscription();
      return UserService::instance().userStream().listen(std::move(listener));
    };
    return sources;
  });
}

// The application module's services in their order, made at each start of the module: the home
// page's, then the device link's.
void bindDeviceServices(framework::Bindings& bindings) {
  bindHomeServices(bindings);
  bindings.instance(&deviceUpdates());
  bindings.singleton<DeviceService>(
      [](const framework::ModuleInstance&) {
        return std::make_shared<DeviceService>(UsbController::instance(), SharedPrefService::instance(),
                                               DeviceCloudSources::registry(std::make_shared<DevicesRepository>()));
      },
      [](DeviceService& service) { service.dispose(); });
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
  hooks.isSignedIn = [] { return AuthService::instance().isUserLogged(); };
  hooks.rootBindings = bindRootServices;
  CustomAppBarCubit::setAccountHooks(appBarAccount());
  hooks.authServices = authServices;
  hooks.appStatusServices = appStatusServices;
  hooks.appBindings = bindDeviceServices;
  window = std::make_unique<MainApp>(std::make_unique<MainModule>(std::move(hooks)));
  captureRoutes(*window);
  window->start();
  // The first route, then the window set-up once the window exists.
  window->initializeWindowsConfiguration();
}

// Reverse order of creation, while QApplication still exists: the workers are joined first, and no
// service outlives one it listens to.
void stopServices() {
  AppWrapCubit::dispose();
  if (UserService::hasInstance()) UserService::instance().setDevicesLoaded({});
  DeviceUpdateService::destroyInstance();
  stopUsbController();
  RawDataIsolateService::shutdown();
  TestFileService::shutdown();
  TestFileIsolateService::shutdown();
  AppService::setInstance(nullptr);
  NetworkController::replaceInstance(nullptr);
  HttpService::replaceInstance(nullptr);
  AppSettingsService::replaceInstance(nullptr);
  stopCloud();
  FileService::replaceInstance(nullptr);
  SharedPrefService::replaceInstance(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  AppleLoginView::prepareApplication();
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
