#pragma once

#include <QWidget>

#include <functional>

// Hover tracking and a press callback shared by the painted buttons. Without a callback the widget
// is inert and shows no hover tint.
class PressableWidget : public QWidget {
  Q_OBJECT
 public:
  explicit PressableWidget(std::function<void()> onTap, QWidget* parent = nullptr);
  bool hovered() const { return hover_ && isActive(); }
  virtual bool isActive() const { return static_cast<bool>(onTap_); }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  virtual void pressed();

  std::function<void()> onTap_;

 private:
  bool hover_ = false;
  bool down_ = false;
};
