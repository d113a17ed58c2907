/*
 * Declares an icon button set up through one options struct; only the icon can be replaced
 * afterwards, through setIcon().
 */
#pragma once

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// An icon that changes on hover and carries a tooltip.
class CustomHoverIconButton : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString icon;
    // Without it the plain icon stays on hover.
    std::optional<QString> hoverIcon;
    std::optional<QString> tooltip;
    std::function<void()> onTap;
    int size = 64;                 // asset variant
    // Without it the icon is drawn at the asset variant's size.
    std::optional<int> forceSize;  // drawn size
    // Lies outside the tint and border but still takes clicks.
    QMargins padding;              // round the button
    // Lies between the border and the icon.
    QMargins iconPadding;          // round the icon
    std::optional<QColor> iconColor;
    QColor borderColor = Qt::transparent;
    int borderRadius = 0;
  };

  explicit CustomHoverIconButton(Options options, QWidget* parent = nullptr);

  void setIcon(const QString& icon);
  bool onHover() const { return onHover_; }
  QString shownIcon() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Options o_;
  bool onHover_ = false;
  // Set by a left press and cleared by the next release.
  bool pressed_ = false;
};
