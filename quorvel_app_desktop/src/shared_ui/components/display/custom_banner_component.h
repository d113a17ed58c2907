#pragma once

#include <QString>
#include <QWidget>

class NetworkImage;
class NetworkImageCache;
class WindowSizeFollower;

// An image from an address stretched over a box as wide and as high as the window, corners of
// radius 4, with a margin of 2 % of the window's width at the left and at the right.
class CustomBannerComponent : public QWidget {
  Q_OBJECT
 public:
  explicit CustomBannerComponent(const QString& imageAddress, NetworkImageCache* cache = nullptr,
                                 QWidget* parent = nullptr);
  NetworkImage* image() const { return image_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize windowSize() const;
  void place();

  NetworkImage* image_;
  WindowSizeFollower* follower_;
};
