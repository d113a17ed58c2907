#pragma once

#include "domain/models/app_notice_model.h"
#include "framework/cubit.h"
#include "modules/app_status/app_status_state.h"
#include "quorvel_async/broadcast.h"

#include <QString>

#include <functional>

// What the status pages read of the application and authentication services; start-up fills it.
struct AppStatusServices {
  // The application service's flags and the network monitor's state.
  std::function<bool()> hasRequiredUpdate;
  std::function<bool()> hasCloudMaintenance;
  std::function<bool()> isOffline;
  std::function<AppNoticeModel()> appNotice;
  // AuthService::handleRedirect without force.
  std::function<void()> handleRedirect;
  // Calls the listener at every completed event of the authentication service's data-status stream.
  std::function<quorvel::Subscription(std::function<void()>)> subscribeDataCompleted;
  // Opens a download location with the system's handler; empty means AppHelper::openUri.
  std::function<void(const QString&)> openUri;
};

// The state holder of the "/status" pages: shows the application service's notice, or hands over to
// the authentication service's routing when nothing blocks.
class AppStatusCubit : public framework::Cubit<AppStatusState> {
 public:
  explicit AppStatusCubit(AppStatusServices services);
  ~AppStatusCubit() override;

  void handleNotice();
  void dispose();
  void close() override;

  const AppStatusServices& services() const { return _services; }

 private:
  void _init();
  void _startListener();

  AppStatusServices _services;
  quorvel::Subscription _userDataStatusSubscription;
};
