/*
 * Supplies placeholder pages and a module made from two lists of paths. Each path becomes a view
 * route that shows the path as text; bare paths stand at the top level, framed ones become
 * children of a guarded "/" route.
 */
#include "screens/pending_page.h"

#include "framework/router_outlet.h"

#include <QLabel>
#include <QVBoxLayout>

PendingPage::PendingPage(const QString& path, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pendingPage:") + path);
  auto* l = new QVBoxLayout(this);
  auto* label = new QLabel(this);
  // Keeps a path with markup characters from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setText(path);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: #828282; font-size: 16px;"));
  l->addWidget(label, 1);
}

PendingModule::PendingModule(QStringList bare, QStringList framed, framework::ViewBuilder frame,
                             std::vector<std::shared_ptr<framework::RouteGuard>> frameGuards)
    : bare_(std::move(bare)),
      framed_(std::move(framed)),
      frame_(std::move(frame)),
      guards_(std::move(frameGuards)) {}

// The widget is returned without a parent, so the caller has to take ownership.
QWidget* PendingModule::bareFrame(const framework::RouteContext&) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new framework::RouterOutlet(w));
  return w;
}

std::vector<framework::Route> PendingModule::routes() const {
  using framework::Route;
  const auto page = [](const QString& p) {
    return Route::view(p, [](const framework::RouteContext& c) { return new PendingPage(c.path); });
  };
  std::vector<Route> out;
  for (const QString& p : bare_) out.push_back(page(p));
  // With bare {"/a"} and framed {"/b"} the result is "/a", then "/" with the child "/b". With
  // nothing framed there is no "/" route, and the frame and its guards are not used.
  if (!framed_.isEmpty()) {
    std::vector<Route> children;
    for (const QString& p : framed_) children.push_back(page(p));
    out.push_back(Route::view("/", frame_ ? frame_ : framework::ViewBuilder(&PendingModule::bareFrame))
                      .transition(framework::Transition::none)
                      .guards(guards_)
                      .children(std::move(children)));
  }
  return out;
}
