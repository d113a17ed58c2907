/*
 * Declares an outlined button with an icon and a title, set up once through its options.
 */
#pragma once

#include "shared_ui/components/buttons/pressable_widget.h"

#include <QColor>
#include <QFont>
#include <QString>

// An icon and a text in an outlined box.
class CustomTextIconButton : public PressableWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString icon;
    std::function<void()> onTap;
    QFont font;
    QColor textColor = Qt::white;
    QColor borderColor = QColor(0xF6, 0x8B, 0x51);
    // The drawn size, which also counts in sizeHint().
    int iconSize = 20;
    QColor backgroundColor = Qt::transparent;
    // Only the hue matters: painting sets the alpha to 10 %.
    QColor hoverColor = Qt::white;
  };
  explicit CustomTextIconButton(Options options, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const QString& icon() const { return o_.icon; }
  const QColor& textColor() const { return o_.textColor; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Options o_;
};
