/*
 * Turns two cloud reads and the network watch into two flags, the current notice, user messages
 * and jumps to the status page. start() awaits neither read, so their handlers may run in either
 * order, and the later one to set a notice is the one shown. The update and maintenance notices
 * are also kept apart from the shown one, so an outage can cover them and the return of the
 * network can bring one back. The instance and the started flag are shared by the whole process.
 */
#include "navigation/services/app_service.h"

#include "domain/models/app_version_update_model.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"

#include <tuple>

namespace {
std::unique_ptr<AppService>& slot() {
  static std::unique_ptr<AppService> s;
  return s;
}
bool g_initialised = false;
const QString kNoticePath = QStringLiteral("/status/notice");
}  // namespace

const VersionModel& AppService::appVersion() {
  static const VersionModel v{.major = 1, .minor = 4, .patch = 3};
  return v;
}

QString AppService::appVersionText() { return appVersion().getVersion(); }

bool AppService::isNewer(const VersionModel& a, const VersionModel& b) {
  // The first differing part decides: 1.5.0 is newer than 1.4.3 although 0 is less than 3. Equal
  // versions give false.
  return std::tie(a.major, a.minor, a.patch) > std::tie(b.major, b.minor, b.patch);
}

AppService::AppService(Dependencies deps) : deps_(std::move(deps)) {}

AppService& AppService::instance() {
  // An instance made here has no dependencies, and a later init keeps it and ignores the ones it
  // is given. The real ones must therefore be set up before the first call.
  if (!slot()) slot() = std::make_unique<AppService>(Dependencies{});
  return *slot();
}

void AppService::setInstance(std::unique_ptr<AppService> service) {
  slot() = std::move(service);
  // Lets the next init start the new instance; with a null service, that init builds one from its
  // own dependencies.
  g_initialised = false;
}

void AppService::init(Dependencies deps) {
  if (g_initialised) return;
  g_initialised = true;
  if (!slot()) slot() = std::make_unique<AppService>(std::move(deps));
  slot()->start();
}

bool AppService::isInitialised() { return g_initialised; }

void AppService::start() {
  _checkAppVersion();
  _checkCloudServices();
  if (deps_.subscribeNetwork) {
    networkSubscription_ = deps_.subscribeNetwork([this](NetworkStatusEnum s) { _handleNetworkStatus(s); });
  }
}

QCoro::Task<> AppService::_checkAppVersion() {
  if (!deps_.readAppVersion) co_return;
  // The service may be destroyed while the read is suspended. The token dies with it, so it is
  // tested before a member is touched; a failed read leaves the flags and notices as they were.
  std::weak_ptr<bool> alive = alive_;
  auto [status, record] = co_await deps_.readAppVersion();
  if (alive.expired() || !status.isSuccess()) co_return;
  _appVersionControl = std::move(record);
  _handleDesktopVersionIsUpdated();
}

void AppService::_handleDesktopVersionIsUpdated() {
  const VersionModel& own = appVersion();
  // Only latestVersion makes an update required, while the message below needs just one newer
  // entry in the list. With 1.4.3 as both the own and the latest version and 1.5.0 listed, the
  // message appears but no page is forced.
  _hasRequiredUpdate = isNewer(_appVersionControl.latestVersion, own);

  bool anyNewer = false;
  for (const auto& entry : _appVersionControl.versions)
    anyNewer = anyNewer || (entry && isNewer(entry->version, own));
  if (anyNewer) {
    // The link is copied into the callback, which therefore does not need the service when it
    // runs.
    updateMessage_ = quorvel::Scheduler::instance().singleShot(1500, [uri = deps_.websiteUri] {
      NotificationController::snackBar(
          {.duration = 15,
           .response =
               ResponseStatusModel{.status = ResponseStatusEnum::info,
                                   .message = QStringLiteral(
                                       "Atualização disponível para o desktop. Clique aqui para atualizar")},
           .uri = uri});
    });
  }
  if (_hasRequiredUpdate) {
    _setNoticeSoftwareUpdate();
    NavigationController::to(kNoticePath);
  }
}

void AppService::_setNoticeSoftwareUpdate() {
  const QString latest = _appVersionControl.latestVersion.getVersion();
  const VersionUpdateModel* found = nullptr;
  for (const auto& entry : _appVersionControl.versions) {
    // Entries are matched by version text, and the first match wins. The pointer refers to an
    // entry owned by _appVersionControl, so the record must not be replaced while it is in use.
    if (entry && entry->version.getVersion() == latest) {
      found = entry.get();
      break;
    }
  }
  if (!found) {
    NotificationController::alert(
        {.response = ResponseStatusModel{.status = ResponseStatusEnum::failed,
                                         .message = QStringLiteral("Falha ao encontrar atualização.")}});
    return;
  }
  AppNoticeModel notice;
  notice.descriptions = found->descriptions.value_or(QStringList());
  // The notices are written in the interface language of the moment they are made.
  notice.title = t().views.appStatus.updateTitle({.version = latest});
  notice.subtitle = t().views.appStatus.updateSubtitle;
  notice.type = AppNoticeTypeEnum::softwareUpdate;
  if (deps_.isWindows) {
    // Only an entry of the desktop's own model carries a download link; for another kind the link
    // stays empty.
    if (const auto* app = dynamic_cast<const AppVersionUpdateModel*>(found)) notice.uri = app->downloadUri;
  }
  _appNotice = notice;
  updateNotice_ = notice;
  NotificationController::snackBar({.code = AppResponseCodesEnum::appUpdateAvailable});
}

QCoro::Task<> AppService::_checkCloudServices() {
  if (!deps_.readCloudStatus) co_return;
  std::weak_ptr<bool> alive = alive_;
  auto [status, record] = co_await deps_.readCloudStatus();
  if (alive.expired() || !status.isSuccess()) co_return;
  _cloudStatus = record;
  _handleCloudStatus();
}

void AppService::_handleCloudStatus() {
  // The flag follows the record just read. The kept maintenance notice is not cleared here, which
  // is why the online case tests both.
  _hasCloudMaintenance = _cloudStatus.isUnderMaintenance;
  if (!_hasCloudMaintenance) return;
  _setNoticeCloudServiceMaintenance();
  NavigationController::to(kNoticePath);
}

void AppService::_setNoticeCloudServiceMaintenance() {
  AppNoticeModel notice;
  notice.title = t().views.appStatus.maintenanceTitle;
  notice.subtitle = t().views.appStatus.maintenanceSubtitle;
  notice.type = AppNoticeTypeEnum::maintenance;
  _appNotice = notice;
  maintenanceNotice_ = notice;
  NotificationController::snackBar({.code = AppResponseCodesEnum::appSystemUnderMaintenance});
}

void AppService::_setNoticeNoInternetConnection() {
  // Only the first offline event saves the notice. A second one before the network returns would
  // otherwise save the offline notice itself and bring that back later.
  if (!beforeOffline_) beforeOffline_ = _appNotice;
  AppNoticeModel notice;
  notice.title = t().views.appStatus.disconnectedTitle;
  notice.subtitle = t().views.appStatus.disconnectedSubtitle;
  notice.type = AppNoticeTypeEnum::maintenance;
  _appNotice = notice;
}

void AppService::_handleNetworkStatus(NetworkStatusEnum status) {
  switch (status) {
    case NetworkStatusEnum::offline:
      _setNoticeNoInternetConnection();
      if (NavigationController::currentPath().contains(QLatin1String("/auth"))) {
        // Straight to the router: no history entry, no route event.
        if (RouterPort* router = NavigationController::router()) router->navigate(kNoticePath, QVariant());
      } else {
        NotificationController::snackBar(
            {.code = AppResponseCodesEnum::appNoInternetConnection, .duration = 30});
      }
      break;
    // The kept notices are asked before the saved one because a read may finish during an outage:
    // maintenance found then is in maintenanceNotice_, while beforeOffline_ still holds the older
    // notice.
    case NetworkStatusEnum::online:
      // The notice goes back to the highest one still in force.
      if (updateNotice_ && _hasRequiredUpdate) {
        _appNotice = *updateNotice_;
      } else if (maintenanceNotice_ && _hasCloudMaintenance) {
        _appNotice = *maintenanceNotice_;
      } else if (beforeOffline_) {
        _appNotice = *beforeOffline_;
      }
      // Emptied so that the next outage saves the notice shown at that time.
      beforeOffline_.reset();
      NotificationController::snackBar({.code = AppResponseCodesEnum::appConnectionRestored});
      if (NavigationController::currentPath().contains(QLatin1String("/status/")) && deps_.handleRedirect) {
        deps_.handleRedirect(true);
      }
      break;
    case NetworkStatusEnum::slow:
      break;
  }
}
