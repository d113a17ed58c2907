/*
 * Builds and runs the strip that serves as title bar, main menu and history navigation.
 * CustomAppBar throws away its content and builds it anew whenever something it shows may have
 * changed: the cubit's state, the window's state, the logo's weight or the language. The cubit's
 * type decides the layout: the routes type gets menu entries and account icons, the others just
 * the logo side and the window buttons. Taps go to NavigationController, the cubit or the window
 * itself, while presses that no child accepts reach the bar and drag the window.
 */
#include "shared_ui/components/app_bar/custom_app_bar.h"

#include "i18n/translation_provider.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/pressable_widget.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace {

// The right edge slants from x 55 at the top to x 30 at the bottom, parallel to the left edge of
// forwardPath. Placed at their origins, the shapes keep a 3 px gap at every height: at the top
// back ends at 22 + 55 = 77 and forward starts at 55 + 25 = 80, at the bottom it is 52 and 55.
QPainterPath backPath() {
  QPainterPath p;
  p.moveTo(55, 0);
  p.lineTo(0, 0);
  p.lineTo(0, 34);
  p.lineTo(30, 34);
  p.closeSubpath();
  return p;
}

QPainterPath forwardPath() {
  QPainterPath p;
  p.moveTo(55, 0);
  p.lineTo(25, 0);
  p.lineTo(0, 34);
  p.lineTo(55, 34);
  p.closeSubpath();
  return p;
}

// Within the 110 px box (4 px from its top): back 22 px from the left, forward at the right edge.
const QPointF kBackOrigin(22, 4);
const QPointF kForwardOrigin(110 - 55, 4);

// One entry of the main menu: its label with a bar under it, accent while active.
class MenuEntry : public PressableWidget {
 public:
  // The base is initialised first, so its lambda copies route before the member initialiser moves
  // it away.
  MenuEntry(QString label, QString route, QWidget* parent)
      : PressableWidget([route] { NavigationController::to(route); }, parent),
        label_(std::move(label)),
        route_(std::move(route)) {
    setObjectName(QStringLiteral("menu:") + route_);
    setAccessibleName(label_);
    setFixedSize(130, 48);
  }
  // Asked anew at each paint and not stored, so the accent bar is as current as the last repaint.
  bool active() const { return NavigationController::routeIsSubModule(route_); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (hovered()) p.fillRect(rect(), QColor(255, 255, 255, 26));
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, width(), height() - 8), Qt::AlignCenter, label_);
    // In the 130 by 48 entry the bar starts at x 17 and y 38, just inside the 8 px strip that the
    // label's rectangle leaves free.
    p.fillRect(QRect((width() - 95) / 2, height() - 10, 95, 2),
               active() ? AppColors::accent : QColor(Qt::transparent));
  }

 private:
  QString label_;
  QString route_;
};

// One of the three window buttons, drawn with its own glyph.
class WindowGlyphButton : public PressableWidget {
 public:
  // The order must match the names array in the constructor, which is indexed by kind.
  enum Kind { minimise, maximise, restore, close };
  WindowGlyphButton(Kind kind, std::function<void()> onTap, QWidget* parent)
      : PressableWidget(std::move(onTap), parent), kind_(kind) {
    setFixedSize(50, 50);
    setCursor(Qt::ArrowCursor);
    static const char* names[] = {"windowMinimise", "windowMaximise", "windowRestore", "windowClose"};
    setObjectName(QLatin1String(names[kind]));
  }

 protected:
  // The pressed look is tracked here, but the event must still go on to the base class, which was
  // given the tap callback.
  void mousePressEvent(QMouseEvent* e) override {
    down_ = true;
    update();
    PressableWidget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    down_ = false;
    update();
    PressableWidget::mouseReleaseEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind_ == close) {
      if (down_)
        p.fillRect(rect(), QColor(0x8B, 0, 0));
      else if (hovered())
        p.fillRect(rect(), QColor(0xD3, 0x2F, 0x2F));
    } else {
      if (down_)
        p.fillRect(rect(), QColor(0x40, 0x40, 0x40));
      else if (hovered())
        p.fillRect(rect(), QColor(255, 255, 255, 26));
    }
    p.setPen(QPen(down_ && kind_ != close ? QColor(0xD2, 0xD2, 0xD2) : Qt::white, 1));
    // A 10 px glyph box centred in the 50 px button: (50 - 10) / 2 = 20.
    const QRectF c(20, 20, 10, 10);
    switch (kind_) {
      case minimise:
        p.drawLine(QPointF(c.left(), c.center().y()), QPointF(c.right(), c.center().y()));
        break;
      case maximise:
        p.drawRect(c);
        break;
      // The front window is an 8 px square at the lower left. The polyline draws just the visible
      // part of the one behind it, starting and ending on the front square's edges.
      case restore:
        p.drawRect(c.adjusted(0, 2, -2, 0));
        p.drawPolyline(QPolygonF({QPointF(c.left() + 2, c.top() + 2), QPointF(c.left() + 2, c.top()),
                                  QPointF(c.right(), c.top()), QPointF(c.right(), c.bottom() - 2),
                                  QPointF(c.right() - 2, c.bottom() - 2)}));
        break;
      case close:
        p.drawLine(c.topLeft(), c.bottomRight());
        p.drawLine(c.topRight(), c.bottomLeft());
        break;
    }
  }

 private:
  Kind kind_;
  bool down_ = false;
};

QLabel* logo(QWidget* parent, std::function<void()> onTap) {
  class Logo : public QLabel {
   public:
    Logo(QWidget* p, std::function<void()> tap) : QLabel(p), tap_(std::move(tap)) {
      if (tap_) setCursor(Qt::PointingHandCursor);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
      if (tap_ && e->button() == Qt::LeftButton)
        tap_();
      else
        QLabel::mouseReleaseEvent(e);
    }
    // With a tap set, the press stays accepted and goes no further, so clicking the logo does not
    // start a window move.
    void mousePressEvent(QMouseEvent* e) override {
      if (!tap_) e->ignore();  // lets the bar drag the window
    }
    std::function<void()> tap_;
  };
  auto* l = new Logo(parent, std::move(onTap));
  l->setObjectName(QStringLiteral("appBarLogo"));
  QPixmap pm(IconHelper::assetPath(QStringLiteral("assets/images/logo.png")));
  if (!pm.isNull()) {
    // An image 320 px wide thus takes up 100 logical pixels.
    pm.setDevicePixelRatio(3.2);  // drawn at scale 3.2
    l->setPixmap(pm);
  }
  return l;
}

// The user menu, 8 px left of and 56 px below its button.
void openUserMenu(QWidget* button) {
  const auto& popup = t().components.customPopup;
  QMenu menu(button);
  menu.setObjectName(QStringLiteral("customPopUpMenu"));
  menu.setStyleSheet(QStringLiteral(
      "QMenu { background: #222222; color: white; } QMenu::item { padding: 14px 40px 14px 16px; } "
      "QMenu::item:selected { background: #3E3E3E; } QMenu::separator { height: 1px; background: #3E3E3E; "
      "}"));
  // The route is captured by value as a QString, while menu is captured by reference, which is
  // fine because go is used only while this function fills the menu.
  const auto go = [&menu](const QString& label, const char* route) {
    QObject::connect(menu.addAction(label), &QAction::triggered,
                     [r = QString::fromLatin1(route)] { NavigationController::to(r); });
  };
  go(popup.settings, "/account/settings");
  go(popup.registeredDevices, "/account/registered-devices");
  menu.addSeparator();
  go(popup.evaluators, "/account/evaluators");
  go(popup.analyzedCompanies, "/account/analyzed-companies");
  menu.addSeparator();
  QAction* logout = menu.addAction(QIcon(IconHelper::build(QStringLiteral("logout"), 64, 20)), popup.logout);
  // The hook is looked up when the entry is chosen, and an empty one makes the entry do nothing.
  QObject::connect(logout, &QAction::triggered, [] {
    if (const auto& fn = CustomAppBarCubit::accountHooks().logout) fn();
  });
  // Both rectangles are in global coordinates, as userMenuPosition compares them and QMenu::exec
  // expects a global point. The menu has not been shown yet, so its sizeHint stands in for its
  // size.
  const QRect buttonArea(button->mapToGlobal(QPoint(0, 0)), button->size());
  const QWidget* window = button->window();
  const QRect windowArea(window->mapToGlobal(QPoint(0, 0)), window->size());
  menu.exec(CustomAppBar::userMenuPosition(buttonArea, menu.sizeHint(), windowArea));
}

}  // namespace

CustomNavigationButtons::CustomNavigationButtons(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigationButtons"));
  setFixedSize(110, 48);
  // Without tracking, move events arrive only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
}

void CustomNavigationButtons::setEnabledSides(bool left, bool right) {
  left_ = left;
  right_ = right;
  update();
}

// Moves the point into each shape's own coordinates before testing it. Because the edges slant,
// the same x can hit either side: (65, 10) is in the back shape and (65, 30) in the forward one. A
// point in the gap gives 0.
int CustomNavigationButtons::sideAt(const QPointF& p) const {
  if (backPath().contains(p - kBackOrigin)) return -1;
  if (forwardPath().contains(p - kForwardOrigin)) return 1;
  return 0;
}

void CustomNavigationButtons::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto draw = [&](const QPainterPath& shape, QPointF origin, bool enabled, bool hovered,
                        const QString& icon, QPointF iconAt) {
    const QPainterPath path = shape.translated(origin);
    p.save();
    // Clipping to the shape cuts off the outer half of the 3 px stroke, so the outlines do not
    // spill into the narrow gap between the buttons.
    p.setClipPath(path);
    if (hovered && enabled) p.fillPath(path, QColor(255, 255, 255, 26));
    QColor stroke = AppColors::accent;
    stroke.setAlpha(enabled ? 190 : 90);
    p.setPen(QPen(stroke, 3));
    p.drawPath(path);
    p.restore();
    p.drawPixmap(iconAt, IconHelper::build(icon, 64, 18));
  };
  // The 18 px icons sit 11 px above the bottom of the shapes, at y 9. The forward icon ends 10 px
  // from the right edge.
  draw(backPath(), kBackOrigin, left_, hover_ == -1, left_ ? "graphicLeft" : "graphicLeftDisabled",
       QPointF(31, 4 + 34 - 11 - 18));
  draw(forwardPath(), kForwardOrigin, right_, hover_ == 1, right_ ? "graphicRight" : "graphicRightDisabled",
       QPointF(110 - 10 - 18, 4 + 34 - 11 - 18));
}

void CustomNavigationButtons::mouseMoveEvent(QMouseEvent* e) {
  const int side = sideAt(e->position());
  // Moves within the same shape change nothing, so the cursor and the repaint are left alone.
  if (side != hover_) {
    hover_ = side;
    setCursor(side ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

// No more move events come once the pointer is outside, so the highlight has to be cleared here.
void CustomNavigationButtons::leaveEvent(QEvent*) {
  hover_ = 0;
  update();
}

// What counts is the side under the pointer at release, and a disabled side ignores the click.
void CustomNavigationButtons::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int side = sideAt(e->position());
  if (side == -1 && left_) NavigationController::previous();
  if (side == 1 && right_) NavigationController::next();
}

CustomWindowButton::CustomWindowButton(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("windowButtons"));
  setFixedHeight(50);
  refresh();
}

void CustomWindowButton::refresh() {
  // A widget can have just one layout, so the old one must go before the new one is installed.
  // Deleting a layout leaves its widgets alive, which is why the buttons are removed separately.
  // On the first call there is nothing to remove.
  delete layout();
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->deleteLater();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  QWidget* self = this;
  row->addWidget(new WindowGlyphButton(
      WindowGlyphButton::minimise, [self] { self->window()->showMinimized(); }, this));
  // The glyph is fixed at build time. It stays right because the bar's event filter rebuilds
  // everything, this widget included, when the window's state changes.
  const bool maximised = window()->isMaximized();
  row->addWidget(new WindowGlyphButton(
      maximised ? WindowGlyphButton::restore : WindowGlyphButton::maximise,
      [self] {
        // The state is read again at the click, so the action fits the window even if the glyph is
        // out of date.
        QWidget* w = self->window();
        if (w->isMaximized())
          w->showNormal();
        else
          w->showMaximized();
      },
      this));
  row->addWidget(new WindowGlyphButton(
      WindowGlyphButton::close, [self] { self->window()->close(); }, this));
}

CustomAppBar::CustomAppBar(std::shared_ptr<CustomAppBarCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setObjectName(QStringLiteral("customAppBar"));
  setFixedHeight(56);
  setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);  // 56 reported, 48 drawn
  // The listener is in place before the first build. That build runs without a provider, so its
  // texts come from t() until showEvent finds one.
  cubit_->listen(this, [this](const CustomAppBarState&) { rebuild(); });
  rebuild();
}

CustomAppBar::~CustomAppBar() {
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  // Tap handlers made in rebuild hold copies of the shared pointer, so releasing cubit_ may not
  // destroy the cubit; dispose is therefore called explicitly.
  cubit_->dispose();
}

int CustomAppBar::logoWeight(int windowWidth) { return windowWidth >= 1440 ? 2 : 3; }

// For example, a button at x 1200 in a window 1280 wide at x 0 would put a 240 px menu at 1192;
// the limit is 1280 - 240 = 1040, so it opens there. The outer max is applied last, so a menu
// wider than the window starts at the window's left edge.
QPoint CustomAppBar::userMenuPosition(const QRect& button, QSize menu, const QRect& window) {
  QPoint at = button.topLeft() + QPoint(-8, 56);
  // A menu wider than the room right of its button (the longer texts of some languages) would end
  // past the window's edge.
  at.setX(std::max(window.left(), std::min(at.x(), window.left() + window.width() - menu.width())));
  return at;
}

void CustomAppBar::computeEnabling() {
  // With three entries, index 0 enables only forward, index 1 both sides and index 2 only back.
  // With one entry or none, both stay off whatever the index is.
  const int n = NavigationController::historySize();
  const int p = NavigationController::historyIndex();
  _isEnableLeft = n > 1 && p != 0;
  _isEnableRight = n > 1 && p != n - 1;
}

// Watches the top-level window, not the bar. A state change always rebuilds, to swap the maximise
// and restore glyphs. A resize rebuilds only the routes layout and only when the weight changes,
// as from 1439 to 1440 px, so dragging the window's edge does not rebuild at every step. The event
// is passed on to the base and not consumed here.
bool CustomAppBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange)) {
    const int weight = logoWeight(watchedWindow_->width());
    if (event->type() == QEvent::WindowStateChange ||
        (cubit_->type() == CustomAppBarTypeEnum::routes && weight != lastLogoWeight_)) {
      rebuild();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The provider is searched for on show because the bar may not have been in its final tree when
// constructed. If none is found, the next show tries again; once found, later shows return early,
// so the signal is not connected twice.
void CustomAppBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (provider_) return;
  provider_ = TranslationProvider::find(this);
  if (!provider_) return;
  connect(provider_, &TranslationProvider::translationsChanged, this, [this] { rebuild(); });
  rebuild();
}

void CustomAppBar::rebuild() {
  computeEnabling();
  // The top-level window differs after the bar is moved to another parent, so the filter moves
  // with it.
  if (window() != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  // A rebuild can start inside a click on the old content: the maximise button changes the
  // window's state, which leads back here through eventFilter. Deferred deletion keeps that button
  // alive until its handler returns, and hiding takes the old content out of view and out of the
  // layout at once.
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  content_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  layout()->addWidget(content_);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  const CustomAppBarTypeEnum type = cubit_->type();
  auto* logoSide = new QWidget(content_);
  auto* logoRow = new QHBoxLayout(logoSide);
  logoRow->setContentsMargins(16, 0, 0, 0);
  logoRow->setSpacing(8);
  // Stays empty for types other than routes and auth, which makes the logo part of the drag area.
  std::function<void()> logoTap;
  if (type == CustomAppBarTypeEnum::routes) {
    logoTap = [] { NavigationController::to(QStringLiteral("/home")); };
  } else if (type == CustomAppBarTypeEnum::auth) {
    logoTap = [] {
      // The route is checked at the tap, not at the build. On this page the logo logs out through
      // the account hook and does not navigate itself.
      if (NavigationController::routeIsEqual(QStringLiteral("/auth/complete-data"))) {
        if (const auto& logout = CustomAppBarCubit::accountHooks().logout) logout();
      } else {
        NavigationController::to(QStringLiteral("/auth/login"));
      }
    };
  }
  logoRow->addWidget(logo(logoSide, logoTap));
  if (type != CustomAppBarTypeEnum::empty) {
    auto* nav = new CustomNavigationButtons(logoSide);
    nav->setEnabledSides(_isEnableLeft, _isEnableRight);
    logoRow->addWidget(nav);
  }
  logoRow->addStretch(1);

  // Made before the layouts part ways because both use it; adding it to a row gives it its final
  // parent.
  auto* windowButtons = new CustomWindowButton(content_);
  // Logo side and button side share the width equally, and the build ends here without menu or
  // icons.
  if (type != CustomAppBarTypeEnum::routes) {
    row->addWidget(logoSide, 1);
    auto* right = new QWidget(content_);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->addStretch(1);
    rightRow->addWidget(windowButtons, 0, Qt::AlignTop);
    row->addWidget(right, 1);
    return;
  }

  // Kept so that eventFilter can tell when a resize crosses the limit. Against the 16 of the rest,
  // weight 3 gives the logo side about 202 of 1280 px and weight 2 gives 160 of 1440 px, as far as
  // minimum widths allow.
  lastLogoWeight_ = logoWeight(window()->width());
  row->addWidget(logoSide, lastLogoWeight_);
  auto* rest = new QWidget(content_);
  auto* restRow = new QHBoxLayout(rest);
  restRow->setContentsMargins(0, 0, 0, 0);
  restRow->setSpacing(0);

  auto* menu = new QWidget(rest);
  auto* menuRow = new QHBoxLayout(menu);
  menuRow->setContentsMargins(20, 0, 0, 0);
  menuRow->setSpacing(0);
  // The top items read the provider's texts, so they follow a change of language at once.
  const auto& bar = (provider_ ? provider_->translations() : t()).components.customAppBar;
  menuRow->addWidget(new MenuEntry(bar.home, QStringLiteral("/home"), menu));
  menuRow->addWidget(new MenuEntry(bar.devices, QStringLiteral("/devices/main"), menu));
  menuRow->addWidget(new MenuEntry(bar.analysis, QStringLiteral("/analysis/main"), menu));
  menuRow->addStretch(2);
  restRow->addWidget(menu, 3);

  auto* icons = new QWidget(rest);
  auto* iconRow = new QHBoxLayout(icons);
  iconRow->setContentsMargins(0, 0, 0, 0);
  iconRow->setSpacing(0);
  iconRow->addStretch(1);
  // The handlers capture this copy and not the bar, so they hold the cubit alive themselves.
  auto cubit = cubit_;
  // Chosen at build time; a change of hasNotification shows up through the cubit's listener, which
  // rebuilds.
  const QString bell = cubit_->state().hasNotification ? QStringLiteral("notification")
                                                       : QStringLiteral("notification_circle");
  // With its padding the 20 px icon fills 44 by 48 px, the full height of the painted strip.
  auto* notification = new CustomHoverIconButton(
      {.icon = bell,
       .hoverIcon = bell,
       .onTap = [cubit] { cubit->handleRedirect(QStringLiteral("/account/notifications")); },
       .size = 64,
       .forceSize = 20,
       .iconPadding = QMargins(12, 14, 12, 14)},
      icons);
  notification->setObjectName(QStringLiteral("notificationIcon"));
  iconRow->addWidget(notification);
  auto* help = new CustomHoverIconButton(
      {.icon = QStringLiteral("help"),
       .hoverIcon = QStringLiteral("help"),
       .onTap = [cubit] { cubit->handleRedirect(QStringLiteral("/account/support")); },
       .size = 64,
       .forceSize = 20,
       .iconPadding = QMargins(12, 14, 12, 14)},
      icons);
  help->setObjectName(QStringLiteral("helpIcon"));
  iconRow->addWidget(help);

  // The tap handler needs the button as the menu's anchor, but the button does not exist until its
  // constructor returns. The handler therefore shares a holder that is filled right afterwards,
  // and the QPointer in it turns null if the button is destroyed.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto* user = new CustomHoverIconButton({.icon = QStringLiteral("userSettings"),
                                          .onTap =
                                              [holder] {
                                                if (*holder) openUserMenu(*holder);
                                              },
                                          .size = 64,
                                          .forceSize = 20,
                                          .iconPadding = QMargins(12, 14, 12, 14)},
                                         icons);
  *holder = user;
  user->setObjectName(QStringLiteral("userMenu"));
  iconRow->addWidget(user);
  iconRow->addSpacing(20);
  iconRow->addWidget(windowButtons, 0, Qt::AlignTop);
  restRow->addWidget(icons, 2);
  row->addWidget(rest, 16);
}

// Paints the top 48 px only; the 8 px below match the layout's bottom margin.
void CustomAppBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(0, 0, width(), 48), AppColors::barBackground);
}

// Presses ignored by child widgets arrive here too. The window handle is null until the native
// window exists, hence the check before the platform takes over the move.
void CustomAppBar::mousePressEvent(QMouseEvent* event) {
  // The whole bar moves the window.
  if (event->button() == Qt::LeftButton && window()->windowHandle())
    window()->windowHandle()->startSystemMove();
}

// Acts like a native title bar. The state change that follows reaches eventFilter, which renews
// the window buttons.
void CustomAppBar::mouseDoubleClickEvent(QMouseEvent*) {
  if (window()->isMaximized())
    window()->showNormal();
  else
    window()->showMaximized();
}

// The bar is a Qt child of the page, and it alone keeps the new cubit after construction. With no
// margins, the page's fixed 56 px equal the bar's own height.
CustomAppBarPage::CustomAppBarPage(CustomAppBarTypeEnum type, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  bar_ = new CustomAppBar(std::make_shared<CustomAppBarCubit>(type), this);
  layout->addWidget(bar_);
  setFixedHeight(56);
}
