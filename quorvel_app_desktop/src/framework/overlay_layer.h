#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace framework {

// Where an entry goes, given the window's size and the entry's preferred size.
using OverlayPlacement = std::function<QRect(const QSize& window, const QSize& hint)>;

// One entry of a window's overlay layer: floats above all content of the window, is placed again
// when the window or its content changes size, and goes when deleted.
class OverlayEntry : public QWidget {
  Q_OBJECT
 public:
  // Inserts content on top of the overlay layer of host's window.
  OverlayEntry(QWidget* host, QWidget* content, OverlayPlacement place);

  void reposition();
  QWidget* content() const { return content_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  QWidget* content_;
  OverlayPlacement place_;
};

}  // namespace framework
