/*
 * Finds icon files and turns them into square pixmaps, scaled and optionally tinted, keeping each
 * result in Qt's global pixmap cache so the file is read and painted again only after a cache
 * miss.
 */
#include "shared/helpers/icon_pixmap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>

QString assetPath(const QString& relative) {
  const QString besideExe = QDir(QCoreApplication::applicationDirPath()).filePath(relative);
  if (QFileInfo::exists(besideExe)) return besideExe;
  return relative;
}

QString iconAssetPath(const QString& name, int size) {
  return assetPath(QStringLiteral("assets/icons/%1_%2.png").arg(name).arg(size));
}

QPixmap iconPixmap(const QString& name, int size, std::optional<int> forceSize, std::optional<QColor> color) {
  const int shown = forceSize.value_or(size);
  // Both sizes belong in the key: size picks the file, shown the output, so 64 drawn at 20 and 64
  // drawn at 18 stay separate.
  const QString key = QStringLiteral("icon:%1:%2:%3:%4").arg(name).arg(size).arg(shown).arg(color ? color->rgba() : 0u);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;

  QPixmap source(iconAssetPath(name, size));
  QPixmap out(shown, shown);
  out.fill(Qt::transparent);
  if (!source.isNull()) {
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(0, 0, shown, shown), source);
    if (color) {
      // SourceIn keeps the icon's alpha and replaces its colours.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(out.rect(), *color);
    }
  }
  QPixmapCache::insert(key, out);
  return out;
}
