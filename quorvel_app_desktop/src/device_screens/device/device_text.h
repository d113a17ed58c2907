#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A transparent label of plain text (instrument names and log messages are never read as markup).
QLabel* deviceLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent,
                    int weight = QFont::Normal);
