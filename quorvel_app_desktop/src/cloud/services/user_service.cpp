#include "cloud/services/user_service.h"

#include "navigation/controllers/notification_controller.h"
#include "platform/helpers/app_helper.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <utility>

namespace {
std::unique_ptr<UserService> g_instance;
}  // namespace

UserService::UserService(UserRepository& repository, ListSources sources, quorvel::Scheduler* scheduler)
    : repository_(repository),
      sources_(std::move(sources)),
      userStream_(quorvel::Broadcast<UserModel>::Delivery::Queued, scheduler) {
  UserSubscriptionsService::Hooks hooks;
  hooks.user = [this]() -> UserModel& { return _user; };
  hooks.publish = [this] { _updateUser(); };
  hooks.getIdByEmail = [this](QString email) { return getIdByEmail(std::move(email)); };
  hooks.devicesLoaded = [this] {
    if (devicesLoaded_) devicesLoaded_();
  };
  subscriptions_ = std::make_unique<UserSubscriptionsService>(std::move(hooks));
}

UserService::~UserService() { dispose(); }

UserService& UserService::instance() {
  if (!g_instance) throw zorp::StateError("The user service is not set up");
  return *g_instance;
}

bool UserService::hasInstance() { return g_instance != nullptr; }

void UserService::setInstance(std::unique_ptr<UserService> service) { g_instance = std::move(service); }

void UserService::init() { instance().initOnce(); }

void UserService::initOnce() {
  if (initialised_) return;
  initialised_ = true;
  _init();
}

void UserService::_init() {
  _initListeners();
  if (sources_.initNotifications) sources_.initNotifications();
  if (sources_.loadActivities) sources_.loadActivities();
  if (sources_.loadReports) sources_.loadReports();
  if (sources_.loadSubscriptions) {
    sources_.loadSubscriptions();
  } else {
    auto loading = getSubscriptions();
    Q_UNUSED(loading);
  }
  // The account's look-up by e-mail, for records written before there was one and for an address
  // confirmed since (its failure is logged).
  auto publishing = repository_.publishLookUp();
  Q_UNUSED(publishing);
}

void UserService::_initListeners() {
  if (sources_.subscribeNotifications) {
    _notificationsSubscription =
        sources_.subscribeNotifications([this](const std::vector<NotificationModel>& list) {
          _user.notifications = list;
          _updateUser();
        });
  }
  if (sources_.subscribeActivities) {
    _activitiesSubscription =
        sources_.subscribeActivities([this](const std::vector<RecentActivityModel>& list) {
          _user.activities = list;
          _updateUser();
        });
  }
  if (sources_.subscribeReports) {
    _reportsSubscription = sources_.subscribeReports([this](const std::vector<ReportModel>& list) {
      _user.reports = list;
      _updateUser();
    });
  }
}

void UserService::_updateUser() { userStream_.add(_user); }

QCoro::Task<ResponseWith<UserModel>> UserService::get() {
  auto read = co_await repository_.get();
  // The record follows the address the sign-in proves (its failure is logged; the next sign-in tries again).
  if (read.first.isSuccess()) co_await repository_.followSignInAddress(read.second);
  co_return read;
}

QCoro::Task<ResponseStatusModel> UserService::updateUser(UserModel user) {
  const ResponseStatusModel result = co_await repository_.createOrUpdate(user);
  if (result.isSuccess()) _user = user;
  co_return result;
}

QCoro::Task<ResponseStatusModel> UserService::createUser(UserModel user) {
  const ResponseStatusModel result = co_await repository_.createRecord(user);
  if (result.isSuccess()) _user = user;
  co_return result;
}

QCoro::Task<ResponseStatusModel> UserService::completeData(UserModel user) {
  // The held record's e-mail, not what the form's copy carries: the form never shows it.
  user.email = _user.email;
  const ResponseStatusModel result = co_await repository_.completeData(user);
  if (result.isSuccess()) {
    _user.id = user.id;
    _user.email = user.email;
    _user.name = user.name;
    _user.phone = user.phone;
    _user.register_ = user.register_;
  }
  co_return result;
}

QCoro::Task<ResponseStatusModel> UserService::updateName(QString name) {
  return repository_.updateName(name);
}

QCoro::Task<ResponseStatusModel> UserService::updatePassword(QString currentPassword, QString newPassword) {
  return repository_.updatePassword(currentPassword, newPassword);
}

QCoro::Task<ResponseStatusModel> UserService::updateCompany() {
  return repository_.updateCompany(_user.company);
}

QCoro::Task<ResponseStatusModel> UserService::deleteAccount(DeleteAccountModel model, bool showResult) {
  const ResponseStatusModel result = co_await repository_.deleteUser(model);
  if (showResult) NotificationController::snackBar({.response = result});
  co_return result;
}

QCoro::Task<ResponseWith<QString>> UserService::getIdByEmail(QString email) {
  auto [status, id] = co_await repository_.getIdByEmail(email);
  if (status.isFailed()) {
    AppHelper::displayAlertError(QStringLiteral("Falha ao recuperar informações do email inserido."));
  } else if (id.isEmpty()) {
    status.status = ResponseStatusEnum::failed;
    AppHelper::displayAlertError(QStringLiteral("Não foi possível encontrar usuário com email fornecido."));
  }
  co_return ResponseWith<QString>{status, id};
}

QCoro::Task<ResponseStatusModel> UserService::getSubscriptions() {
  return subscriptions_->getSubscriptions();
}

QCoro::Task<ResponseStatusModel> UserService::addAuthorization(AuthorizationModel entry) {
  return subscriptions_->addAuthorization(std::move(entry));
}

QCoro::Task<ResponseStatusModel> UserService::removeAuthorization(AuthorizationModel entry) {
  return subscriptions_->removeAuthorization(std::move(entry));
}

quorvel::Subscription UserService::addSignOutSave(SignOutSave save) {
  std::erase_if(signOutSaves_, [](const SignOutSaveEntry& e) { return !e.state->active; });
  auto state = std::make_shared<quorvel::Subscription::State>();
  signOutSaves_.push_back({state, std::move(save)});
  return quorvel::Subscription(std::move(state));
}

struct UserService::TrackedWrite {
  QString what;
  bool finished = false;
  bool saved = false;
  std::function<void()> onFinish;

  void finish(bool ok) {
    finished = true;
    saved = ok;
    if (auto done = std::exchange(onFinish, {})) done();
  }
};

namespace {

// A sign-out waiting for its writes: resumed once, when the last one ends or at the limit, whichever comes
// first, never from inside the write that ended.
struct SignOutWait {
  quorvel::Scheduler& scheduler;
  int pending = 0;
  std::coroutine_handle<> waiter;
  quorvel::TimerHandle limit;

  void resume() {
    limit.cancel();
    if (auto handle = std::exchange(waiter, {})) handle.resume();
  }
};

struct SignOutWaitAwaitable {
  std::shared_ptr<SignOutWait> wait;
  std::int64_t limitMs;
  bool await_ready() const noexcept { return wait->pending == 0; }
  void await_suspend(std::coroutine_handle<> handle) {
    wait->waiter = handle;
    wait->limit = wait->scheduler.singleShot(limitMs, [w = wait] { w->resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<ResponseStatusModel> UserService::track(QString what, QCoro::Task<ResponseStatusModel> write) {
  // A failed one stays: a sign-out may have started it a moment ago and must name it.
  std::erase_if(writes_, [](const std::shared_ptr<TrackedWrite>& w) { return w->finished && w->saved; });
  auto entry = std::make_shared<TrackedWrite>();
  entry->what = std::move(what);
  writes_.push_back(entry);
  // Nothing of this service is touched after the write: the service may be gone by then.
  try {
    ResponseStatusModel result = co_await std::move(write);
    entry->finish(result.isSuccess());
    co_return result;
  } catch (...) {
    entry->finish(false);
    throw;
  }
}

QCoro::Task<QStringList> UserService::saveBeforeSignOut(std::int64_t limitMs, quorvel::Scheduler& scheduler) {
  // Writes that ended before this sign-out are not its business (a failed one was started again by its save).
  std::erase_if(writes_, [](const std::shared_ptr<TrackedWrite>& w) { return w->finished; });
  // A copy: a save may end a registration (its holder going) while another one runs.
  const std::vector<SignOutSaveEntry> saves = signOutSaves_;
  for (const SignOutSaveEntry& entry : saves) {
    if (!entry.state->active) continue;
    try {
      entry.save();
    } catch (...) {
      ZorpException::handle(std::current_exception());  // the sign-out goes on
    }
  }
  // What the session still had to send is this sign-out's alone from here on; nothing of this service is
  // touched after the wait.
  const std::vector<std::shared_ptr<TrackedWrite>> writes = std::exchange(writes_, {});
  auto wait = std::make_shared<SignOutWait>(SignOutWait{.scheduler = scheduler});
  for (const auto& write : writes) {
    if (write->finished) continue;
    ++wait->pending;
    write->onFinish = [w = std::weak_ptr<SignOutWait>(wait)] {
      auto held = w.lock();
      if (!held || --held->pending != 0) return;
      // In a later turn of the event loop: the write that ended is still on the stack.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [w] {
            if (auto again = w.lock()) again->resume();
          },
          Qt::QueuedConnection);
    };
  }
  SignOutWaitAwaitable waitingForWrites{wait, limitMs};
  co_await waitingForWrites;
  QStringList unsaved;
  for (const auto& write : writes) {
    write->onFinish = {};
    if ((!write->finished || !write->saved) && !unsaved.contains(write->what)) unsaved << write->what;
  }
  co_return unsaved;
}

void UserService::clearUser() {
  _user = UserModel{};
  _notificationsSubscription.cancel();
  _activitiesSubscription.cancel();
  _reportsSubscription.cancel();
  initialised_ = false;
  if (sources_.clearLists) sources_.clearLists();
}

void UserService::dispose() {
  if (!initialised_) return;
  _notificationsSubscription.cancel();
  _activitiesSubscription.cancel();
  _reportsSubscription.cancel();
}
