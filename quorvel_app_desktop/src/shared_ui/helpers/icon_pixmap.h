#pragma once

// Older spelling of IconHelper, kept for the pages that still call it.
#include "shared_ui/helpers/icon_helper.h"

inline QString iconAssetPath(const QString& name, int size = 64) {
  return IconHelper::iconAssetPath(name, size);
}
inline QString assetPath(const QString& relative) { return IconHelper::assetPath(relative); }
inline QPixmap iconPixmap(const QString& name, int size = 64, std::optional<int> forceSize = std::nullopt,
                          std::optional<QColor> color = std::nullopt) {
  return IconHelper::build(name, size, forceSize, color);
}
