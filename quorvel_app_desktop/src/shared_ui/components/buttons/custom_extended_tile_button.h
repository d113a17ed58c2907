/*
 * Declares a row that keeps its texts, icon and callback in one options struct and leaves hover
 * and press handling to its base class.
 */
#pragma once

#include "shared_ui/components/buttons/pressable_widget.h"

#include <QColor>
#include <QFont>
#include <QString>

// A full-width row that leads to a sub-page.
class CustomExtendedTileButton : public PressableWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString subtitle;
    QFont subtitleFont;
    QColor subtitleColor = QColor(0x82, 0x82, 0x82);
    QString icon = QStringLiteral("arrowRight");
    int iconSize = 32;
    // Left empty, the row is inert: no hand cursor, tint or press.
    std::function<void()> onTap;
  };
  explicit CustomExtendedTileButton(Options options, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {400, 65}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Options o_;
};
