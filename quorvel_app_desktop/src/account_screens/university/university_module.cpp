/*
 * Lays out the learning section: a frame with a side bar and a router outlet, and a scrolling page
 * for the route below it. The module registers one cubit and the route hands it to the page. The
 * page draws its whole body anew from the cubit's state on every notification, so it keeps no
 * content of its own between states.
 */
#include "account_screens/university/university_module.h"

#include "framework/router_outlet.h"
#include "shared_ui/components/buttons/custom_text_icon_button.h"
#include "shared_ui/components/cards/custom_banner_university.h"
#include "shared_ui/components/cards/custom_university_course_card.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/components/side_bar/custom_side_bar.h"
#include "shared_ui/components/side_bar/side_bar_cubit.h"
#include "shared_ui/constants/sidebar_routes_constants.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

UniversityWrapView::UniversityWrapView(QWidget* parent)
    : QWidget(parent), sideBar_(std::make_shared<SideBarCubit>(SidebarRoutesConstants::kUniversityRoutes())) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new CustomSideBar(sideBar_, true, this));
  row->addWidget(new framework::RouterOutlet(this), 1);
}

UniversityWrapView::~UniversityWrapView() = default;

UniversityPage::UniversityPage(std::shared_ptr<UniversityCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* area = new QScrollArea(this);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(32, 24, 32, 24);
  area->setWidget(content);
  outer->addWidget(area);
  // The listener must be in place before init(), or the state emitted there would not reach
  // rebuild(). The direct rebuild() draws what the cubit already holds, which is the loading state
  // until init() has run once.
  cubit_->listen(this, [this](const UniversityState&) { rebuild(); });
  rebuild();
  cubit_->init();
}

void UniversityPage::rebuild() {
  // deleteLater() keeps the old body alive until control returns to the event loop, so it is taken
  // out of the layout and hidden first; otherwise it could show together with the new one.
  if (body_) {
    column_->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget;
  auto* l = new QVBoxLayout(body_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(16);
  const UniversityState& s = cubit_->state();
  const bool loading = s.status == UniversityStatusEnum::loading;
  l->addWidget(new CustomMessageDivider(
      {.title = QStringLiteral("University"), .subtitle = QStringLiteral("Lorem ipsum dolor sit amet")}));
  // A missing banner is shown as loading even when the status is initial, whereas an empty list
  // gets its own text below.
  if (loading || !s.banner)
    l->addWidget(new CustomAppLoading);
  else
    l->addWidget(new CustomBannerUniversity(*s.banner));
  const int windowHeight = window() ? window()->height() : 760;
  auto section = [&](const QString& heading, const std::vector<UniversityModel>& list, bool recent,
                     double share) {
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(heading);
    QFont f = title->font();
    f.setPointSize(16);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: white;"));
    head->addWidget(title);
    head->addStretch();
    head->addWidget(new CustomTextIconButton(
        {.title = QStringLiteral("See more"), .icon = QStringLiteral("arrowWatch"), .iconSize = 12}));
    l->addLayout(head);
    auto* row = new QWidget;
    // The row height is a share of the window's height at the time of the rebuild: with 1000
    // pixels, 0.318 gives 318 and 0.418 gives 418. The cast drops any fraction.
    row->setFixedHeight(static_cast<int>(windowHeight * share));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    if (loading) {
      rl->addWidget(new CustomAppLoading);
    } else if (list.empty()) {
      auto* none = new QLabel(QStringLiteral("No courses"));
      none->setObjectName(QStringLiteral("noCourses"));
      none->setStyleSheet(QStringLiteral("color: white;"));
      rl->addWidget(none);
    } else {
      for (const auto& m : list) rl->addWidget(new CustomUniversityCourseCard(m, recent));
      rl->addStretch();
    }
    l->addWidget(row);
  };
  section(QStringLiteral("Recently added"), s.recentlyAdded, true, 0.318);
  section(QStringLiteral("Courses"), s.courses, false, 0.418);
  column_->addWidget(body_);
}

void UniversityModule::binds(framework::Bindings& bindings) {
  // As a singleton the cubit is shared by the pages made from these bindings, so its check for
  // existing records also holds when the page is opened again.
  bindings.singleton<UniversityCubit>(
      [](const framework::ModuleInstance&) { return std::make_shared<UniversityCubit>(); });
}

std::vector<framework::Route> UniversityModule::routes() const {
  using framework::Route;
  using framework::RouteContext;
  // The frame is the parent route and the page its child, so the side bar belongs to the frame and
  // not to the page.
  return {Route::view("/", [](const RouteContext&) -> QWidget* { return new UniversityWrapView; })
              .transition(framework::Transition::none)
              .children({Route::view("/main", [](const RouteContext& c) -> QWidget* {
                return new UniversityPage(c.get<UniversityCubit>());
              })})};
}
