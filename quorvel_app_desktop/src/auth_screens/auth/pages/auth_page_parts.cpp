/*
 * Builds the styled widgets that the pages put together: bar, texts, buttons and the card with its
 * placing. Each function returns a new widget owned by the given parent, so callers keep plain
 * pointers and delete nothing. The page decides when the bar is shown.
 */
#include "auth_screens/auth/pages/auth_page_parts.h"

#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>

namespace auth_parts {

QProgressBar* progressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, which moves without a known
  // end.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(3);
  bar->setStyleSheet(QStringLiteral("QProgressBar { background: transparent; border: none; }"
                                    "QProgressBar::chunk { background: %1; }")
                         .arg(AppColors::accent.name()));
  bar->setObjectName(QStringLiteral("progressBar"));
  // Keeps its place in the layout while hidden, so the page does not jump.
  QSizePolicy policy = bar->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  bar->setSizePolicy(policy);
  // Starts hidden; the page shows it when its state says loading.
  bar->hide();
  return bar;
}

QLabel* heading(const QString& text, QWidget* parent, int pointSize) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPointSize(pointSize);
  f.setBold(true);
  label->setFont(f);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: white;"));
  return label;
}

QLabel* bodyText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(AppColors::textGrey.name()));
  return label;
}

QWidget* button(const QString& title, std::function<void()> onTap, QWidget* parent, bool secondary,
                const QString& icon, int width) {
  CustomButton::Options o;
  o.title = title;
  if (!icon.isEmpty()) o.icon = icon;
  o.onTap = std::move(onTap);
  // A width of 0 or less means the default of 160.
  o.width = width > 0 ? width : 160;
  o.font.setPointSize(11);
  o.height = 42;
  if (secondary) {
    o.backgroundColor = AppColors::panel;
    o.borderColor = AppColors::hoverTile;
  }
  auto* b = new CustomButton(o, parent);
  // The object name is the translated title, so a lookup by name depends on the interface
  // language.
  b->setObjectName(title);
  return b;
}

QWidget* card(QWidget* parent, int width) {
  auto* w = new QWidget(parent);
  w->setObjectName(QStringLiteral("authCard"));
  w->setAttribute(Qt::WA_StyledBackground, true);
  // The #authCard selector must match the object name above; it also keeps the background off the
  // child widgets.
  w->setStyleSheet(QStringLiteral("#authCard { background: %1; border-radius: 8px; }")
                       .arg(AppColors::barBackground.name()));
  w->setFixedWidth(width);
  return w;
}

// Call this last: whatever is added to outer afterwards lands below the stretch that takes the
// free height.
void addCentred(QVBoxLayout* outer, QWidget* card) {
  auto* centre = new QHBoxLayout;
  centre->addStretch(1);
  centre->addWidget(card);
  centre->addStretch(1);
  outer->addLayout(centre);
  outer->addStretch(1);
}

}  // namespace auth_parts
