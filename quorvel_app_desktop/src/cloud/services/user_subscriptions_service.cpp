#include "cloud/services/user_subscriptions_service.h"

#include "domain/models/device_model.h"
#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/helpers/app_helper.h"

#include "cloud_terms/email_address.h"

#include <algorithm>
#include <iterator>

UserSubscriptionsService::UserSubscriptionsService(Hooks hooks,
                                                   std::unique_ptr<UserSubscriptionsRepository> repository)
    : hooks_(std::move(hooks)), repository_(std::move(repository)) {}

AuthorizationModel UserSubscriptionsService::ownEntry() {
  return {.email = hooks_.user().email.value_or(QString()), .id = repository_->access().uid()};
}

void UserSubscriptionsService::_setSubscriptions(UserSubscriptionModel record) {
  hooks_.user().subscription = std::move(record);
}

QCoro::Task<ResponseStatusModel> UserSubscriptionsService::getSubscriptions() {
  auto [status, record] = co_await repository_->get();
  if (status.isFailed()) co_return status;
  // Own instruments first, then those of each giving account in list order; one account's failure
  // leaves out only its instruments.
  const std::vector<AuthorizationModel> givers = record.authorizations;
  for (const AuthorizationModel& giver : givers) {
    auto [deviceStatus, devices] = co_await repository_->getDevicesAuthorizations(giver.id);
    (void)deviceStatus;
    record.devices.insert(record.devices.end(), devices.begin(), devices.end());
  }
  _setSubscriptions(std::move(record));
  if (hooks_.devicesLoaded) hooks_.devicesLoaded();
  co_return status;
}

QCoro::Task<ResponseStatusModel> UserSubscriptionsService::addAuthorization(AuthorizationModel entry) {
  // What sign-up refuses: an address with a character that shows as nothing looks like another one, and
  // the account that holds it would receive the grant.
  if (quorvel::cloud_terms::email_address::hasInvisible(entry.email)) {
    AppHelper::displayAlertError(t().validator.validatorHelper.email);
    co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  }
  {
    const UserModel& user = hooks_.user();
    const auto& given = user.subscription.authorizationsGiven;
    const bool already = std::any_of(given.begin(), given.end(),
                                     [&](const AuthorizationModel& a) { return a.email == entry.email; });
    if (already || (user.email && *user.email == entry.email)) {
      AppHelper::displayAlertError(t().warnings.displayAlert.userService.userWithAccess);
      co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
    }
  }
  auto [lookup, otherUid] = co_await hooks_.getIdByEmail(entry.email);
  if (lookup.isFailed()) co_return lookup;
  entry.id = otherUid;

  const AuthorizationModel self = ownEntry();
  const ResponseStatusModel status =
      co_await repository_->addAuthorization(self, entry.id, UserSubscriptionsRepository::kAuthorizations);
  if (status.isSuccess()) {
    hooks_.user().subscription.authorizationsGiven.push_back(entry);
    if (hooks_.publish) hooks_.publish();
    // This account's own list follows; the grant already works without it.
    co_await repository_->addAuthorization(entry, self.id, UserSubscriptionsRepository::kAuthorizationsGiven);
    AppHelper::displayAlertSuccess(t().warnings.displayAlert.userService.authorizationGranted);
  } else {
    AppHelper::displayAlertError(t().warnings.displayAlert.userService.authorizationFailed);
  }
  co_return status;
}

QCoro::Task<ResponseStatusModel> UserSubscriptionsService::removeAuthorization(AuthorizationModel entry) {
  const AuthorizationModel self = ownEntry();
  // Every element that names this account in the other one's list goes, whichever of its addresses it
  // names (another program of the account may have carried the grant to a new address meanwhile).
  auto [ownStatus, own] = co_await repository_->ownElements(self.email);
  ResponseStatusModel status = ownStatus;
  if (status.isSuccess()) {
    status = co_await repository_->removeAuthorizations(own, entry.id,
                                                        UserSubscriptionsRepository::kAuthorizations);
  }
  if (status.isSuccess()) {
    // This account's own list, every entry of that account (by id; by e-mail for an entry without one).
    const auto sameAccount = [&](const AuthorizationModel& a) {
      return entry.id.isEmpty() ? a.email == entry.email : a.id == entry.id || a.email == entry.email;
    };
    auto& given = hooks_.user().subscription.authorizationsGiven;
    std::vector<AuthorizationModel> dropped{entry};
    std::copy_if(given.begin(), given.end(), std::back_inserter(dropped), sameAccount);
    std::erase_if(given, sameAccount);
    if (hooks_.publish) hooks_.publish();
    co_await repository_->removeAuthorizations(dropped, self.id,
                                               UserSubscriptionsRepository::kAuthorizationsGiven);
    AppHelper::displayAlertSuccess(t().warnings.displayAlert.userService.authorizationRemoved);
  } else {
    NotificationController::snackBar({.response = status});
  }
  co_return status;
}
