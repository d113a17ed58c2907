#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class NetworkImageCache;

// An image loaded by address through the image cache and painted into the whole widget with rounded
// corners: cropped to fill it (cover) or stretched to it. Until the image is there, and when it cannot
// be loaded, a plain dark box stands in its place.
class NetworkImage : public QWidget {
  Q_OBJECT
 public:
  enum class Fit { cover, fill };
  struct Options {
    QString address;
    Fit fit = Fit::cover;
    qreal radius = 4;
    NetworkImageCache* cache = nullptr;  // NetworkImageCache::instance() when none
  };
  explicit NetworkImage(Options options, QWidget* parent = nullptr);

  const QString& address() const { return o_.address; }
  bool isLoaded() const { return !image_.isNull(); }
  bool hasFailed() const { return failed_; }
  const QPixmap& image() const { return image_; }

  static const QColor& placeholderColor();

 signals:
  void loaded();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Options o_;
  QPixmap image_;
  bool failed_ = false;
};
