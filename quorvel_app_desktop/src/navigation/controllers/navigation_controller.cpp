/*
 * Keeps one process-wide navigation history and forwards route changes to a router set from
 * outside. New targets go through to(), which records them, while previous() and next() only move
 * an index along the recorded paths. All three end in _to(), which announces the path and then
 * calls the router.
 */
#include "navigation/controllers/navigation_controller.h"

namespace {

struct NavigationState {
  QStringList history;
  int historyIndex = 0;
  RouterPort* router = nullptr;
};

NavigationState& state() {
  // Created on first use, so it is ready even when called during static initialisation.
  static NavigationState s;
  return s;
}

}  // namespace

quorvel::Broadcast<QString>& NavigationController::routeStream() {
  static quorvel::Broadcast<QString> stream(quorvel::Broadcast<QString>::Delivery::Queued);
  return stream;
}

void NavigationController::setRouter(RouterPort* router) { state().router = router; }
RouterPort* NavigationController::router() { return state().router; }

void NavigationController::reset() {
  state().history.clear();
  state().historyIndex = 0;
}

QString NavigationController::currentPath() {
  return state().router ? state().router->currentPath() : QString();
}

void NavigationController::to(const QString& path, std::optional<QVariant> arguments) {
  // Only the path is compared, so going to the current path with other arguments does nothing.
  if (path == currentPath()) return;
  _handleHistory(path, arguments);
  state().historyIndex = static_cast<int>(state().history.size()) - 1;
  _to(path, arguments);
}

void NavigationController::_handleHistory(const QString& path, const std::optional<QVariant>& arguments) {
  auto& h = state().history;
  // Paths with arguments are not recorded, because previous() and next() replay entries without
  // any.
  if (arguments.has_value()) return;
  if (!h.isEmpty() && h.last() == path) return;
  h.append(path);
  // One entry is added at a time, so dropping the oldest is enough to keep the limit.
  if (h.size() > kMaxHistory) h.removeFirst();
}

void NavigationController::previous() {
  auto& s = state();
  const int target = s.historyIndex - 1;
  // The upper bound matters after clear(), which empties the list but keeps the index.
  if (target < 0 || target >= s.history.size()) return;
  s.historyIndex = target;
  _to(s.history.at(target), std::nullopt);
}

void NavigationController::next() {
  auto& s = state();
  const int target = s.historyIndex + 1;
  if (target >= s.history.size()) return;
  s.historyIndex = target;
  _to(s.history.at(target), std::nullopt);
}

void NavigationController::_to(const QString& path, const std::optional<QVariant>& arguments) {
  routeStream().add(path);
  if (state().router) state().router->navigate(path, arguments.value_or(QVariant()));
}

void NavigationController::pop() {
  if (state().router && state().router->canPop()) state().router->pop();
}

void NavigationController::clear() { state().history.clear(); }

int NavigationController::historySize() { return static_cast<int>(state().history.size()); }
int NavigationController::historyIndex() { return state().historyIndex; }
const QStringList& NavigationController::history() { return state().history; }

bool NavigationController::routeIsEqual(const QString& route) { return route == currentPath(); }

bool NavigationController::routeIsSubModule(const QString& route) {
  const QString current = currentPath();
  // Any path under /devices/ counts as part of the main devices entry.
  if (current.contains(QLatin1String("/devices/")) && route == QLatin1String("/devices/main")) return true;
  return route.contains(current);
}
