#pragma once

#include "cloud/repositories/user_notifications_repository.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

// The signed-in account's notification list, newest first, published on every change. Started after
// sign-in by the user service, disposed at sign-out.
class UserNotificationService {
 public:
  using List = UserNotificationsRepository::List;

  explicit UserNotificationService(std::unique_ptr<UserNotificationsRepository> repository =
                                       std::make_unique<UserNotificationsRepository>());

  // Made on first use over the process's cloud clients.
  static UserNotificationService& instance();
  static std::unique_ptr<UserNotificationService> replaceInstance(
      std::unique_ptr<UserNotificationService> service);
  static void destroyInstance();

  // Once per sign-in: listens to the account's document and loads it (not awaited).
  void init();
  QCoro::Task<ResponseStatusModel> get();
  // Writes the entries that changed; an empty list writes nothing. With nobody signed in, a failure.
  QCoro::Task<ResponseStatusModel> updateNotifications(List list);
  // Stops listening; the next init starts again for whoever is signed in then.
  void dispose();

  bool initialized() const { return initialized_; }
  quorvel::Broadcast<List>& notificationsStream() { return stream_; }
  UserNotificationsRepository& repository() { return *repository_; }

 private:
  void _initListener();
  void _updateNotifications(List list);

  std::unique_ptr<UserNotificationsRepository> repository_;
  quorvel::Broadcast<List> stream_;
  quorvel::Subscription notificationsSubscription_;
  bool initialized_ = false;
};
