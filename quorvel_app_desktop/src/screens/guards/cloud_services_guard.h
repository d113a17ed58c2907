#pragma once

#include "framework/route.h"
#include "navigation/services/app_service.h"

// Keeps the user on the notice page while the cloud is under maintenance.
class CloudServicesGuard : public framework::RouteGuard {
 public:
  explicit CloudServicesGuard(QString redirectTo = QStringLiteral("/status/notice"))
      : RouteGuard(std::move(redirectTo)) {}
  bool canActivate(const QString&) const override { return !AppService::instance().hasCloudMaintenance(); }
};
