#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

// Icons are image assets named by a short name: "assets/icons/" + name + "_" + size + ".png".
class IconHelper {
 public:
  struct Options {
    int size = 64;                 // the asset's size, part of its file name
    std::optional<int> forceSize;  // drawn this wide and high; else `size`
    std::optional<QColor> color;   // tints the icon
  };

  // A missing asset gives a transparent pixmap of the drawn size.
  static QPixmap build(const QString& name, Options options);
  static QPixmap build(const QString& name, int size = 64, std::optional<int> forceSize = std::nullopt,
                       std::optional<QColor> color = std::nullopt) {
    return build(name, Options{size, forceSize, color});
  }

  // The asset's path, looked up beside the executable first and then in the working folder.
  static QString iconAssetPath(const QString& name, int size = 64);
  static QString assetPath(const QString& relative);
};
