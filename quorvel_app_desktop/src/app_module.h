#pragma once

#include "framework/module.h"

#include <functional>
#include <memory>
#include <vector>

// The signed-in part of the program, mounted at "/".
class AppModule : public framework::Module {
 public:
  // extraBindings: made after the module's own, in their order (start-up's device link services).
  explicit AppModule(std::vector<std::shared_ptr<framework::RouteGuard>> guards,
                     std::function<void(framework::Bindings&)> extraBindings = {});
  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

  static inline const QString kDevices = QStringLiteral("/devices");
  static inline const QString kAnalysis = QStringLiteral("/analysis");
  static inline const QString kUniversity = QStringLiteral("/university");
  static inline const QString kAccount = QStringLiteral("/account");

 private:
  std::vector<std::shared_ptr<framework::RouteGuard>> guards_;
  std::function<void(framework::Bindings&)> extraBindings_;
};
