#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// A filled box with a text and an optional icon.
class CustomButton : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    std::optional<QString> icon;
    bool iconAtEnd = false;
    int width = 120;
    int height = 40;
    QColor backgroundColor = QColor(0xEB, 0x6E, 0x2A);
    QColor borderColor = Qt::transparent;
    std::function<void()> onTap;
    QFont font;
    QColor textColor = Qt::white;
    int iconSize = 20;
    int borderRadius = 4;
    QMargins textPadding;
  };
  explicit CustomButton(Options options, QWidget* parent = nullptr);

  // The pieces in drawing order: "icon" and "text".
  QStringList pieces() const;
  // The title as drawn: cut with an ellipsis where the box is too narrow for it (whole in the tooltip).
  QString shownTitle() const;
  // The least width at which the options' title is drawn whole.
  static int widthHolding(const Options& options);

  QSize sizeHint() const override { return {o_.width, o_.height}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Options o_;
  bool hover_ = false;
};
