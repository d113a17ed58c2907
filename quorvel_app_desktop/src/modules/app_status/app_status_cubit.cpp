/*
 * Checks for blocking conditions at construction and on each completed data event, then either
 * redirects or emits the notice.
 */
#include "modules/app_status/app_status_cubit.h"

AppStatusCubit::AppStatusCubit(AppStatusServices services)
    : framework::Cubit<AppStatusState>(AppStatusState{}), _services(std::move(services)) {
  _init();
}

AppStatusCubit::~AppStatusCubit() { dispose(); }

void AppStatusCubit::_init() {
  _startListener();
  handleNotice();
}

void AppStatusCubit::_startListener() {
  if (!_services.subscribeDataCompleted) return;
  _userDataStatusSubscription = _services.subscribeDataCompleted([this] { handleNotice(); });
}

void AppStatusCubit::handleNotice() {
  // An unset function counts as false, so a condition that nobody supplies never blocks.
  auto flag = [](const std::function<bool()>& f) { return f && f(); };
  const bool blocked =
      flag(_services.hasRequiredUpdate) || flag(_services.hasCloudMaintenance) || flag(_services.isOffline);
  if (!blocked) {
    if (_services.handleRedirect) _services.handleRedirect();
    return;
  }
  emitState(state().copyWith(_services.appNotice ? _services.appNotice() : AppNoticeModel{}));
}

// Runs from close() and the destructor; the listener captures this and must not outlive the
// object.
void AppStatusCubit::dispose() { _userDataStatusSubscription.cancel(); }

void AppStatusCubit::close() {
  dispose();
  framework::Cubit<AppStatusState>::close();
}
