#pragma once

#include "cloud/repositories/user_repository.h"
#include "cloud/services/user_subscriptions_service.h"
#include "domain/models/authorization_model.h"
#include "domain/models/delete_account_model.h"
#include "domain/models/notification_model.h"
#include "domain/models/recent_activity_model.h"
#include "domain/models/report_model.h"
#include "domain/models/user_model.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The process-wide owner of the signed-in user's record. After sign-in it starts the per-user list
// services, writes their lists into the held record and publishes the record on its stream.
class UserService {
 public:
  template <typename T>
  using ListSubscriber = std::function<quorvel::Subscription(std::function<void(const std::vector<T>&)>)>;

  // The per-user list services, handed in by start-up (they live beside this service). Any may be empty.
  struct ListSources {
    ListSubscriber<NotificationModel> subscribeNotifications;
    ListSubscriber<RecentActivityModel> subscribeActivities;
    ListSubscriber<ReportModel> subscribeReports;
    std::function<void()> initNotifications;
    std::function<void()> loadActivities;
    std::function<void()> loadReports;
    // The account's instruments and sharing lists; empty: getSubscriptions.
    std::function<void()> loadSubscriptions;
    // Sign-out: the lists kept beside this service forget the account, so the next one starts empty.
    std::function<void()> clearLists;
  };

  explicit UserService(UserRepository& repository, ListSources sources = {},
                       quorvel::Scheduler* scheduler = nullptr);
  ~UserService();

  static UserService& instance();  // a program fault before setInstance
  static bool hasInstance();
  static void setInstance(std::unique_ptr<UserService> service);
  void setListSources(ListSources sources) { sources_ = std::move(sources); }

  // Once per sign-in: starts the list services; later calls do nothing until clearUser.
  static void init();
  void initOnce();
  bool isInitialised() const { return initialised_; }

  // The held record; the account pages read and edit this same object.
  UserModel& user() { return _user; }
  void setUser(UserModel user) { _user = std::move(user); }
  quorvel::Broadcast<UserModel>& userStream() { return userStream_; }

  QCoro::Task<ResponseWith<UserModel>> get();
  // On success the given record (phone and register as digits) becomes the held record; nothing is published.
  QCoro::Task<ResponseStatusModel> updateUser(UserModel user);
  // A new record, only where none is stored (UserRepository::createRecord: grpcAlreadyExists when one is);
  // on success the given record, with its id and address, becomes the held record.
  QCoro::Task<ResponseStatusModel> createUser(UserModel user);
  // The completion page's save (UserRepository::completeData); on success the held record takes the
  // fields written and keeps the rest.
  QCoro::Task<ResponseStatusModel> completeData(UserModel user);
  QCoro::Task<ResponseStatusModel> updateName(QString name);
  QCoro::Task<ResponseStatusModel> updatePassword(QString currentPassword, QString newPassword);
  QCoro::Task<ResponseStatusModel> updateCompany();
  // Shows the result as a message whatever its status, unless `showResult` is false (a caller that
  // shows its own text for it).
  QCoro::Task<ResponseStatusModel> deleteAccount(DeleteAccountModel model, bool showResult = true);
  // Fails, with an alert, when the look-up fails or finds nobody.
  QCoro::Task<ResponseWith<QString>> getIdByEmail(QString email);

  // The sharing operations, through the service's own sharing part.
  QCoro::Task<ResponseStatusModel> getSubscriptions();
  QCoro::Task<ResponseStatusModel> addAuthorization(AuthorizationModel entry);
  QCoro::Task<ResponseStatusModel> removeAuthorization(AuthorizationModel entry);
  // Started, not awaited, once the account's instruments are in the held record.
  void setDevicesLoaded(std::function<void()> devicesLoaded) { devicesLoaded_ = std::move(devicesLoaded); }
  // Publishes the held record on the user stream.
  void publishUser() { _updateUser(); }

  // What a sign-out must send while the session still stands, before it empties the held record: the
  // account pages' edits that no departure from their page has written yet. A save starts its writes
  // through `track`; it runs while subscribed.
  using SignOutSave = std::function<void()>;
  quorvel::Subscription addSignOutSave(SignOutSave save);
  // An account page's write of its edits, which a sign-out waits for while it runs. `what` names the
  // edits to the user when they could not be saved.
  QCoro::Task<ResponseStatusModel> track(QString what, QCoro::Task<ResponseStatusModel> write);
  // Starts the sign-out saves, then waits for every tracked write, at most `limitMs` on the scheduler's
  // clock. What could not be saved (a write that failed, or still ran at the limit), each named once, in
  // the order the writes started. Never fails.
  QCoro::Task<QStringList> saveBeforeSignOut(std::int64_t limitMs, quorvel::Scheduler& scheduler);
  struct TrackedWrite;

  // Sign-out: an empty record, the list subscriptions cancelled, the next init starts everything again.
  void clearUser();
  void dispose();

 private:
  void _init();
  void _initListeners();
  void _updateUser();

  UserRepository& repository_;
  ListSources sources_;
  UserModel _user;
  bool initialised_ = false;
  quorvel::Subscription _notificationsSubscription;
  quorvel::Subscription _activitiesSubscription;
  quorvel::Subscription _reportsSubscription;
  quorvel::Broadcast<UserModel> userStream_;
  std::function<void()> devicesLoaded_;
  struct SignOutSaveEntry {
    std::shared_ptr<quorvel::Subscription::State> state;
    SignOutSave save;
  };
  std::vector<SignOutSaveEntry> signOutSaves_;
  std::vector<std::shared_ptr<TrackedWrite>> writes_;
  std::unique_ptr<UserSubscriptionsService> subscriptions_;
};
