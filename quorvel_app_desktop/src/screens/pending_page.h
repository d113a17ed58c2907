#pragma once

#include "framework/module.h"

#include <QWidget>

// Stands in the route slots whose pages are not part of the program yet: names the path so the
// frame around it can be used and looked at.
class PendingPage : public QWidget {
  Q_OBJECT
 public:
  explicit PendingPage(const QString& path, QWidget* parent = nullptr);
};

// A module slot whose module is not built yet: each of its paths shows a PendingPage, the second list
// inside the given frame route "/".
class PendingModule : public framework::Module {
 public:
  PendingModule(QStringList bare, QStringList framed = {}, framework::ViewBuilder frame = nullptr,
                std::vector<std::shared_ptr<framework::RouteGuard>> frameGuards = {});
  std::vector<framework::Route> routes() const override;

  // A frame with only an outlet (the account, learning and instrument frames until they are built).
  static QWidget* bareFrame(const framework::RouteContext&);

 private:
  QStringList bare_;
  QStringList framed_;
  framework::ViewBuilder frame_;
  std::vector<std::shared_ptr<framework::RouteGuard>> guards_;
};
