#pragma once

#include "framework/router.h"
#include "navigation/controllers/navigation_controller.h"

#include <QWidget>

#include <memory>

namespace framework {
class RouterOutlet;
}

// The program's router as the navigation controller sees it.
class FrameworkRouterPort : public RouterPort {
 public:
  explicit FrameworkRouterPort(framework::Router& router) : router_(router) {}
  QString currentPath() const override { return router_.currentPath(); }
  void navigate(const QString& path, const QVariant& arguments) override {
    router_.navigate(path, arguments);
  }
  bool canPop() const override { return router_.canPop(); }
  void pop() override { router_.pop(); }

 private:
  framework::Router& router_;
};

// The root view: the frameless main window whose content is the router's outlet.
class MainApp : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kTitle = QStringLiteral("QUORVEL Halvix");
  static inline const QString kInitialRoute = QStringLiteral("/status/loading");

  explicit MainApp(std::unique_ptr<framework::Module> root, QWidget* parent = nullptr);
  ~MainApp() override;

  framework::Router& router() { return *router_; }
  // Shows the first route, "/status/loading".
  void start();
  // Once the window is ready: minimum size and size 1280 x 720, centred, titled, maximised, shown.
  void initializeWindowsConfiguration();

  static void applyTheme();

 private:
  framework::RouterOutlet* outlet_;
  std::unique_ptr<framework::Router> router_;
  std::unique_ptr<FrameworkRouterPort> port_;
};
