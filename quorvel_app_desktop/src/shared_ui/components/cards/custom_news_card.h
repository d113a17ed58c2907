#pragma once

#include "domain/models/news_model.h"

#include <QWidget>

#include <functional>

class NetworkImageCache;
class TextBlock;
class VideoThumbnail;

// One news item of the home page: its video thumbnail, text and sub-text, then a divider. The whole
// card runs onTap when clicked.
class CustomNewsCard : public QWidget {
  Q_OBJECT
 public:
  CustomNewsCard(NewsModel news, std::function<void()> onTap, NetworkImageCache* cache = nullptr,
                 QWidget* parent = nullptr);

  // None when the item has no image.
  VideoThumbnail* thumbnail() const { return thumbnail_; }
  TextBlock* textBlock() const { return text_; }
  // None when the item has no sub-text.
  TextBlock* subtextBlock() const { return subtext_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  NewsModel news_;
  std::function<void()> onTap_;
  VideoThumbnail* thumbnail_ = nullptr;
  TextBlock* text_ = nullptr;
  TextBlock* subtext_ = nullptr;
};
