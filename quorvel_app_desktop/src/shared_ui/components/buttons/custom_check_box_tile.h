#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

// A check box with its title. It keeps no value: it shows what the caller passes in.
class CustomCheckBoxTile : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool value = false;
    QString title;
    QFont titleFont;
    QColor titleColor = Qt::white;
    std::function<void(bool)> onChanged;
    bool isEnable = true;
    QColor hoverColor = Qt::transparent;
    int leadingSpace = 0;
    int borderRadius = 4;
  };
  explicit CustomCheckBoxTile(Options options, QWidget* parent = nullptr);

  void setValue(bool value);
  void setEnable(bool enable);
  // A title drawn otherwise from now on (a step that dims it with the box).
  void setTitleStyle(const QFont& font, const QColor& color);
  const QFont& titleFont() const { return o_.titleFont; }
  const QColor& titleColor() const { return o_.titleColor; }
  bool isEnable() const { return o_.isEnable; }
  bool value() const { return o_.value; }

  QSize sizeHint() const override;
  // Narrower than its title: the title wraps onto more lines (never cut) and the tile grows.
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  const QString& title() const { return o_.title; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Options o_;
  bool hover_ = false;
};
