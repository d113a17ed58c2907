#include "cloud/services/user_service.h"

#include "navigation/controllers/notification_controller.h"
#include "platform/helpers/app_helper.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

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
  // The account's look-up by e-mail, for records written before there was one (its failure is logged).
  auto publishing = repository_.publishLookUp(_user.email.value_or(QString()));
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

QCoro::Task<ResponseWith<UserModel>> UserService::get() { return repository_.get(); }

QCoro::Task<ResponseStatusModel> UserService::updateUser(UserModel user) {
  const ResponseStatusModel result = co_await repository_.createOrUpdate(user);
  if (result.isSuccess()) _user = user;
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

QCoro::Task<void> UserService::saveBeforeSignOut() {
  // A copy: a save may end a registration (its holder going) while another one runs.
  const std::vector<SignOutSaveEntry> saves = signOutSaves_;
  for (const SignOutSaveEntry& entry : saves) {
    if (!entry.state->active) continue;
    try {
      co_await entry.save();
    } catch (...) {
      ZorpException::handle(std::current_exception());  // the sign-out goes on
    }
  }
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
