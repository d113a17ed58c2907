#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A transparent label of plain text (texts from the cloud must never be read as markup) in the
// given pixel size, colour and weight.
QLabel* plainLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent,
                   int weight = QFont::Normal, bool italic = false);

// The text as a widget tool tip that is shown literally: Qt reads a tool tip that looks like markup
// as rich text, so such a text is escaped inside a rich-text frame.
QString plainToolTip(const QString& text);
