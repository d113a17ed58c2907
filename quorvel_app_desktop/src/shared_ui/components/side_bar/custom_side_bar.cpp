/*
 * Builds a navigation bar from the cubit's item list: headings, links that go to their url through
 * NavigationController, and groups that open and close. A change of status sets the width and
 * replaces the toggle button, and each notification from the cubit rebuilds the whole tile list.
 * Which groups are open is kept by title in expanded_, outside the widgets, so that it survives
 * these rebuilds. A language change reloads the items first and then rebuilds the tiles.
 */
#include "shared_ui/components/side_bar/custom_side_bar.h"

#include "i18n/translation_provider.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/pressable_widget.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/styles/app_colors.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A text tile: selection marker, icon, title. A title too long for one line takes a second one (the
// tile's 45 px hold two); only what would need a third is cut, whole in the tooltip.
class TextTile : public PressableWidget {
 public:
  // The url is captured from the argument because m_ is not yet constructed when the base class
  // receives its callback.
  TextTile(const SideBarTileModel& m, bool subTile, QWidget* parent)
      : PressableWidget([url = m.url] { NavigationController::to(url); }, parent), m_(m), sub_(subTile) {
    setObjectName(QStringLiteral("sideTile:") + m.title.value_or(QString()));
    setFixedHeight(45);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("sideTileTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lets presses and hovering over the title reach the tile itself.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(sub_ ? 14 : 16);
    f.setWeight(QFont::Light);
    title_->setFont(f);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, sub_ ? AppColors::grey : AppColors::white);
    title_->setPalette(palette);
  }
  // Asked anew at each paint, so a text tile follows the route at its next repaint without being
  // rebuilt.
  bool selected() const { return NavigationController::routeIsEqual(m_.url); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    PressableWidget::resizeEvent(event);
    const int x = textLeft();
    // For a 240 px wide main tile with an icon the text starts at 4 + 16 + 24 + 24 = 68, which
    // leaves 240 - 68 - 8 = 164 px. A tile narrower than its margins gets 0, not a negative width.
    const int room = std::max(0, width() - x - 8);
    const QString full = m_.title.value_or(QString());
    const QFontMetrics fm(title_->font());
    QString shown = full;
    // The full title goes back in before measuring; otherwise a title shortened at a small width
    // would stay short when the tile grows.
    title_->setText(full);
    if (title_->heightForWidth(room) > height()) {
      // Two lines at most: the rest of the second one ends in an ellipsis.
      const int firstBreak = [&] {
        int cut = static_cast<int>(full.size());
        // Steps back from space to space until the first part fits. With room for "alpha beta",
        // the title "alpha beta gamma" starts at 16, is too wide, and breaks at the space at 10.
        // When no space is left the search gives -1, which is raised to 0 and means that the first
        // word alone is too wide.
        while (cut > 0 && fm.horizontalAdvance(full.left(cut)) > room)
          cut = static_cast<int>(full.lastIndexOf(QLatin1Char(' '), cut - 1));
        return std::max(cut, 0);
      }();
      const QString first =
          firstBreak > 0 ? full.left(firstBreak) : fm.elidedText(full, Qt::ElideRight, room);
      const QString rest = full.mid(first.size()).trimmed();
      shown = rest.isEmpty() ? first : first + QLatin1Char('\n') + fm.elidedText(rest, Qt::ElideRight, room);
      title_->setText(shown);
    }
    title_->setToolTip(shown != full ? full : QString());
    title_->setGeometry(x, 0, room, height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Hover takes precedence over the selected background, but the accent stripe is drawn in both
    // cases, so the current page stays marked under the pointer.
    if (hovered())
      p.fillRect(rect(), AppColors::hoverTile);
    else if (selected())
      p.fillRect(rect(), AppColors::panelDark);
    if (selected()) p.fillRect(QRect(0, 0, 4, height()), AppColors::accent);
    // Has to match textLeft(), which places the title; if only one of them changes, icon and title
    // drift apart or overlap.
    int x = 4 + 16;
    const int iconSize = sub_ ? 20 : 24;
    if (!m_.icon.isEmpty()) {
      // Centred by whole pixels: a 24 px icon in the 45 px tile starts at (45 - 24) / 2 = 10.
      p.drawPixmap(x, (height() - iconSize) / 2, IconHelper::build(m_.icon, 64, iconSize));
      x += iconSize;
    } else {
      x += 20;
    }
  }

 private:
  // Marker, space, the icon (or its empty place), space.
  int textLeft() const { return 4 + 16 + (m_.icon.isEmpty() ? 20 : (sub_ ? 20 : 24)) + 24; }

  SideBarTileModel m_;
  bool sub_;
  QLabel* title_ = nullptr;
};

QWidget* iconTile(const SideBarTileModel& m, QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(QStringLiteral("sideIcon:") + m.title.value_or(QString()));
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(8, 8, 8, 8);
  // Fixed when the tile is built, unlike in TextTile, so the mark moves only with a rebuild of the
  // list.
  const bool selected = NavigationController::routeIsEqual(m.url);
  if (selected) {
    holder->setAttribute(Qt::WA_StyledBackground);
    holder->setStyleSheet(QStringLiteral("background: #222222;"));
  }
  // The icon stands without text, so the title fills in when the model has no tooltip of its own.
  l->addWidget(new CustomHoverIconButton({.icon = m.icon,
                                          .tooltip = m.tooltip ? m.tooltip : m.title,
                                          .onTap = [url = m.url] { NavigationController::to(url); },
                                          .size = 64,
                                          .forceSize = 24,
                                          .iconPadding = QMargins(4, 4, 4, 4)},
                                         holder),
               0, Qt::AlignCenter);
  return holder;
}

QLabel* headingLabel(const SideBarTileModel& m, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("sideHeading:") + m.title.value_or(QString()));
  label->setTextFormat(Qt::PlainText);
  label->setText(m.title.value_or(QString()));
  QFont f = label->font();
  f.setPixelSize(12);
  f.setWeight(QFont::DemiBold);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: #828282;"));
  label->setContentsMargins(20, 0, 0, 0);
  return label;
}

}  // namespace

CustomSideBar::CustomSideBar(std::shared_ptr<SideBarCubit> cubit, bool showToggleButton, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)), showToggleButton_(showToggleButton) {
  setObjectName(QStringLiteral("customSideBar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  layout->addWidget(scroll_, 1);
  cubit_->init();
  // Read after init() and before listening, so that later notifications are compared with the
  // status the bar was first built for.
  shownStatus_ = cubit_->state().status;
  cubit_->listen(this, [this](const SideBarState& s) {
    if (s.status != shownStatus_) {
      shownStatus_ = s.status;
      applyStatus();
    }
    rebuildTiles();
  });
  applyStatus();
  rebuildTiles();
}

// Pairs with init() in the constructor: the bar ends the cubit's work even if someone else still
// holds the shared pointer.
CustomSideBar::~CustomSideBar() { cubit_->dispose(); }

void CustomSideBar::applyStatus() {
  const bool opened = shownStatus_ == SideBarCubitStatusEnum::drawerOpened;
  // Without a toggle button the bar keeps the opened width whatever the status says, and
  // rebuildTiles follows the same rule.
  setFixedWidth(showToggleButton_ ? (opened ? kOpenedWidth : kClosedWidth) : kOpenedWidth);
  // Deferred, because the status change can come from a press on this very button, whose handler
  // is then still running.
  if (toggle_) toggle_->deleteLater();
  toggle_ = nullptr;
  if (!showToggleButton_) return;
  auto cubit = cubit_;
  auto* button = new CustomHoverIconButton(
      {.icon = opened ? QStringLiteral("arrowCloseMenu") : QStringLiteral("arrowOpenMenu"),
       .onTap = [cubit] { cubit->changeSidebarState(); },
       .size = 64,
       .forceSize = 32,
       .iconPadding = QMargins(4, 4, 4, 4)},
      this);
  button->setObjectName(QStringLiteral("sideBarToggle"));
  auto* row = new QWidget(this);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, opened ? 16 : 0, 16);
  l->addStretch(1);
  l->addWidget(button);
  static_cast<QVBoxLayout*>(layout())->addWidget(row);
  toggle_ = row;
}

void CustomSideBar::rebuildTiles() {
  const bool opened = !showToggleButton_ || shownStatus_ == SideBarCubitStatusEnum::drawerOpened;
  auto* list = new QWidget;
  auto* l = new QVBoxLayout(list);
  l->setContentsMargins(0, 30, 0, 0);
  l->setSpacing(0);
  bool firstHeading = true;
  for (const SideBarTileModel& m : cubit_->sidebarListItems) {
    if (m.isTitleOnly) {
      // The gap goes above each heading except the first, which already has the 30 px top margin.
      if (!firstHeading) l->addSpacing(24);
      firstHeading = false;
      l->addWidget(headingLabel(m, list));
      l->addSpacing(24);
    } else if (!m.tiles.empty()) {
      if (!opened) {
        // A closed bar has no room for a group's head, so its children appear directly as icons,
        // whether or not the group is expanded.
        for (const auto& child : m.tiles) l->addWidget(iconTile(child, list));
        continue;
      }
      // Groups are told apart by title alone, so two with the same title, or with none, would open
      // and close together.
      const QString key = m.title.value_or(QString());
      const bool isExpanded = std::find(expanded_.begin(), expanded_.end(), key) != expanded_.end();
      auto* head = new TextTile(SideBarTileModel{.title = m.title, .icon = m.icon}, false, list);
      // The head only opens and closes its group.
      head->setObjectName(QStringLiteral("sideGroup:") + key);
      auto* toggle = new PressableWidget(
          [this, key] {
            auto it = std::find(expanded_.begin(), expanded_.end(), key);
            if (it == expanded_.end())
              expanded_.push_back(key);
            else
              expanded_.erase(it);
            // Not inside the press handler of a widget that the rebuild replaces.
            QMetaObject::invokeMethod(
                this, [this] { rebuildTiles(); }, Qt::QueuedConnection);
          },
          list);
      auto* tl = new QVBoxLayout(toggle);
      tl->setContentsMargins(0, 0, 0, 0);
      // The head is a TextTile with a navigation callback of its own; passing the mouse through
      // leaves the press to the toggle around it.
      head->setAttribute(Qt::WA_TransparentForMouseEvents);
      tl->addWidget(head);
      l->addWidget(toggle);
      if (isExpanded) {
        auto* group = new QWidget(list);
        group->setAttribute(Qt::WA_StyledBackground);
        group->setStyleSheet(QStringLiteral("background: rgba(255,255,255,8);"));
        auto* gl = new QVBoxLayout(group);
        gl->setContentsMargins(0, 0, 0, 0);
        gl->setSpacing(0);
        for (const auto& child : m.tiles) gl->addWidget(new TextTile(child, true, group));
        l->addWidget(group);
      }
    } else {
      l->addWidget(opened ? static_cast<QWidget*>(new TextTile(m, false, list)) : iconTile(m, list));
    }
  }
  l->addStretch(1);
  // Taken out before setWidget(), which would delete the old list at once. A tile of that list may
  // still be handling the press that led to this rebuild.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(list);
}

void CustomSideBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The provider is looked for at each show until one is found. After that the flag prevents a
  // second connection, which would reload and rebuild twice per language change.
  if (followsLanguage_) return;
  auto* provider = TranslationProvider::find(this);
  if (!provider) return;
  followsLanguage_ = true;
  connect(provider, &TranslationProvider::translationsChanged, this, [this] {
    cubit_->reloadItems();
    rebuildTiles();
  });
}

void CustomSideBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x1A, 0x1A, 0x1A));
  p.fillRect(QRect(width() - 2, 0, 2, height()), QColor(0, 0, 0, 90));  // the panel's shadow
}
