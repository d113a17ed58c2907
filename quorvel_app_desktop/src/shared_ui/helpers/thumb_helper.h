#pragma once

#include <QString>

// The still image of a video link of the public video service; any other link is used as it is.
class ThumbHelper {
 public:
  struct Settings {
    // The service's site address; a watch link is this + "watch?v=" + the 11-character identifier.
    QString siteAddress = QStringLiteral("https://www.youtube.com/");
    // The preview-image address, ending in "/vi/".
    QString previewAddress = QStringLiteral("https://img.youtube.com/vi/");
  };

  static const Settings& settings();
  static void setSettings(Settings settings);

  static QString getPreviewThumbnailMinResolution(const QString& link);
  static QString getPreviewThumbnailMaxResolution(const QString& link);

 private:
  static QString preview(const QString& link, const QString& ending);
};
