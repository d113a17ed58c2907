#pragma once

#include "domain/models/university_model.h"

#include <QWidget>

class NetworkImageCache;
class TextBlock;
class VideoThumbnail;
class WindowSizeFollower;

// One course of the learning page: compact (recently added) or large (courses). Its width is a share
// of the window's height; a click does nothing.
class CustomUniversityCourseCard : public QWidget {
  Q_OBJECT
 public:
  CustomUniversityCourseCard(UniversityModel course, bool isRecentlyAdded, NetworkImageCache* cache = nullptr,
                             QWidget* parent = nullptr);

  // "5 min" (compact) or "5 horas" (large), from startVideo - finishVideo.
  static QString durationText(const UniversityModel& course, bool isRecentlyAdded);
  // "16 vídeos".
  static QString videoCountText(const UniversityModel& course);

  VideoThumbnail* thumbnail() const { return thumbnail_; }
  TextBlock* titleBlock() const { return title_; }
  bool isRecentlyAdded() const { return recent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  UniversityModel course_;
  bool recent_;
  VideoThumbnail* thumbnail_ = nullptr;
  TextBlock* title_ = nullptr;
  WindowSizeFollower* follower_ = nullptr;
};
