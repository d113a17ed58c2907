#include "composition/app_composition.h"

#include "auth_screens/app_status/app_status_cubit.h"
#include "auth_screens/app_status/pages/app_status_notice_page.h"
#include "auth_screens/auth/pages/apple_login_view.h"
#include "auth_screens/auth/pages/provider_page_view.h"
#include "cloud/cloud_http.h"
#include "cloud/firebase_helper.h"
#include "cloud/repositories/cloud_services_repository.h"
#include "cloud/repositories/devices_repository.h"
#include "cloud/repositories/update_repository.h"
#include "cloud/repositories/user_repository.h"
#include "cloud/services/analyzed_companies_service.h"
#include "cloud/services/auth_service.h"
#include "cloud/services/evaluators_service.h"
#include "cloud/services/news_service.h"
#include "cloud/services/secret_session_store.h"
#include "cloud/services/user_notification_service.h"
#include "cloud/services/user_recent_activities_service.h"
#include "cloud/services/user_reports_service.h"
#include "cloud/services/user_service.h"
#include "date_time_helper.h"
#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/device_cloud_sources.h"
#include "device_link_app/services/device_service.h"
#include "device_link_app/services/device_update_service.h"
#include "device_screens/home_module/home_cubit.h"
#include "i18n/locale_settings.h"
#include "i18n/translation_provider.h"
#include "i18n/translations.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "navigation/services/app_service.h"
#include "platform/helpers/app_helper.h"
#include "platform/models/app_settings_model.h"
#include "platform/services/app_settings_service.h"
#include "platform/services/data_folder_lock.h"
#include "platform/services/file_service.h"
#include "platform/services/http_service.h"
#include "platform/services/settings_store.h"
#include "platform/services/shared_pref_service.h"
#include "plugin_embedding/plugin_host.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "reports/kavel_reports_route.h"
#include "reports/models/kavel_report_model.h"
#include "reports/services/pdf_service.h"
#include "screens/main_app.h"
#include "shared_ui/app_wrap_cubit.h"
#include "shared_ui/components/app_bar/custom_app_bar_cubit.h"
#include "shared_ui/components/overlays/custom_app_snack_bar_modal.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/zorp_exception.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

// The contact data shown inside texts are deployment settings: QUORVEL_SUPPORT_EMAIL,
// QUORVEL_SUPPORT_TELEPHONE and QUORVEL_SAC_TELEPHONE, each overridable per language with a suffix
// (QUORVEL_SUPPORT_EMAIL_BR). Unset ones stay empty.
QString translationSetting(AppLocale locale, QStringView name) {
  QString key;
  if (name == u"supportEmail")
    key = QStringLiteral("QUORVEL_SUPPORT_EMAIL");
  else if (name == u"supportTelephone")
    key = QStringLiteral("QUORVEL_SUPPORT_TELEPHONE");
  else if (name == u"sacTelephone")
    key = QStringLiteral("QUORVEL_SAC_TELEPHONE");
  else
    return {};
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
  if (s.secureTokenHost.isEmpty())
    s.secureTokenHost = quorvel::cloud::CloudSettings::secureTokenHostFor(s.identityHost);
  s.firestoreHost = qEnvironmentVariable("QUORVEL_CLOUD_FIRESTORE_HOST");
  s.functionsHost = qEnvironmentVariable("QUORVEL_CLOUD_FUNCTIONS_HOST");
  s.oauthAuthorizationEndpoint = qEnvironmentVariable("QUORVEL_OAUTH_AUTHORIZATION_ENDPOINT");
  s.oauthTokenEndpoint = qEnvironmentVariable("QUORVEL_OAUTH_TOKEN_ENDPOINT");
  s.oauthRevokeEndpoint = qEnvironmentVariable("QUORVEL_OAUTH_REVOKE_ENDPOINT");
  s.oauthClientId = qEnvironmentVariable("QUORVEL_OAUTH_CLIENT_ID");
  s.oauthClientSecret = qEnvironmentVariable("QUORVEL_OAUTH_CLIENT_SECRET");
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
  hooks.subscribeNotifications =
      [](std::function<void(const std::vector<NotificationsStatusEnum>&)> listener) {
        return UserService::instance().userStream().listen(
            [listener = std::move(listener)](const UserModel& user) {
              listener(notificationStatuses(user));
            });
      };
  hooks.logout = [] {
    auto signingOut = AuthService::logout();  // finishes on its own
    Q_UNUSED(signingOut);
  };
  return hooks;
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
  return DeviceUpdateService::instance(
      DeviceCloudSources::updates(UpdateRepository::instance(), accountDeviceTypes));
}

// The home page's reads of the news, banner and user services, while the module's services live.
class ProgramHomeSources final : public HomeSources {
 public:
  ProgramHomeSources(const std::shared_ptr<NewsService>& news,
                     const std::shared_ptr<BannerNewsService>& banners)
      : news_(news), banners_(banners) {}

  std::vector<NewsModel> news() const override {
    auto s = news_.lock();
    return s ? s->news() : std::vector<NewsModel>{};
  }
  DataStatusEnum newsStatus() const override {
    auto s = news_.lock();
    return s ? s->dataStatus() : DataStatusEnum(DataStatusEnum::completed);
  }
  quorvel::Subscription listenNewsStatus(StatusListener listener) override {
    auto s = news_.lock();
    return s ? s->dataStatusStream().listen(std::move(listener)) : quorvel::Subscription();
  }
  std::vector<BannerNewsModel> banners() const override {
    auto s = banners_.lock();
    return s ? s->banners() : std::vector<BannerNewsModel>{};
  }
  DataStatusEnum bannerStatus() const override {
    auto s = banners_.lock();
    return s ? s->dataStatus() : DataStatusEnum(DataStatusEnum::completed);
  }
  quorvel::Subscription listenBannerStatus(StatusListener listener) override {
    auto s = banners_.lock();
    return s ? s->dataStatusStream().listen(std::move(listener)) : quorvel::Subscription();
  }
  std::optional<UserModel> user() const override { return UserService::instance().user(); }
  quorvel::Subscription listenUser(std::function<void(const UserModel&)> listener) override {
    return UserService::instance().userStream().listen(std::move(listener));
  }

 private:
  std::weak_ptr<NewsService> news_;
  std::weak_ptr<BannerNewsService> banners_;
};

// The report screens save and open Kavel reports through the one reports service.
class ProgramCloudReports final : public KavelReportsRoute::CloudReports {
 public:
  QCoro::Task<ResponseStatusModel> createReport(KavelReportModel& report) override {
    auto saving = UserReportsService::instance().createReport(report);
    const ResponseStatusModel result = co_await std::move(saving);
    co_return result;
  }
  QCoro::Task<KavelReportsServices::ReportRead> getReport(QString id) override {
    auto reading = UserReportsService::instance().getReport(id);
    const ResponseStatusModel result = co_await std::move(reading);
    std::shared_ptr<KavelReportModel> full;
    for (const auto& entry : *UserReportsService::instance().reports()) {
      if (entry.report && entry.report->id == id) full = entry.as<KavelReportModel>();
    }
    co_return KavelReportsServices::ReportRead{result, full};
  }
};

// The plugin's channel, counting the calls that have not been answered yet.
class CountedUsbChannel final : public QuorvelUsbChannel {
 public:
  CountedUsbChannel(plugin_embedding::PluginHost* host, std::shared_ptr<int> open)
      : inner_(host), open_(std::move(open)) {}
  void invokeMethod(const QString& method, const plugin_embedding::EncodableValue& arguments,
                    ReplyHandler onReply) override {
    ++*open_;
    inner_.invokeMethod(
        method, arguments,
        [open = open_, onReply = std::move(onReply)](const plugin_embedding::MethodReply& reply) {
          --*open;
          onReply(reply);
        });
  }
  void setMethodCallHandler(MethodCallHandler handler) override {
    inner_.setMethodCallHandler(std::move(handler));
  }

 private:
  EmbeddingUsbChannel inner_;
  std::shared_ptr<int> open_;
};

// The language the user chose, read without writing the settings (another program owns them).
LanguageEnum chosenLanguage() {
  SharedPrefService& prefs = SharedPrefService::instance();
  prefs.open();
  const std::optional<QString> text = prefs.store().getString(SharedPrefService::kApplicationSettingsKey);
  if (!SharedPrefService::_isEmptyData(text)) {
    const std::string utf8 = text->toStdString();
    const auto json = nlohmann::ordered_json::parse(utf8, nullptr, false);
    if (json.is_object()) {
      try {
        return AppSettingsModel::fromJson(json).language;
      } catch (...) {
      }
    }
  }
  return AppHelper::getLanguage();
}

std::optional<QString> desktopFolderPicker() {
  const QString folder = QFileDialog::getExistingDirectory(QApplication::activeWindow());
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

// Dev aid: with QUORVEL_SCREENSHOT_DIR set, the window is saved as a PNG after every route change.
void captureRoutes(MainApp& app) {
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  auto counter = std::make_shared<int>(0);
  QObject::connect(
      &app.router(), &framework::Router::routeChanged, &app, [&app, dir, counter](const QString& path) {
        const int n = ++*counter;
        quorvel::Scheduler::instance().singleShot(500, [&app, dir, n, path] {
          QString name = path;
          name.replace('/', '_');
          app.grab().save(QStringLiteral("%1/%2%3.png").arg(dir).arg(n, 2, 10, QChar('0')).arg(name));
        });
      });
}

// The Apple sign-in page's address and the cloud project's web options are deployment settings
// (QUORVEL_APPLE_SIGN_IN_PAGE, QUORVEL_CLOUD_AUTH_DOMAIN, QUORVEL_CLOUD_DATABASE_URL,
// QUORVEL_CLOUD_STORAGE_BUCKET, QUORVEL_CLOUD_MESSAGING_SENDER_ID, QUORVEL_CLOUD_APP_ID); on the embedded
// back end its stand-in page is the default.
AppleSignInPage appleSignInPage() {
  const auto& cloud = CloudServices::instance().settings();
  const QString address = qEnvironmentVariable("QUORVEL_APPLE_SIGN_IN_PAGE");
  std::function<std::pair<QUrl, std::shared_ptr<void>>()> serve;
  if (address.isEmpty() && cloud.embedded) {
    // The stand-in page is served on a port only while its dialog is open.
    serve = [] {
      auto served = CloudServices::instance().serveApplePage();
      return std::pair{served.address, std::move(served.holder)};
    };
  }
  return {QUrl(address),
          {cloud.apiKey, qEnvironmentVariable("QUORVEL_CLOUD_AUTH_DOMAIN"),
           qEnvironmentVariable("QUORVEL_CLOUD_DATABASE_URL"), cloud.projectId,
           qEnvironmentVariable("QUORVEL_CLOUD_STORAGE_BUCKET"),
           qEnvironmentVariable("QUORVEL_CLOUD_MESSAGING_SENDER_ID"),
           qEnvironmentVariable("QUORVEL_CLOUD_APP_ID")},
          std::move(serve)};
}

// The cloud project named by halves: the start stops with the missing settings named.
class IncompleteCloudSettings final : public std::runtime_error {
 public:
  IncompleteCloudSettings(const QString& message, QStringList missing)
      : std::runtime_error(message.toStdString()), missing_(std::move(missing)) {}
  // The environment variables that are not set, as the README names them.
  QStringList variables() const {
    QStringList names;
    for (const QString& setting : missing_) {
      if (setting == u"project id")
        names << QStringLiteral("QUORVEL_CLOUD_PROJECT_ID");
      else if (setting == u"database host")
        names << QStringLiteral("QUORVEL_CLOUD_FIRESTORE_HOST");
      else if (setting == u"identity host")
        names << QStringLiteral("QUORVEL_CLOUD_IDENTITY_HOST");
      else if (setting == u"secure-token host")
        names << QStringLiteral("QUORVEL_CLOUD_SECURE_TOKEN_HOST");
      else
        names << setting;
    }
    return names;
  }

 private:
  QStringList missing_;
};

// What the status page shows for a start that failed.
AppNoticeModel startProblemNotice(std::exception_ptr error) {
  const auto& v = t().views.appStatus;
  try {
    std::rethrow_exception(error);
  } catch (const IncompleteCloudSettings& e) {
    return {
        .title = v.cloudSettingsTitle, .subtitle = v.cloudSettingsSubtitle, .descriptions = e.variables()};
  } catch (const std::exception& e) {
    return {.title = v.startFailedTitle,
            .subtitle = v.startFailedSubtitle,
            .descriptions = {QString::fromLocal8Bit(e.what())}};
  } catch (...) {
  }
  return {.title = v.startFailedTitle, .subtitle = v.startFailedSubtitle};
}

// The status page of a start that failed: its notice and nothing else, nowhere to go on to.
class StartProblemServices final : public AppStatusServices {
 public:
  explicit StartProblemServices(AppNoticeModel notice) : notice_(std::move(notice)) {}
  std::optional<AppNoticeModel> startProblem() const override { return notice_; }

 private:
  AppNoticeModel notice_;
};

}  // namespace

AppComposition::AppComposition(AppCompositionOptions options) : options_(std::move(options)) {
  if (!options_.pickFolder) options_.pickFolder = desktopFolderPicker;
  if (options_.openUrl) {
    consentOpener_ = [open = options_.openUrl](const QUrl& url) {
      open(url);
      return true;
    };
  } else {
    options_.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    consentOpener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  }
}

AppComposition::~AppComposition() { stop(); }

QCoro::Task<> AppComposition::start() {
  if (started_) co_return;
  started_ = true;
  MainApp::applyTheme();
  DateTimeHelper::setClock([] { return quorvel::Scheduler::instance().nowMs() * 1000; });
  LocaleSettings::instance().setSettingLookup(translationSetting);
  ZorpException::initialize();
  AppWrapCubit::instance();  // the shell's sink for alerts and messages exists before any service
  CustomAppSnackBarModal::setUriOpener([](const QString& uri) { AppHelper::openUri(uri); });
  if (!options_.dataRoot.isEmpty()) {
    const QDir root(options_.dataRoot);
    root.mkpath(QStringLiteral("documents"));
    SharedPrefService::replaceInstance(std::make_unique<SharedPrefService>(
        std::make_unique<SettingsStore>(root.filePath(QStringLiteral("settings.json"))),
        std::make_unique<SecretStore>(QStringLiteral("quorvel"),
                                      root.filePath(QStringLiteral("secrets.json")),
                                      SecretStore::Backend::FileOnly)));
    FileService::replaceInstance(std::make_unique<FileService>(
        options_.documentsFolder.isEmpty() ? root.filePath(QStringLiteral("documents"))
                                           : options_.documentsFolder));
  } else if (!options_.documentsFolder.isEmpty()) {
    FileService::replaceInstance(std::make_unique<FileService>(options_.documentsFolder));
  }
  if (!claimUserData()) co_return;
  // A step that fails ends the start on a page that says so, never on an empty window.
  try {
    co_await startMainServices();
    startLazySingletons();
    startWindow();
  } catch (...) {
    showStartProblem(std::current_exception());
  }
}

namespace {

// The account's name, or its number where it has none.
QString userName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return QString::fromLocal8Bit(found->pw_name) + QStringLiteral(" (uid %1)").arg(uid);
  return QStringLiteral("uid %1").arg(uid);
}

}  // namespace

// Before anything reads or repairs the user's data: a second program would remove the staging folders
// and pending saves of the running one's downloads as leftovers of a kill. The locks go with their
// holder, so a killed or crashed program's are free again at once, whatever their files hold.
bool AppComposition::claimUserData() {
  QStringList folders{FileService::instance().rootFolder()};
  if (!options_.dataRoot.isEmpty()) {
    folders << options_.dataRoot;
  } else {
    // The embedded back end's database lives in the first, the settings and secrets in the second.
    folders << QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            << QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  }
  DataFolderLock::Result result;
  dataLock_ = DataFolderLock::take(folders, &result);
  if (dataLock_) return true;
  AppHelper::setAppLanguage(chosenLanguage());
  QString title;
  QString text;
  if (result.outcome == DataFolderLock::Outcome::heldByAnother) {
    alreadyOpen_ = true;
    title = t().views.alreadyOpen.title;
    text = t().views.alreadyOpen.text;
  } else if (result.outcome == DataFolderLock::Outcome::entryInTheWay) {
    cannotLockData_ = true;
    title = t().views.dataLocked.title;
    text = t().views.lockInTheWay.text(
        {.entry = QDir::toNativeSeparators(result.entry), .owner = userName(result.owner)});
  } else {
    cannotLockData_ = true;
    title = t().views.dataLocked.title;
    text = t().views.dataLocked.text({.folder = QDir::toNativeSeparators(result.folder),
                                      .reason = QString::fromLocal8Bit(std::strerror(result.error))});
  }
  qWarning("%s", qPrintable(text));
  if (options_.tellAlreadyOpen) {
    options_.tellAlreadyOpen(title, text);
  } else {
    QMessageBox::information(nullptr, title, text);
  }
  return false;
}

// Each awaited before the next; the settings store and the folder tree exist before anything reads
// them, and the interface language is applied before the first frame.
QCoro::Task<> AppComposition::startMainServices() {
  SharedPrefService::init();
  FileService::init();
  co_await startCloud();
  AppSettingsService::init();
}

// The stored sign-in is read from the secret store and handed over to the document client; the
// authentication service exists before that hand-over (it keeps the token) and starts last of all.
QCoro::Task<> AppComposition::startCloud() {
  sessions_ = std::make_unique<quorvel::cloud::SecretSessionStore>(SharedPrefService::instance().secrets());
  co_await sessions_->loadFromSecrets();
  cloud_ = std::make_unique<CloudServices>(cloudSettings(), *sessions_, consentOpener_,
                                           quorvel::Scheduler::instance());
  const QString embeddedData =
      options_.dataRoot.isEmpty()
          ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/local_cloud")
          : QDir(options_.dataRoot).filePath(QStringLiteral("local_cloud"));
  if (!cloud_->startEmbeddedIfUnconfigured(embeddedData)) {
    // Half-set cloud settings are a deployment error, said as such, never silently the embedded back end.
    if (const QStringList missing = cloud_->settings().missingProjectSettings(); !missing.isEmpty())
      throw IncompleteCloudSettings(cloud_->settings().incompleteError(), missing);
    ZorpException::i(QStringLiteral("the embedded back end did not start"), QStringLiteral("cloud"));
  }
  // The embedded back end's stand-in Google page shows in the program's own window: its address (its key,
  // the sign-in's state) never goes to another process, and its answer needs no port of ours.
  cloud_->google().setPageShower(
      [](const QUrl& page, const QUrl& redirect, std::function<void(const QUrl&)> answered) {
        auto shown = std::make_shared<QPointer<QDialog>>(
            ProviderPageView::openDialog(page, redirect, std::move(answered)));
        return std::shared_ptr<void>(shown.get(), [shown](void*) {
          if (*shown) (*shown)->close();
        });
      });
  CloudServices::setInstance(cloud_.get());
  users_ = std::make_unique<UserRepository>(*cloud_);
  activities_ = std::make_unique<UserRecentActivitiesService>(SharedPrefService::instance(),
                                                              quorvel::Scheduler::instance());
  UserReportsService::instance().setRecentActivities(activities_.get());

  UserService::ListSources lists;
  lists.subscribeNotifications = [](std::function<void(const std::vector<NotificationModel>&)> listener) {
    return UserNotificationService::instance().notificationsStream().listen(std::move(listener));
  };
  lists.initNotifications = [] { UserNotificationService::instance().init(); };
  UserRecentActivitiesService* activities = activities_.get();
  lists.subscribeActivities =
      [activities](std::function<void(const std::vector<RecentActivityModel>&)> listener) {
        return activities->activitiesStream().listen(std::move(listener));
      };
  lists.loadActivities = [activities] { activities->get(); };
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
  // The service keeps the load's state for the report lists, which show it, and tries a failed load again.
  lists.loadReports = [] { UserReportsService::instance().load(); };
  // The next account on this computer must not see the previous one's reports, even before (or
  // without) a list of its own in the cloud.
  lists.clearLists = [] { UserReportsService::instance().clear(); };
  UserService::setInstance(std::make_unique<UserService>(*users_, std::move(lists)));

  navigator_ = std::make_unique<NavigationControllerNavigator>();
  AuthService::Dependencies deps;
  deps.cloud = cloud_.get();
  deps.users = &UserService::instance();
  deps.navigator = navigator_.get();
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

// Started one after another, none awaited.
void AppComposition::startLazySingletons() {
  // The probe asks whether the cloud in use can be reached: the embedded back end needs no internet.
  const auto& cloud = cloud_->settings();
  const QString probeHost = NetworkController::probeHostFor(cloud.embedded, cloud.identityHost);
  auto network = options_.resolver ? std::make_unique<NetworkController>(probeHost, options_.resolver)
                                   : std::make_unique<NetworkController>(probeHost);
  // Behind a proxy the probe asks the proxy the cloud's calls go through.
  if (!cloud.embedded) network->setProxyProbe(NetworkController::serviceUrlFor(cloud.identityHost));
  NetworkController::replaceInstance(std::move(network));
  auto probing = NetworkController::init();
  Q_UNUSED(probing);

  AppService::Dependencies deps;
  deps.subscribeNetwork = [](std::function<void(NetworkStatusEnum)> listener) {
    return NetworkController::instance().streamStatus().listen(std::move(listener));
  };
  deps.websiteUri = qEnvironmentVariable("QUORVEL_WEBSITE_URI");
  deps.readAppVersion = [] { return UpdateRepository::instance().get(AppService::kDocumentId); };
  deps.readCloudStatus = [repository = std::make_shared<CloudServicesRepository>()] {
    return repository->get();
  };
  deps.handleRedirect = [](bool forceRedirect) { AuthService::instance().handleRedirect(forceRedirect); };
  AppService::init(std::move(deps));
  // Once the account's instruments are loaded: the release lists of their families.
  UserService::instance().setDevicesLoaded([] {
    auto loading = deviceUpdates().handleDevicesVersions();
    Q_UNUSED(loading);
  });

  // The report fonts (Roboto Bold, Medium, Regular and Light) beside the program's other assets.
  PdfService::init();
  PdfService::instance().setFolderPicker(options_.pickFolder);
  PdfService::instance().setFileOpener(options_.openUrl);
  TestFileIsolateService::init(FileService::instance());
  TestFileService::init(FileService::instance());
  RawDataIsolateService::init();
  RawDataIsolateService::instance()->setFolderPicker(options_.pickFolder);
  startUsbController();
  AppWrapCubit::init([](AppWrapCubit::TaskListener listener) {
    return UsbController::instance().streamTasks().listen(
        [listener = std::move(listener)](const UsbTaskController::TaskListPtr& tasks) { listener(tasks); });
  });
  wireUserReports();
  AuthService::init();
}

// Loads the plugin on its own platform thread and points the device link at it. Without the plugin
// the device link answers every call with an error and the rest of the program still runs.
void AppComposition::startUsbController() {
  usbPluginHost_ = std::make_unique<plugin_embedding::PluginHost>();
  QString path = options_.usbPluginPath;
  if (path.isEmpty()) path = qEnvironmentVariable("QUORVEL_USB_PLUGIN");
  if (path.isEmpty())
    path = QCoreApplication::applicationDirPath() + QStringLiteral("/libquorvel_usb_plugin.so");
  QString error;
  if (QFileInfo::exists(path) &&
      usbPluginHost_->loadPlugin(path, QStringLiteral("QuorvelUsbPluginCApiRegisterWithRegistrar"), &error)) {
    QuorvelUsbChannel::setInstance(std::make_shared<CountedUsbChannel>(usbPluginHost_.get(), openUsbCalls_));
  } else {
    ZorpException::i(QStringLiteral("not loaded: %1 %2").arg(path, error), QStringLiteral("usbPlugin"));
  }
  auto started = UsbController::init();
  Q_UNUSED(started);
}

// The user's reports: Kavel reports are read back in full.
void AppComposition::wireUserReports() {
  UserReportsService::instance().registerFullReport<KavelReportModel>(DeviceTypeEnum::kavel);
}

// The root module with the window under the translation provider, so that a change of language
// reaches the views that read their texts through it; then the window set-up.
void AppComposition::startWindow() {
  CustomAppBarCubit::setAccountHooks(appBarAccount());
  window_ = std::make_unique<MainApp>(std::make_unique<MainModule>(*this));
  translations_ = std::make_unique<TranslationProvider>(LocaleSettings::instance());
  translations_->attachTo(window_.get());
  captureRoutes(*window_);
  window_->start();
  window_->initializeWindowsConfiguration();
}

void AppComposition::showStartProblem(std::exception_ptr error) {
  AppNoticeModel notice = startProblemNotice(error);
  qCritical("start-up failed: %s", qPrintable(notice.descriptions.join(QStringLiteral(", "))));
  // A window made half way would show nothing of use.
  window_.reset();
  translations_.reset();
  auto page = std::make_unique<QWidget>();
  page->setObjectName(QStringLiteral("startProblem"));
  page->setWindowTitle(QStringLiteral("QUORVEL Halvix"));
  auto* layout = new QVBoxLayout(page.get());
  layout->addWidget(new AppStatusNoticeView(
      std::make_shared<AppStatusCubit>(std::make_shared<StartProblemServices>(std::move(notice))),
      page.get()));
  page->resize(900, 600);
  page->show();
  startProblem_ = std::move(page);
}

int AppComposition::pendingExchanges() const {
  return *openUsbCalls_ + quorvel::cloud::CloudHttp::shared().inFlight() +
         (HttpService::hasInstance() ? HttpService::instance().inFlight() : 0);
}

bool AppComposition::isSignedIn() const { return AuthService::instance().isUserLogged(); }

// The root module holds the two account services for the whole run and releases them at its end.
void AppComposition::bindRoot(framework::Bindings& bindings) {
  bindings.singleton<AuthService>(
      [](const framework::ModuleInstance&) {
        return std::shared_ptr<AuthService>(&AuthService::instance(), [](AuthService*) {});
      },
      [](AuthService& service) { service.dispose(); });
  bindings.singleton<UserService>(
      [](const framework::ModuleInstance&) {
        return std::shared_ptr<UserService>(&UserService::instance(), [](UserService*) {});
      },
      [](UserService& service) { service.dispose(); });
}

// In the order of the application module, each made at each start of it (after each sign-in): the
// signed-in user's analysed companies and evaluators, read from the settings at once (the evaluators
// with a default one made from the user's own name and register), the home page's news and banners,
// the firmware updates and the device link.
void AppComposition::bindApp(framework::Bindings& bindings) {
  bindings.singleton<AnalyzedCompaniesService>([](const framework::ModuleInstance&) {
    auto service = std::make_shared<AnalyzedCompaniesService>(SharedPrefService::instance());
    service->load();
    return service;
  });
  bindings.singleton<EvaluatorsService>([](const framework::ModuleInstance&) {
    auto service = std::make_shared<EvaluatorsService>(SharedPrefService::instance(), [] {
      const UserModel& user = UserService::instance().user();
      return std::pair<QString, QString>(user.name.value_or(QString()), user.register_);
    });
    service->load();
    return service;
  });
  // The service reads its list once when it is made.
  bindings.singleton<NewsService>(
      [](const framework::ModuleInstance&) { return std::make_shared<NewsService>(); });
  // The service reads its list once when it is made.
  bindings.singleton<BannerNewsService>(
      [](const framework::ModuleInstance&) { return std::make_shared<BannerNewsService>(); });
  bindings.singleton<HomeSources>([](const framework::ModuleInstance& m) -> std::shared_ptr<HomeSources> {
    return std::make_shared<ProgramHomeSources>(m.get<NewsService>(), m.get<BannerNewsService>());
  });
  bindings.singleton<KavelReportsRoute::CloudReports>(
      [](const framework::ModuleInstance&) -> std::shared_ptr<KavelReportsRoute::CloudReports> {
        return std::make_shared<ProgramCloudReports>();
      });
  bindings.instance(&deviceUpdates());
  bindings.singleton<DeviceService>(
      [](const framework::ModuleInstance&) {
        return std::make_shared<DeviceService>(
            UsbController::instance(), SharedPrefService::instance(),
            DeviceCloudSources::registry(std::make_shared<DevicesRepository>()));
      },
      [](DeviceService& service) { service.dispose(); });
}

namespace {

// What the sign-in pages call, from the authentication and user services.
class ProgramAuthServices final : public AuthServices {
 public:
  QCoro::Task<ResponseStatusModel> loginWithEmail(QString email, QString password) override {
    return AuthService::instance().loginWithEmail(std::move(email), std::move(password));
  }
  QCoro::Task<ResponseWith<bool>> loginWithGoogle(std::function<void(const QUrl&)> noBrowser) override {
    return AuthService::instance().loginWithGoogle(std::move(noBrowser));
  }
  QCoro::Task<ResponseWith<bool>> loginWithApple(QString token, QString idToken, QString email) override {
    return AuthService::instance().loginWithApple(std::move(token), std::move(idToken), std::move(email));
  }
  std::optional<AppleSignInPage> appleSignInPage() const override { return ::appleSignInPage(); }
  QCoro::Task<ResponseStatusModel> sendPasswordResetEmail(QString email) override {
    return AuthService::instance().sendPasswordResetEmail(std::move(email));
  }
  QCoro::Task<ResponseStatusModel> registerAccount(UserModel user, QString password) override {
    return AuthService::instance().register_(std::move(user), std::move(password));
  }
  QCoro::Task<ResponseStatusModel> handleUserUpdate(UserModel user) override {
    return AuthService::instance().handleUserUpdate(std::move(user));
  }
  QCoro::Task<void> logout() override { return AuthService::logout(); }
  bool isUserLogged() const override { return AuthService::instance().isUserLogged(); }
  bool statusIsMissingFields() const override {
    return AuthService::instance().status() == UserServiceStatusEnum::missingFields;
  }
  bool statusIsEmailNotVerified() const override {
    return AuthService::instance().status() == UserServiceStatusEnum::emailNotVerified;
  }
  bool isProviderRegister() const override { return AuthService::instance().isProviderRegister(); }
  bool isEmailVerified() const override {
    if (!CloudServices::hasInstance()) return false;
    const auto& account = CloudServices::instance().identity().currentUser();
    return account && account->emailVerified;
  }
  std::optional<UserModel> currentUser() const override { return UserService::instance().user(); }
};

// What the status pages read: the application service, the network monitor and the authentication
// service's routing and data-status stream.
class ProgramAppStatusServices final : public AppStatusServices {
 public:
  bool hasRequiredUpdate() const override { return AppService::instance().hasRequiredUpdate(); }
  bool hasCloudMaintenance() const override { return AppService::instance().hasCloudMaintenance(); }
  bool isOffline() const override {
    return NetworkController::instance().status() == NetworkStatusEnum::offline;
  }
  AppNoticeModel appNotice() const override { return AppService::instance().appNotice(); }
  std::optional<AppNoticeModel> cloudUnreachable() const override {
    const auto& why = AuthService::instance().cloudUnreachable();
    if (!why) return std::nullopt;
    const auto& v = t().views.appStatus;
    return AppNoticeModel{.title = v.unreachableTitle,
                          .subtitle = v.unreachableSubtitle,
                          .descriptions = {ZorpExceptionHelper::getMessage(*why)},
                          .type = AppNoticeTypeEnum::offlineService};
  }
  void handleRedirect() override { AuthService::instance().handleRedirect(); }
  quorvel::Subscription subscribeDataCompleted(std::function<void()> listener) override {
    return AuthService::instance().dataStatusStream().listen(
        [listener = std::move(listener)](const DataStatusEnum& status) {
          if (status == DataStatusEnum::completed) listener();
        });
  }
};

}  // namespace

std::shared_ptr<AuthServices> AppComposition::authServices() {
  return std::make_shared<ProgramAuthServices>();
}

std::shared_ptr<AppStatusServices> AppComposition::appStatusServices() {
  return std::make_shared<ProgramAppStatusServices>();
}

void AppComposition::stopUsbController() {
  UsbController::destroyInstance();
  QuorvelUsbCommService::destroyInstance();
  // The task queue (on this run's clock) and the plugin's callbacks (on this run's channel) go with the
  // run: a later start in the same process would find them bound to what is gone.
  if (UsbTaskController::hasInstance()) {
    UsbTaskController::instance().stop();
    UsbTaskController::destroyInstance();
  }
  MethodChannelController::destroyInstance();
  KavelUsbCommService::destroyInstance();
  QuorvelUsbChannel::setInstance(nullptr);
  usbPluginHost_.reset();
}

void AppComposition::stopCloud() {
  AuthService::setInstance(nullptr);
  UserService::setInstance(nullptr);
  UserNotificationService::destroyInstance();
  UserReportsService::replaceInstance(nullptr);
  activities_.reset();
  CloudServices::setInstance(nullptr);
  navigator_.reset();
  users_.reset();
  cloud_.reset();
  sessions_.reset();
}

// Reverse order of creation: the window first, the workers joined before the services they use go,
// and no service outlives one it listens to.
void AppComposition::stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  startProblem_.reset();
  window_.reset();
  translations_.reset();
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
  AppWrapCubit::destroyInstance();
  DateTimeHelper::setClock({});
  dataLock_.reset();
}
