#pragma once

#include "domain/models/university_model.h"

#include <QWidget>

class CustomButton;
class NetworkImageCache;
class TextBlock;
class VideoThumbnail;
class WindowSizeFollower;

// The banner at the top of the learning page: badge, title, duration and a "Watch" button on the
// left, the video's still image on the right. Its measures are shares of the window; clicks do nothing.
class CustomBannerUniversity : public QWidget {
  Q_OBJECT
 public:
  explicit CustomBannerUniversity(UniversityModel banner, NetworkImageCache* cache = nullptr,
                                  QWidget* parent = nullptr);

  // "5 min", from finishVideo - startVideo.
  static QString durationText(const UniversityModel& banner);

  VideoThumbnail* thumbnail() const { return thumbnail_; }
  CustomButton* watchButton() const { return watch_; }
  TextBlock* titleBlock() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyWindowSize(const QSize& window);

  UniversityModel banner_;
  VideoThumbnail* thumbnail_ = nullptr;
  CustomButton* watch_ = nullptr;
  TextBlock* title_ = nullptr;
  WindowSizeFollower* follower_ = nullptr;
};
