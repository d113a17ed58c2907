#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

#include <optional>

// The path of an icon asset: "assets/icons/" + name + "_" + size + ".png", looked up beside the
// executable first and then in the working folder.
QString iconAssetPath(const QString& name, int size = 64);
QString assetPath(const QString& relative);

// The icon drawn forceSize (else size) wide and high, tinted when a colour is given. A missing
// asset gives an empty pixmap of that size.
QPixmap iconPixmap(const QString& name, int size = 64, std::optional<int> forceSize = std::nullopt,
                   std::optional<QColor> color = std::nullopt);
