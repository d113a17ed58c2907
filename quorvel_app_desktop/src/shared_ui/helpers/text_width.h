#pragma once

#include <QFontMetrics>
#include <QString>
#include <QWidget>

#include <algorithm>

// The advance of the widest of `text`'s words (split at spaces), 0 without any: the least width at
// which the text wraps only between its words.
inline int widestWordWidth(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    widest = std::max(widest, fm.horizontalAdvance(word));
  return widest;
}

// The least width from `lo` up to `hi` at which `widget` (a wrapping text, whose height only grows as
// its width shrinks) is at most `maxHeight` high; `hi` when no narrower one is.
inline int leastWidthWithin(const QWidget& widget, int lo, int hi, int maxHeight) {
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (widget.heightForWidth(mid) <= maxHeight)
      hi = mid;
    else
      lo = mid + 1;
  }
  return hi;
}
