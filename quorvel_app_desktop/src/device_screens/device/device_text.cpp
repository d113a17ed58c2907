/*
 * Builds the text labels used on the instrument's pages; the parent owns each one.
 */
#include "device_screens/device/device_text.h"

#include <QLabel>

QLabel* deviceLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent, int weight) {
  auto* label = new QLabel(parent);
  // Set before the text, so markup is not detected in it first.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(f);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}
