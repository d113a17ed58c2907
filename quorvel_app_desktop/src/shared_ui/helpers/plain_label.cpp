/*
 * Makes labels and tool tips that show their text literally.
 */
#include "shared_ui/helpers/plain_label.h"

#include <QLabel>
#include <QTextDocument>

QLabel* plainLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent, int weight,
                   bool italic) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(italic);
  l->setFont(f);
  // HexArgb keeps the colour's alpha: half-transparent black becomes #80000000.
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
  return l;
}

QString plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // Rich text would otherwise collapse line breaks and runs of spaces; pre-wrap keeps them.
  return QStringLiteral("<span style=\"white-space: pre-wrap\">%1</span>").arg(text.toHtmlEscaped());
}
