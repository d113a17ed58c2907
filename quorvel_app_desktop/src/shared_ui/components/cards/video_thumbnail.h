#pragma once

#include "shared_ui/components/display/network_image.h"

#include <functional>

// The still image of a video under a click layer: a dark tint on hover and press, the icon
// "playCircle" in the centre while the pointer is over it (when asked for), and the tap callback.
class VideoThumbnail : public NetworkImage {
  Q_OBJECT
 public:
  struct Options {
    QString address;       // the image address (already turned into a preview address)
    int playIconSize = 0;  // 0: no hover icon and no hover tracking
    qreal radius = 4;
    std::function<void()> onTap;  // none: the click does nothing
    NetworkImageCache* cache = nullptr;
  };
  explicit VideoThumbnail(Options options, QWidget* parent = nullptr);

  // True while the pointer is over the thumbnail (stays false without a hover icon).
  bool onHover() const { return onHover_; }
  bool isPressed() const { return pressed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int playIconSize_;
  qreal radius_;
  std::function<void()> onTap_;
  bool pointerInside_ = false;
  bool onHover_ = false;
  bool pressed_ = false;
};
