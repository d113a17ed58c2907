/*
 * Turns a path into a chain of modules and nested views. navigateInternal() first resolves the
 * path into a Resolution, leaving the running modules and views alone, then asks the guards. Only
 * after that does it cut back the old views, stop the modules being left, start the new ones and
 * fill the outlets from the outside in. The entries of views_ point to routes and modules owned by
 * modules_, so views_ is shortened before modules are destroyed. The root module starts in the
 * constructor and runs until the destructor.
 */
#include "framework/router.h"

#include "framework/router_outlet.h"

#include <QDialog>
#include <QLoggingCategory>

namespace framework {

namespace {

Router* g_router = nullptr;
Q_LOGGING_CATEGORY(lcRouter, "quorvel.router")

constexpr int kMaxRedirects = 8;

QString withoutTrailingSlash(const QString& p) {
  return (p.size() > 1 && p.endsWith('/')) ? p.chopped(1) : p;
}

bool samePath(const QString& path, const QString& full) {
  return path == full || withoutTrailingSlash(path) == withoutTrailingSlash(full);
}

// path lies at or below full.
bool within(const QString& path, const QString& full) {
  const QString f = withoutTrailingSlash(full);
  if (f.isEmpty() || f == QLatin1String("/")) return path.startsWith('/');
  // The added slash keeps siblings apart: "/ab" does not lie within "/a", but "/a/b" does.
  return path == f || path.startsWith(f + '/');
}

}  // namespace

// The outcome of matching one path. Modules in created are built, so their routes can be read, but
// not started; if the navigation is given up they go with this object and no binding was ever
// made.
struct Router::Resolution {
  struct Step {
    const Route* route;
    const ModuleInstance* module;  // the module that declares the route
    bool isView;
  };
  std::vector<const ModuleInstance*> modules;
  std::vector<std::unique_ptr<ModuleInstance>> created;  // the tail of modules not yet running
  std::vector<Step> steps;
};

Router::Router(std::unique_ptr<Module> root, RouterOutlet* rootOutlet, QObject* parent)
    : QObject(parent), rootOutlet_(rootOutlet) {
  modules_.push_back(std::make_unique<ModuleInstance>(std::move(root), nullptr, nullptr, QString()));
  modules_.front()->start();
  g_router = this;
}

Router::~Router() {
  if (g_router == this) g_router = nullptr;
  if (rootOutlet_) rootOutlet_->setView(nullptr, false);
  views_.clear();
  // Innermost first, because a module's lookups go through its raw parent pointer.
  while (!modules_.empty()) {
    modules_.back()->stop();
    modules_.pop_back();
  }
}

Router* Router::instance() { return g_router; }

// Joins with exactly one slash at the seam: "/a" and "b" give "/a/b", as do "/a/" and "/b". An
// empty path below "/a" gives "/a/", which samePath() treats as equal to "/a".
QString Router::joinPath(const QString& prefix, const QString& path) {
  if (prefix.isEmpty()) return path.isEmpty() ? QStringLiteral("/") : path;
  if (path.isEmpty() || path == QLatin1String("/")) return prefix.endsWith('/') ? prefix : prefix + '/';
  if (prefix.endsWith('/') && path.startsWith('/')) return prefix + path.mid(1);
  if (!prefix.endsWith('/') && !path.startsWith('/')) return prefix + '/' + path;
  return prefix + path;
}

std::vector<const ModuleInstance*> Router::runningModules() const {
  std::vector<const ModuleInstance*> out;
  for (const auto& m : modules_) out.push_back(m.get());
  return out;
}

bool Router::matchRoutes(const std::vector<Route>& routes, const QString& prefix, const QString& path,
                         std::size_t depth, Resolution& res) const {
  for (const Route& r : routes) {
    const QString full = joinPath(prefix, r.path());
    if (r.isModule()) {
      if (!within(path, full)) continue;
      // Reuse the running module when the whole chain up to here is the running one.
      const bool reuse = res.created.empty() && depth + 1 < modules_.size() &&
                         modules_[depth + 1]->declaredBy() == &r &&
                         modules_[depth + 1]->parent() == res.modules[depth];
      const ModuleInstance* child = nullptr;
      if (reuse) {
        child = modules_[depth + 1].get();
      } else {
        res.created.push_back(std::make_unique<ModuleInstance>(r.factory()(), res.modules[depth], &r, full));
        child = res.created.back().get();
      }
      res.modules.push_back(child);
      res.steps.push_back({&r, res.modules[depth], false});
      if (matchRoutes(child->routes(), full, path, depth + 1, res)) return true;
      // Nothing below this module matched, so its step and any instance made for it are taken back
      // and the next sibling route is tried.
      res.steps.pop_back();
      res.modules.pop_back();
      if (!reuse) res.created.pop_back();
      continue;
    }
    // Tested before the children, so a view whose own path is asked for wins over a child with an
    // empty path.
    if (samePath(path, full)) {
      res.steps.push_back({&r, res.modules[depth], true});
      return true;
    }
    if (!r.childRoutes().empty() && within(path, full)) {
      res.steps.push_back({&r, res.modules[depth], true});
      if (matchRoutes(r.childRoutes(), full, path, depth, res)) return true;
      res.steps.pop_back();
    }
  }
  return false;
}

bool Router::resolve(const QString& path, Resolution& res) const {
  res.modules.push_back(modules_.front().get());
  return matchRoutes(modules_.front()->routes(), QString(), path, 0, res);
}

bool Router::resolves(const QString& path) const {
  Resolution res;
  return resolve(path, res);
}

bool Router::navigate(const QString& path, const QVariant& arguments) {
  return navigateInternal(path, arguments, 0);
}

bool Router::navigateInternal(const QString& path, const QVariant& arguments, int redirects) {
  Resolution res;
  if (!resolve(path, res)) {
    qCWarning(lcRouter) << "no route for" << path;
    return false;
  }
  // Steps run from the outermost route inwards, so an outer guard refuses before an inner one is
  // asked. Module routes are steps too, and their guards count.
  for (const auto& step : res.steps) {
    for (const auto& guard : step.route->routeGuards()) {
      if (guard->canActivate(path)) continue;
      // The count starts at 0 and grows with each redirect, so after eight redirects a further
      // refusal fails the navigation. A guard that redirects to the path it refuses fails at once.
      if (redirects >= kMaxRedirects || guard->redirectTo() == path) {
        qCWarning(lcRouter) << "guard redirect loop at" << path;
        return false;
      }
      return navigateInternal(guard->redirectTo(), {}, redirects + 1);
    }
  }

  // Reused modules form the head of the chain and new ones the tail: three modules with one
  // created give 2 kept. The root is never created here, so at least one is kept.
  const std::size_t kept = res.modules.size() - res.created.size();

  std::vector<const Resolution::Step*> levels;
  for (const auto& s : res.steps) {
    if (s.isView) levels.push_back(&s);
  }
  auto runningIndex = [&](const ModuleInstance* m) {
    for (std::size_t i = 0; i < kept; ++i) {
      if (res.modules[i] == m) return i;
    }
    return kept;
  };
  // Counts the outer views that can stay. Each needs the same route and module as before, a view
  // that still exists and an outlet to put the next level into. Going from shell and page A to
  // shell and page B gives 1.
  std::size_t same = 0;
  while (same < views_.size() && same < levels.size() && views_[same].route == levels[same]->route &&
         views_[same].module == levels[same]->module && runningIndex(levels[same]->module) < kept &&
         views_[same].view && views_[same].outlet) {
    ++same;
  }
  if (same == levels.size() && same > 0) --same;  // the page itself is always built anew
  views_.resize(same);

  // Modules that the new path leaves, innermost first.
  while (modules_.size() > kept) {
    modules_.back()->stop();
    modules_.pop_back();
  }
  // Outermost first, so that a binding made during start() can already find those of the enclosing
  // modules.
  for (auto& m : res.created) {
    m->start();
    modules_.push_back(std::move(m));
  }

  // Set before the builders run, so a view being built already reads the new path and arguments.
  currentPath_ = path;
  currentArguments_ = arguments;

  RouterOutlet* outlet = same == 0 ? rootOutlet_.data() : views_[same - 1].outlet.data();
  for (std::size_t j = same; j < levels.size(); ++j) {
    if (!outlet) {
      qCWarning(lcRouter) << "no outlet for a child route of" << path;
      break;
    }
    const Route* route = levels[j]->route;
    RouteContext ctx{path, arguments, levels[j]->module};
    QWidget* view = route->builder()(ctx);
    const bool last = j + 1 == levels.size();
    // Only the innermost view may fade; the outer ones appear at once.
    outlet->setView(view, last && route->routeTransition() == Transition::fade);
    RouterOutlet* inner = nullptr;
    if (view) {
      // The built view may itself be the outlet; otherwise one is searched for among all its
      // descendants.
      inner = qobject_cast<RouterOutlet*>(view);
      if (!inner) inner = view->findChild<RouterOutlet*>();
    }
    views_.push_back({route, levels[j]->module, view, inner});
    outlet = inner;
  }
  Q_EMIT routeChanged(path);
  return true;
}

void Router::showDialog(QDialog* dialog) {
  dialogs_.emplace_back(dialog);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    // Entries whose dialog was deleted without finishing are cleared out here as well.
    std::erase_if(dialogs_, [dialog](const QPointer<QDialog>& d) { return !d || d == dialog; });
  });
  dialog->show();
}

bool Router::canPop() const {
  for (const auto& d : dialogs_) {
    if (d && d->isVisible()) return true;
  }
  return false;
}

void Router::pop() {
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) {
    if (*it && (*it)->isVisible()) {
      // reject() emits finished, whose handler erases from dialogs_ and so invalidates the
      // iterator. The copied pointer and the immediate return keep the loop from using it again.
      QPointer<QDialog> d = *it;
      d->reject();
      return;
    }
  }
}

}  // namespace framework
