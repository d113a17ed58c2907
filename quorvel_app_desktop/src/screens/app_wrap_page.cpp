/*
 * Lays out the frame of a page: the application bar on top, a row of notification and progress
 * hosts, and the router outlet filling the rest. The two progress hosts come from factories kept
 * for the whole process, so setTaskOverlays() has to run before a frame is built for that frame to
 * have them.
 */
#include "screens/app_wrap_page.h"

#include "framework/router_outlet.h"
#include "shared_ui/components/app_bar/custom_app_bar.h"
#include "shared_ui/components/overlays/custom_app_alert_modal.h"
#include "shared_ui/components/overlays/custom_app_snack_bar_modal.h"

#include <QVBoxLayout>

namespace {
// A function-local static is made on first use, so start-up order between source files does not
// matter. It is empty until set.
AppWrapView::OverlayFactory& downloadOverlay() {
  static AppWrapView::OverlayFactory f;
  return f;
}
AppWrapView::OverlayFactory& firmwareOverlay() {
  static AppWrapView::OverlayFactory f;
  return f;
}
}  // namespace

void AppWrapView::setTaskOverlays(OverlayFactory download, OverlayFactory firmware) {
  downloadOverlay() = std::move(download);
  firmwareOverlay() = std::move(firmware);
}

AppWrapView::AppWrapView(CustomAppBarTypeEnum type, AppWrapCubit& cubit, QWidget* parent)
    : QWidget(parent), type_(type) {
  setObjectName(QStringLiteral("appWrapView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new CustomAppBarPage(type, this));

  // The hosts take no room; their entries live in the window's overlay layer.
  auto* hosts = new QWidget(this);
  hosts->setFixedHeight(0);
  auto* hostRow = new QHBoxLayout(hosts);
  hostRow->setContentsMargins(0, 0, 0, 0);
  hostRow->addWidget(new CustomAppSnackBarModal(cubit, hosts));
  hostRow->addWidget(new CustomAppAlertModal(cubit, hosts));
  // An empty factory leaves its host out of the row.
  if (downloadOverlay()) hostRow->addWidget(downloadOverlay()(cubit, hosts));
  if (firmwareOverlay()) hostRow->addWidget(firmwareOverlay()(cubit, hosts));
  column->addWidget(hosts);

  outlet_ = new framework::RouterOutlet(this);
  column->addWidget(outlet_, 1);
}

AppWrapPage::AppWrapPage(CustomAppBarTypeEnum type, QWidget* parent)
    : AppWrapView(type, AppWrapCubit::instance(), parent) {}
