#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace framework {

class Module;
class ModuleInstance;

// Asked before a route is entered; a guard that refuses sends the user to its redirect path.
// The guards of a route also guard every route below it.
class RouteGuard {
 public:
  explicit RouteGuard(QString redirectTo) : redirectTo_(std::move(redirectTo)) {}
  virtual ~RouteGuard() = default;
  virtual bool canActivate(const QString& path) const = 0;
  const QString& redirectTo() const { return redirectTo_; }

 private:
  QString redirectTo_;
};

// A guard made from a predicate.
class PredicateGuard : public RouteGuard {
 public:
  PredicateGuard(QString redirectTo, std::function<bool(const QString&)> allow)
      : RouteGuard(std::move(redirectTo)), allow_(std::move(allow)) {}
  bool canActivate(const QString& path) const override { return allow_(path); }

 private:
  std::function<bool(const QString&)> allow_;
};

enum class Transition { none, fade };

// What a view builder gets: the path entered, its arguments and the module that declares the route.
struct RouteContext {
  QString path;
  QVariant arguments;
  const ModuleInstance* module = nullptr;

  template <typename T>
  std::shared_ptr<T> get() const;
  template <typename T>
  std::shared_ptr<T> tryGet() const;
};

using ViewBuilder = std::function<QWidget*(const RouteContext&)>;
using ModuleFactory = std::function<std::unique_ptr<Module>()>;

// A view route (path, builder, child routes, transition, guards) or a module route (path, module).
class Route {
 public:
  static Route view(QString path, ViewBuilder builder) {
    Route r;
    r.path_ = std::move(path);
    r.builder_ = std::move(builder);
    return r;
  }
  static Route module(QString path, ModuleFactory factory) {
    Route r;
    r.path_ = std::move(path);
    r.factory_ = std::move(factory);
    return r;
  }

  Route&& children(std::vector<Route> routes) && {
    children_ = std::move(routes);
    return std::move(*this);
  }
  Route&& guards(std::vector<std::shared_ptr<RouteGuard>> list) && {
    guards_ = std::move(list);
    return std::move(*this);
  }
  Route&& transition(Transition t) && {
    transition_ = t;
    return std::move(*this);
  }

  const QString& path() const { return path_; }
  bool isModule() const { return static_cast<bool>(factory_); }
  const ViewBuilder& builder() const { return builder_; }
  const ModuleFactory& factory() const { return factory_; }
  const std::vector<Route>& childRoutes() const { return children_; }
  const std::vector<std::shared_ptr<RouteGuard>>& routeGuards() const { return guards_; }
  Transition routeTransition() const { return transition_; }

 private:
  QString path_;
  ViewBuilder builder_;
  ModuleFactory factory_;
  std::vector<Route> children_;
  std::vector<std::shared_ptr<RouteGuard>> guards_;
  Transition transition_ = Transition::fade;
};

}  // namespace framework
