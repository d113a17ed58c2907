#pragma once

#include "framework/route.h"

#include <functional>

// No path of the signed-in part opens while nobody is signed in: sends the user to "/auth/login".
class AuthGuard : public framework::RouteGuard {
 public:
  explicit AuthGuard(std::function<bool()> isSignedIn, QString redirectTo = QStringLiteral("/auth/login"))
      : RouteGuard(std::move(redirectTo)), isSignedIn_(std::move(isSignedIn)) {}
  bool canActivate(const QString&) const override { return isSignedIn_ && isSignedIn_(); }

 private:
  std::function<bool()> isSignedIn_;
};
