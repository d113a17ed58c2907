#pragma once

#include "domain/enums/network_status_enum.h"
#include "domain/models/version_control_model.h"
#include "navigation/models/app_cloud_status_model.h"
#include "navigation/models/app_notice_model.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/models/response_status_model.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The start-time checks against the cloud (the desktop version record and the maintenance record) and
// the network watch. Keeps the two flags the route guards test and the notice of the status page.
class AppService {
 public:
  // The program's own version: shown on the status and settings pages and compared with the cloud's.
  static const VersionModel& appVersion();
  static QString appVersionText();
  // Strictly greater by (major, minor, patch).
  static bool isNewer(const VersionModel& candidate, const VersionModel& than);

  static inline const QString kDocumentId = QStringLiteral("desktop");

  // What the service reads and calls, handed in by start-up (the repositories, the network monitor's
  // stream and the authentication service's redirect live above this library).
  struct Dependencies {
    std::function<QCoro::Task<ResponseWith<VersionControlModel>>()> readAppVersion;
    std::function<QCoro::Task<ResponseWith<AppCloudStatusModel>>()> readCloudStatus;
    std::function<quorvel::Subscription(std::function<void(NetworkStatusEnum)>)> subscribeNetwork;
    std::function<void(bool forceRedirect)> handleRedirect;
    QString websiteUri;  // the maker's website, a setting
#ifdef Q_OS_WIN
    bool isWindows = true;
#else
    bool isWindows = false;
#endif
  };

  explicit AppService(Dependencies deps);

  static AppService& instance();
  static void setInstance(std::unique_ptr<AppService> service);
  // Once per process: sets up the instance with deps and starts the checks.
  static void init(Dependencies deps);
  static bool isInitialised();

  // The two reads run side by side; the network listener starts at once.
  void start();

  bool hasRequiredUpdate() const { return _hasRequiredUpdate; }
  bool hasCloudMaintenance() const { return _hasCloudMaintenance; }
  const AppNoticeModel& appNotice() const { return _appNotice; }
  const VersionControlModel& appVersionControl() const { return _appVersionControl; }
  const AppCloudStatusModel& cloudStatus() const { return _cloudStatus; }

  QCoro::Task<> _checkAppVersion();
  QCoro::Task<> _checkCloudServices();
  void _handleDesktopVersionIsUpdated();
  void _setNoticeSoftwareUpdate();
  void _handleCloudStatus();
  void _setNoticeCloudServiceMaintenance();
  void _setNoticeNoInternetConnection();
  void _handleNetworkStatus(NetworkStatusEnum status);

 private:
  Dependencies deps_;
  VersionControlModel _appVersionControl;
  AppCloudStatusModel _cloudStatus;
  AppNoticeModel _appNotice;
  bool _hasRequiredUpdate = false;
  bool _hasCloudMaintenance = false;
  // The notices still in force, to come back to when the network returns.
  std::optional<AppNoticeModel> updateNotice_;
  std::optional<AppNoticeModel> maintenanceNotice_;
  std::optional<AppNoticeModel> beforeOffline_;
  quorvel::Subscription networkSubscription_;
  quorvel::ScopedTimer updateMessage_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
