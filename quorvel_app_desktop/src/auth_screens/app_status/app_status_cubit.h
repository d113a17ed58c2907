#pragma once

#include "auth_screens/app_status/app_status_state.h"
#include "framework/cubit.h"
#include "navigation/models/app_notice_model.h"
#include "quorvel_async/broadcast.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the status pages read of the application and authentication services; the composition root
// binds the program's services. Without services nothing blocks and nothing routes.
class AppStatusServices {
 public:
  virtual ~AppStatusServices() = default;
  // The application service's flags and the network monitor's state.
  virtual bool hasRequiredUpdate() const { return false; }
  virtual bool hasCloudMaintenance() const { return false; }
  virtual bool isOffline() const { return false; }
  virtual AppNoticeModel appNotice() const { return {}; }
  // Why the program could not start, when it could not: shown before anything else, and nothing routes on.
  virtual std::optional<AppNoticeModel> startProblem() const { return std::nullopt; }
  // While the kept sign-in's data cannot be loaded from the cloud: what the page shows instead of routing
  // (the authentication service tries again by itself and routes once it can).
  virtual std::optional<AppNoticeModel> cloudUnreachable() const { return std::nullopt; }
  // AuthService::handleRedirect without force.
  virtual void handleRedirect() {}
  // Calls the listener at every completed event of the authentication service's data-status stream.
  virtual quorvel::Subscription subscribeDataCompleted(std::function<void()> listener) {
    (void)listener;
    return {};
  }
  // Opens a download location with the system's handler.
  virtual void openUri(const QString& uri);
};

// The state holder of the "/status" pages: shows the application service's notice, or hands over to
// the authentication service's routing when nothing blocks.
class AppStatusCubit : public framework::Cubit<AppStatusState> {
 public:
  // Null services: the defaults of AppStatusServices.
  explicit AppStatusCubit(std::shared_ptr<AppStatusServices> services);
  ~AppStatusCubit() override;

  void handleNotice();
  void dispose();
  void close() override;

  AppStatusServices& services() const { return *_services; }

 private:
  void _init();
  void _startListener();

  std::shared_ptr<AppStatusServices> _services;
  quorvel::Subscription _userDataStatusSubscription;
};
