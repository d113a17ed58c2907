#pragma once

#include <QFrame>
#include <QScrollArea>

// A frameless scroll area that lets the page's background show through it and through its viewport.
inline QScrollArea* transparentScrollArea(QWidget* parent = nullptr, bool horizontalBar = true) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  if (!horizontalBar) scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  return scroll;
}
