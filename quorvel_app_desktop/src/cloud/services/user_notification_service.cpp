#include "cloud/services/user_notification_service.h"

#include <algorithm>

namespace {
std::unique_ptr<UserNotificationService> g_instance;
}

UserNotificationService::UserNotificationService(std::unique_ptr<UserNotificationsRepository> repository)
    : repository_(std::move(repository)) {}

UserNotificationService& UserNotificationService::instance() {
  if (!g_instance) g_instance = std::make_unique<UserNotificationService>();
  return *g_instance;
}

std::unique_ptr<UserNotificationService> UserNotificationService::replaceInstance(
    std::unique_ptr<UserNotificationService> service) {
  auto previous = std::move(g_instance);
  g_instance = std::move(service);
  return previous;
}

void UserNotificationService::destroyInstance() { g_instance.reset(); }

void UserNotificationService::init() {
  if (initialized_) return;
  initialized_ = true;
  _initListener();
  [](UserNotificationService* self) -> QCoro::Task<void> { co_await self->get(); }(this);
}

void UserNotificationService::_initListener() {
  repository_->startListener();
  notificationsSubscription_ =
      repository_->notificationsStream().listen([this](const List& list) { _updateNotifications(list); });
}

QCoro::Task<ResponseStatusModel> UserNotificationService::get() {
  auto [status, list] = co_await repository_->get();
  if (status.isSuccess()) _updateNotifications(std::move(list));
  co_return status;
}

QCoro::Task<ResponseStatusModel> UserNotificationService::updateNotifications(List list) {
  // An empty list writes nothing, yet it too fails with nobody signed in: that is the list a page taken
  // down after the sign-out hands in, and its changes were not written by it.
  const bool empty = list.empty();
  auto [status, written] = co_await repository_->update(std::move(list));
  if (status.isSuccess() && !empty) _updateNotifications(std::move(written));
  co_return status;
}

void UserNotificationService::_updateNotifications(List list) {
  // Sorted through an index: moving the records around trips a false uninitialised warning of GCC 12.
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return list[a].createdAt > list[b].createdAt; });
  List sorted;
  sorted.reserve(list.size());
  for (size_t i : order) sorted.push_back(list[i]);
  stream_.add(std::move(sorted));
}

void UserNotificationService::dispose() {
  if (initialized_) {
    notificationsSubscription_.cancel();
    repository_->dispose();
  }
  initialized_ = false;
}
