#pragma once

#include "domain/enums/notifications_status_enum.h"
#include "framework/cubit.h"
#include "quorvel_async/broadcast.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

enum class CustomAppBarTypeEnum { auth, empty, routes };
enum class CustomAppBarStatus { initial };

struct CustomAppBarState {
  CustomAppBarStatus status = CustomAppBarStatus::initial;
  framework::FlipFlag toggle;
  bool hasNotification = false;

  CustomAppBarState copyWith(std::optional<bool> notification = std::nullopt) const {
    return {CustomAppBarStatus::initial, toggle.flipped(), notification.value_or(hasNotification)};
  }
  bool operator==(const CustomAppBarState&) const = default;
};

// What the bar needs of the signed-in user; start-up hands in the authentication and user services.
struct AppBarAccountHooks {
  // The sign-in token and the user status are both valid.
  std::function<bool()> isSignedIn;
  // The signed-in user's notification statuses, now and on every new user record.
  std::function<std::vector<NotificationsStatusEnum>()> currentNotifications;
  std::function<quorvel::Subscription(std::function<void(const std::vector<NotificationsStatusEnum>&)>)>
      subscribeNotifications;
  std::function<void()> logout;
};

class CustomAppBarCubit : public framework::Cubit<CustomAppBarState> {
 public:
  explicit CustomAppBarCubit(CustomAppBarTypeEnum type);
  ~CustomAppBarCubit() override;

  static void setAccountHooks(AppBarAccountHooks hooks);
  static const AppBarAccountHooks& accountHooks();

  CustomAppBarTypeEnum type() const { return type_; }
  bool hasInitNotifications() const { return _hasInitNotifications; }

  void handleRedirect(const QString& path);
  void evaluate(const std::vector<NotificationsStatusEnum>& notifications);
  void dispose();

 private:
  CustomAppBarTypeEnum type_;
  quorvel::Subscription _routeStream;
  quorvel::Subscription _userSubscription;
  bool _hasInitNotifications = false;
};
