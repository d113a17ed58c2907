#pragma once

#include "quorvel_async/broadcast.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// What the navigation controller needs of the router; the program's router is set at start-up.
class RouterPort {
 public:
  virtual ~RouterPort() = default;
  virtual QString currentPath() const = 0;
  virtual void navigate(const QString& path, const QVariant& arguments) = 0;
  virtual bool canPop() const = 0;
  virtual void pop() = 0;
};

// Navigation by path with a browser-like history and the route stream. One history per process.
class NavigationController {
 public:
  static constexpr int kMaxHistory = 19;

  // A page reached with arguments is not replayed by back and forward, so it adds no entry.
  static void to(const QString& path, std::optional<QVariant> arguments = std::nullopt);
  static void previous();
  static void next();
  static void pop();
  static void clear();

  static int historySize();
  static int historyIndex();
  static const QStringList& history();
  // Every path navigated through the controller, delivered in a later turn of the event loop.
  static quorvel::Broadcast<QString>& routeStream();

  static QString currentPath();
  static bool routeIsEqual(const QString& route);
  static bool routeIsSubModule(const QString& route);

  static void setRouter(RouterPort* router);
  static RouterPort* router();
  // Back to an empty history (tests).
  static void reset();

 private:
  static void _handleHistory(const QString& path, const std::optional<QVariant>& arguments);
  static void _to(const QString& path, const std::optional<QVariant>& arguments);
};
