#pragma once

#include "cloud/repositories/user_subscriptions_repository.h"
#include "domain/models/authorization_model.h"
#include "domain/models/user_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// The sharing operations of the user service: loading the account's sharing record with the instruments of
// every account that gave it access, and giving or withdrawing access by e-mail. The user service owns one
// and forwards getSubscriptions, addAuthorization and removeAuthorization to it.
class UserSubscriptionsService {
 public:
  struct Hooks {
    // The user service's held record, read and changed in place.
    std::function<UserModel&()> user;
    // Publishes the held record on the user stream.
    std::function<void()> publish;
    // The user service's look-up of an account's uid by e-mail; it shows its own alerts and fails when no
    // account has the e-mail.
    std::function<QCoro::Task<ResponseWith<QString>>(QString email)> getIdByEmail;
    // Started, not awaited, once the instrument list is in the held record (firmware release lists).
    std::function<void()> devicesLoaded;
  };

  explicit UserSubscriptionsService(Hooks hooks, std::unique_ptr<UserSubscriptionsRepository> repository =
                                                     std::make_unique<UserSubscriptionsRepository>());

  QCoro::Task<ResponseStatusModel> getSubscriptions();
  // The entry's e-mail as typed; its id is filled in from the look-up.
  QCoro::Task<ResponseStatusModel> addAuthorization(AuthorizationModel entry);
  // An entry of the held "authorizationsGiven" list.
  QCoro::Task<ResponseStatusModel> removeAuthorization(AuthorizationModel entry);

  UserSubscriptionsRepository& repository() { return *repository_; }

 private:
  AuthorizationModel ownEntry();
  void _setSubscriptions(UserSubscriptionModel record);

  Hooks hooks_;
  std::unique_ptr<UserSubscriptionsRepository> repository_;
};
