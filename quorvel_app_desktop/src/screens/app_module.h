#pragma once

#include "framework/module.h"

#include <functional>
#include <memory>
#include <vector>

class RootServices;

// The signed-in part of the program, mounted at "/".
class AppModule : public framework::Module {
 public:
  // `services` (the composition root) outlives the module and makes its bindings.
  AppModule(std::vector<std::shared_ptr<framework::RouteGuard>> guards, RootServices& services);
  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

  static inline const QString kDevices = QStringLiteral("/devices");
  static inline const QString kAnalysis = QStringLiteral("/analysis");
  static inline const QString kUniversity = QStringLiteral("/university");
  static inline const QString kAccount = QStringLiteral("/account");

 private:
  std::vector<std::shared_ptr<framework::RouteGuard>> guards_;
  RootServices& services_;
};
