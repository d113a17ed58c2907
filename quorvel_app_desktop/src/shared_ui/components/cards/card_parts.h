#pragma once

#include <QSize>
#include <QString>

class QWidget;

// Pieces the course card and the learning banner share.
namespace card_parts {
// The family badge: "Fendra" in white on the accent at the given opacity.
QWidget* familyChip(QSize size, double opacity, double radius, QWidget* parent);
// An icon by name drawn at `iconSize`, 4 px, then the text in 14 px light grey.
QWidget* iconText(const QString& icon, int iconSize, const QString& text, const QString& objectName,
                  QWidget* parent);
}  // namespace card_parts
