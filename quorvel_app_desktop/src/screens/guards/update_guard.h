#pragma once

#include "framework/route.h"
#include "navigation/services/app_service.h"

// Keeps the user on the notice page while the cloud's version record asks for a newer program.
class UpdateGuard : public framework::RouteGuard {
 public:
  explicit UpdateGuard(QString redirectTo = QStringLiteral("/status/notice"))
      : RouteGuard(std::move(redirectTo)) {}
  bool canActivate(const QString&) const override { return !AppService::instance().hasRequiredUpdate(); }
};
