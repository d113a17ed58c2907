#pragma once

#include "shared_ui/components/buttons/pressable_widget.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

// A bare text that reacts to presses.
class CustomSimpleTextButton : public PressableWidget {
  Q_OBJECT
 public:
  struct Options {
    QString text;
    std::function<void()> onTap;
    QFont font;
    QColor textColor = Qt::white;
    QMargins padding{8, 4, 8, 4};
    Qt::Alignment alignment = Qt::AlignCenter;
  };
  explicit CustomSimpleTextButton(Options options, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  const QString& text() const { return o_.text; }
  // A new text in place, so a press in progress is not lost.
  void setText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Options o_;
};
