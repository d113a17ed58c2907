/*
 * Decides what the status pages show. handleNotice takes the first case that holds: a start
 * problem, then an update, maintenance or offline notice, then an unreachable cloud; with none of
 * them the services route on. It runs once during construction and again at each completed event.
 */
#include "auth_screens/app_status/app_status_cubit.h"

#include "platform/helpers/app_helper.h"

void AppStatusServices::openUri(const QString& uri) { AppHelper::openUri(uri); }

AppStatusCubit::AppStatusCubit(std::shared_ptr<AppStatusServices> services)
    : framework::Cubit<AppStatusState>(AppStatusState{}),
      _services(services ? std::move(services) : std::make_shared<AppStatusServices>()) {
  _init();
}

AppStatusCubit::~AppStatusCubit() { dispose(); }

void AppStatusCubit::_init() {
  _startListener();
  handleNotice();
}

void AppStatusCubit::_startListener() {
  _userDataStatusSubscription = _services->subscribeDataCompleted([this] { handleNotice(); });
}

void AppStatusCubit::handleNotice() {
  if (auto problem = _services->startProblem()) {
    emitState(state().copyWith(std::move(*problem)));
    return;
  }
  const bool blocked =
      _services->hasRequiredUpdate() || _services->hasCloudMaintenance() || _services->isOffline();
  if (!blocked) {
    if (auto unreachable = _services->cloudUnreachable()) {
      emitState(state().copyWith(std::move(*unreachable)));
      return;
    }
    _services->handleRedirect();
    return;
  }
  emitState(state().copyWith(_services->appNotice()));
}

// The listener captures this, so it must be cancelled before the cubit goes. The destructor, close
// and the module's disposer all come here.
void AppStatusCubit::dispose() { _userDataStatusSubscription.cancel(); }

void AppStatusCubit::close() {
  dispose();
  framework::Cubit<AppStatusState>::close();
}
