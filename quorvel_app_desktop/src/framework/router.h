#pragma once

#include "framework/module.h"
#include "framework/route.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class QDialog;

namespace framework {

class RouterOutlet;

// Resolves paths through the module tree, runs the guards, starts and stops modules and fills the
// router outlets. Views are built anew on each navigation; a view that holds the outlet of the new
// path's route stays when it is the same route of the same running module.
class Router : public QObject {
  Q_OBJECT
 public:
  Router(std::unique_ptr<Module> root, RouterOutlet* rootOutlet, QObject* parent = nullptr);
  ~Router() override;

  // The one router of the program, once made.
  static Router* instance();

  // Enters path. Returns false when no route matches (nothing changes then).
  bool navigate(const QString& path, const QVariant& arguments = {});
  const QString& currentPath() const { return currentPath_; }
  const QVariant& currentArguments() const { return currentArguments_; }
  // Whether a path names a route (guards not asked).
  bool resolves(const QString& path) const;

  // Dialogs opened through the router count as its top-most routes. Their modality is their own: the
  // framed dialogs keep the window beneath out of reach themselves, so that a press there can close them.
  void showDialog(QDialog* dialog);
  bool canPop() const;
  void pop();

  const ModuleInstance& rootModule() const { return *modules_.front(); }
  // The running modules, outermost first.
  std::vector<const ModuleInstance*> runningModules() const;

  // Looks a binding up from the innermost running module outwards.
  template <typename T>
  std::shared_ptr<T> get() const {
    return modules_.back()->get<T>();
  }
  template <typename T>
  std::shared_ptr<T> tryGet() const {
    return modules_.back()->tryGet<T>();
  }

  static QString joinPath(const QString& prefix, const QString& path);

 Q_SIGNALS:
  void routeChanged(const QString& path);

 private:
  struct Resolution;
  struct ViewLevel {
    const Route* route;
    const ModuleInstance* module;
    QPointer<QWidget> view;
    QPointer<RouterOutlet> outlet;
  };

  bool resolve(const QString& path, Resolution& res) const;
  bool matchRoutes(const std::vector<Route>& routes, const QString& prefix, const QString& path,
                   std::size_t depth, Resolution& res) const;
  bool navigateInternal(const QString& path, const QVariant& arguments, int redirects);

  std::vector<std::unique_ptr<ModuleInstance>> modules_;  // running chain, root first
  std::vector<ViewLevel> views_;
  QPointer<RouterOutlet> rootOutlet_;
  QString currentPath_;
  QVariant currentArguments_;
  std::vector<QPointer<QDialog>> dialogs_;
};

}  // namespace framework
