/*
 * Sizes a banner by its window rather than by its own layout space: place() runs on the widget's
 * own resizes and when the WindowSizeFollower calls back, and sets both the widget's height and
 * the image's geometry.
 */
#include "shared_ui/components/display/custom_banner_component.h"

#include "shared_ui/components/display/network_image.h"
#include "shared_ui/helpers/window_size_follower.h"

CustomBannerComponent::CustomBannerComponent(const QString& imageAddress, NetworkImageCache* cache,
                                             QWidget* parent)
    : QWidget(parent),
      image_(new NetworkImage(
          {.address = imageAddress, .fit = NetworkImage::Fit::fill, .radius = 4, .cache = cache}, this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  follower_ = new WindowSizeFollower(this, [this](const QSize&) { place(); });
}

QSize CustomBannerComponent::windowSize() const {
  const QWidget* w = window();
  // When the banner is itself the top-level window, its own size is used.
  return w && w != this ? w->size() : size();
}

QSize CustomBannerComponent::sizeHint() const { return windowSize(); }

void CustomBannerComponent::resizeEvent(QResizeEvent*) { place(); }

void CustomBannerComponent::place() {
  const QSize win = windowSize();
  // A window 1000 wide gives margins of 20 and an image 960 wide.
  const int margin = win.width() * 2 / 100;
  setFixedHeight(win.height());
  image_->setGeometry(margin, 0, std::max(0, win.width() - 2 * margin), win.height());
}
