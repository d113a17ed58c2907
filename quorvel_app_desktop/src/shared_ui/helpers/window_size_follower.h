#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QWidget;

// Runs `apply` with the window's size when the widget is shown and whenever its window is resized,
// for components whose measures are shares of the window.
class WindowSizeFollower : public QObject {
  Q_OBJECT
 public:
  WindowSizeFollower(QWidget* widget, std::function<void(const QSize&)> apply);

  // Runs `apply` now with the current window's size.
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* widget_;
  QPointer<QWidget> window_;
  std::function<void(const QSize&)> apply_;
};
