/*
 * Keeps the full text apart from the text QLabel shows and shortens the latter to the room at
 * hand. Resizes, font or style changes and a new text lead to refit, which measures again from
 * full_. The width hints come from full_ too, so an elided label still asks for its whole width
 * and grows back when it gets room.
 */
#include "shared_ui/components/display/elided_label.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cmath>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
  QLabel::setText(full_);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  QLabel::setText(full_);
  updateGeometry();
  refit();
}

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  const int extra = m.left() + m.right() + 2 * margin();
  // The fractional width, rounded up: elision measures it unrounded, so a rounded-down width elides.
  const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
  return {text + extra, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  // Room for a letter and the ellipsis.
  const QMargins m = contentsMargins();
  const int extra = m.left() + m.right() + 2 * margin();
  // For a one-letter text the letter with an ellipsis is wider than the text itself, hence the cap
  // by the full width below.
  const int least = fontMetrics().horizontalAdvance(full_.left(1) + QChar(0x2026)) + extra;
  return {std::min(least, sizeHint().width()), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refit();
}

void ElidedLabel::refit() {
  const QMargins m = contentsMargins();
  const int room = width() - m.left() - m.right() - 2 * margin();
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, room));
  // Setting an unchanged text again would only cause a needless relayout during resizes.
  if (shown != text()) QLabel::setText(shown);
  setToolTip(shown != full_ ? full_ : QString());
}
