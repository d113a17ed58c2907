/*
 * Builds the start page once, with no state to follow: the logo in the middle and the version line
 * at the bottom.
 */
#include "auth_screens/app_status/pages/app_status_loading_page.h"

#include "i18n/translations.h"
#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

AppStatusLoadingView::AppStatusLoadingView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AppStatusLoadingView"));
  // A QWidget subclass needs this attribute to paint a background from its style sheet. The
  // selector below goes by object name, so the child labels do not take the background over.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(
      QStringLiteral("#AppStatusLoadingView { background: %1; }").arg(AppColors::background.name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 30);
  auto* logo = new QLabel(this);
  logo->setObjectName(QStringLiteral("logo"));
  const QPixmap pixmap(assetPath(QStringLiteral("assets/images/logo.png")));
  if (!pixmap.isNull()) {
    // The height follows the width: an image of 480 by 120 becomes 240 by 60.
    logo->setPixmap(pixmap.scaledToWidth(240, Qt::SmoothTransformation));
  } else {
    // Without the image asset the program's name stands in.
    logo->setText(QStringLiteral("QUORVEL"));
    logo->setStyleSheet(
        QStringLiteral("color: white; font-size: 40px; font-weight: bold; letter-spacing: 6px;"));
  }
  logo->setAlignment(Qt::AlignCenter);
  auto* version = new QLabel(t().views.appStatus.version({.version = QStringLiteral("1.4.3")}), this);
  version->setObjectName(QStringLiteral("version"));
  version->setAlignment(Qt::AlignCenter);
  version->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(AppColors::textGrey.name()));
  // Equal stretches above and below the logo centre it in the space left over by the version line.
  layout->addStretch(1);
  layout->addWidget(logo, 0, Qt::AlignCenter);
  layout->addStretch(1);
  layout->addWidget(version, 0, Qt::AlignHCenter | Qt::AlignBottom);
}
