/*
 * Lays out the frame around an instrument's pages: the side bar at the left, fed by the Kavel
 * route table, and the router outlet beside it, without margins or gaps.
 */
#include "device_screens/kavel/kavel_wrap_view.h"

#include "device_screens/constants/kavel_sidebar_routes_constants.h"
#include "framework/router_outlet.h"
#include "shared_ui/components/side_bar/custom_side_bar.h"
#include "shared_ui/components/side_bar/side_bar_cubit.h"

#include <QHBoxLayout>

KavelWrapView::KavelWrapView(QWidget* parent)
    : QWidget(parent),
      sideBar_(
          std::make_shared<SideBarCubit>(SideBarCubit::Table(&KavelSidebarRoutesConstants::kKavelRoutes))) {
  setObjectName(QStringLiteral("kavelWrapView"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new CustomSideBar(sideBar_, true, this));
  outlet_ = new framework::RouterOutlet(this);
  // The stretch of 1 gives the outlet the width the side bar leaves over.
  row->addWidget(outlet_, 1);
}

KavelWrapView::~KavelWrapView() = default;
