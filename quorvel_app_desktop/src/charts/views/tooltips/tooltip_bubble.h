#pragma once

#include <QWidget>

// The dark rounded box every chart tooltip shows its content in.
namespace tooltip_bubble {
QWidget* wrap(QWidget* content);
// The round grey "!" badge that triggers the dosimeter and dose tooltips.
QWidget* badge();
}  // namespace tooltip_bubble
