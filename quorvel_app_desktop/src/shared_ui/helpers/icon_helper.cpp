/*
 * Turns an icon name into a square pixmap: looks in Qt's pixmap cache, else loads the asset,
 * scales it, tints it if asked and caches the result.
 */
#include "shared_ui/helpers/icon_helper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmapCache>

// Falls back to the relative path without checking that it exists.
QString IconHelper::assetPath(const QString& relative) {
  const QString besideExe = QDir(QCoreApplication::applicationDirPath()).filePath(relative);
  if (QFileInfo::exists(besideExe)) return besideExe;
  return relative;
}

QString IconHelper::iconAssetPath(const QString& name, int size) {
  return assetPath(QStringLiteral("assets/icons/%1_%2.png").arg(name).arg(size));
}

QPixmap IconHelper::build(const QString& name, Options options) {
  // The asset size picks the file and this one the drawn size: size 64 with forceSize 20 loads the
  // _64 file and draws it 20 by 20. Both go into the key.
  const int shown = options.forceSize.value_or(options.size);
  const QString key = QStringLiteral("icon:%1:%2:%3:%4")
                          .arg(name)
                          .arg(options.size)
                          .arg(shown)
                          .arg(options.color ? options.color->rgba() : 0u);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;

  const QString path = iconAssetPath(name, options.size);
  QPixmap source(path);
  QPixmap out(shown, shown);
  out.fill(Qt::transparent);
  if (source.isNull()) {
    // Said once: the empty result is cached below.
    qWarning("IconHelper: no icon asset %s", qPrintable(path));
  } else {
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(0, 0, shown, shown), source);
    if (options.color) {
      // SourceIn keeps the alpha already drawn and replaces the colour, so the fill takes the
      // icon's shape.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(out.rect(), *options.color);
    }
  }
  QPixmapCache::insert(key, out);
  return out;
}
