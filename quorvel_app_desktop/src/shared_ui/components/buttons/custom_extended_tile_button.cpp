/*
 * Paints a 65 px high row with the title at the left, the icon at the right and the subtitle
 * ending just before the icon.
 */
#include "shared_ui/components/buttons/custom_extended_tile_button.h"

#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/styles/app_colors.h"

#include <QPainter>

// The base is initialised first and gets a copy of onTap, so the move into o_ comes after it.
CustomExtendedTileButton::CustomExtendedTileButton(Options options, QWidget* parent)
    : PressableWidget(options.onTap, parent), o_(std::move(options)) {
  setFixedHeight(65);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CustomExtendedTileButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::panel);
  if (hovered()) p.fillRect(rect(), QColor(255, 255, 255, 26));
  QFont title = font();
  title.setPixelSize(18);
  title.setWeight(QFont::Light);
  p.setFont(title);
  p.setPen(AppColors::lightGrey);
  p.drawText(rect().adjusted(20, 0, -20, 0), Qt::AlignVCenter | Qt::AlignLeft, o_.title);
  const int iconX = width() - 20 - o_.iconSize;
  p.drawPixmap(iconX, (height() - o_.iconSize) / 2, IconHelper::build(o_.icon, 64, o_.iconSize));
  p.setFont(o_.subtitleFont);
  p.setPen(o_.subtitleColor);
  // At a width of 400 the 32 px icon starts at 348 and the subtitle ends at 340, 8 px before it.
  p.drawText(QRect(20, 0, iconX - 28, height()), Qt::AlignVCenter | Qt::AlignRight, o_.subtitle);
}
