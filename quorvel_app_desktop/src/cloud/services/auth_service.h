#pragma once

#include "cloud/enums/data_status_enum.h"
#include "cloud/enums/firestore_token_status_enum.h"
#include "cloud/enums/user_service_status_enum.h"
#include "cloud/repositories/auth_repository.h"
#include "domain/models/user_model.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CloudServices;
class UserService;
namespace quorvel {
class Scheduler;
}
namespace quorvel::cloud {
struct CloudUser;
}

// Where the authentication service sends the user. The program's one goes through the navigation
// controller and the router; tests record the paths.
class AuthNavigator {
 public:
  virtual ~AuthNavigator() = default;
  virtual QString currentPath() const = 0;
  // Through the navigation controller: history entry and route-stream event; the route shown is ignored.
  virtual void to(const QString& path) = 0;
  // Straight to the router: no history entry, no route-stream event.
  virtual void direct(const QString& path) = 0;
  virtual void clearHistory() = 0;
};

class NavigationControllerNavigator final : public AuthNavigator {
 public:
  QString currentPath() const override;
  void to(const QString& path) override;
  void direct(const QString& path) override;
  void clearHistory() override;
};

// The process-wide owner of the sign-in state: follows the identity service's sign-in and the document
// client's token status, loads and validates the user record and sends the user to the page the account
// status calls for. It also runs the sign-in screens' operations.
class AuthService {
 public:
  static inline const QString kHome = QStringLiteral("/home");
  static inline const QString kLogin = QStringLiteral("/auth/login");
  static inline const QString kCompleteData = QStringLiteral("/auth/complete-data");
  static inline const QString kNotice = QStringLiteral("/auth/notice");
  static inline const QString kStatusNotice = QStringLiteral("/status/notice");
  static constexpr qint64 kSignOutAfterRegisterMs = 1000;
  static constexpr qint64 kEmailInUseReturnMs = 6000;
  // How long a sign-out waits for the account pages' pending writes before it goes on without them.
  static constexpr qint64 kSignOutSaveLimitMs = 4000;
  // A kept sign-in whose data the cloud did not give is tried again after this long, twice as long each
  // time up to the cap, until the service answers.
  static constexpr qint64 kUnreachableRetryMs = 5000;
  static constexpr qint64 kUnreachableRetryCapMs = 60000;
  // The longest a load of the account's data waits for the cloud before it counts as unreachable.
  static constexpr qint64 kUserDataLimitMs = 30000;
  // How often a load makes a new record and, refused because one is stored, reads it again, before the
  // cloud counts as unreachable (a record that is there for its writes and missing for its reads).
  static constexpr int kNewRecordTries = 3;

  struct Dependencies {
    CloudServices* cloud = nullptr;
    UserService* users = nullptr;
    AuthNavigator* navigator = nullptr;
    quorvel::Scheduler* scheduler = nullptr;  // nullptr: the process-wide one
    // The application service's flags and the network monitor; empty: AppService and NetworkController.
    std::function<bool()> hasRequiredUpdate;
    std::function<bool()> hasCloudMaintenance;
    std::function<bool()> isOffline;
    // Removes the desktop Google sign-in's stored token entries; empty: SharedPrefService.
    std::function<void()> revokeAuthToken;
    // Stops the notifications service.
    std::function<void()> disposeNotifications;
  };

  explicit AuthService(Dependencies deps);
  ~AuthService();
  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  static AuthService& instance();  // a program fault before setInstance
  static bool hasInstance();
  static void setInstance(std::unique_ptr<AuthService> service);

  // First call only: reads the token status, then follows the sign-in state and the token status.
  static void init();
  // Signs out everywhere; never fails.
  static QCoro::Task<void> logout();

  std::optional<quorvel::cloud::CloudUser> currentUser() const;
  quorvel::Broadcast<DataStatusEnum>& dataStatusStream() { return dataStatus_; }

  QCoro::Task<ResponseStatusModel> handleGetUserData();
  void handleRedirect(bool forceRedirect = false);
  QCoro::Task<ResponseStatusModel> loginWithEmail(QString email, QString password);
  // noBrowser learns the consent page's address when no browser could show it.
  QCoro::Task<ResponseWith<bool>> loginWithGoogle(std::function<void(const QUrl&)> noBrowser = {});
  QCoro::Task<ResponseWith<bool>> loginWithApple(QString token, QString idToken, QString email);
  QCoro::Task<ResponseStatusModel> register_(UserModel user, QString password);
  QCoro::Task<ResponseStatusModel> create(UserModel user);
  QCoro::Task<ResponseStatusModel> sendEmailValidation();
  QCoro::Task<ResponseStatusModel> handleUserUpdate(UserModel user);
  QCoro::Task<ResponseStatusModel> sendPasswordResetEmail(QString email);
  // Keeps the bearer token and reads the sign-in provider from it; throws on a token it cannot read.
  void setToken(const QString& idToken);
  void dispose();

  UserServiceStatusEnum status() const { return _status; }
  bool isUserLogged() const { return _isUserLogged; }
  bool isProviderLogin() const { return _isProviderLogin; }
  bool isProviderRegister() const { return _isProviderRegister; }
  const QString& userToken() const { return _userToken; }
  const UserModel& user() const { return _user; }
  // Why the signed-in account's data could not be loaded, while the cloud stays out of reach (the sign-in
  // is kept and the load tried again by itself); empty once a load went through.
  const std::optional<ResponseStatusModel>& cloudUnreachable() const { return _unreachable; }

  // The validation rules in their order: a later rule overrides an earlier one; accountedCreated stays.
  static UserServiceStatusEnum validate(UserServiceStatusEnum current, const UserModel& record,
                                        bool emailVerified, bool isProviderLogin);

 private:
  void installHooks();
  void _init();
  void _checkUserLogin();
  void _initListeners();
  void _onAuthStateChanged();
  QCoro::Task<void> _initUserToken();
  QCoro::Task<void> _handleFirestoreCallback(FirestoreTokenStatusEnum status);
  QCoro::Task<ResponseWith<UserModel>> _readUser();
  // Makes the new record on the database's NOT_FOUND; grpcAlreadyExists when one is stored after all.
  QCoro::Task<ResponseStatusModel> _handleGetUserError(ResponseStatusModel status);
  void _handleUnreachable(const ResponseStatusModel& status);
  void _settleUnreachable();
  void _handleValidate();
  void _validateUser();
  bool _isValidAppServices() const;
  QCoro::Task<void> _redirect(bool forceRedirect);
  QCoro::Task<void> _handleSendEmail();
  QCoro::Task<void> _handleRecentUserRegister();
  void _handleDisconnectedRedirect();
  QCoro::Task<void> _returnToLoginIfStill();
  QCoro::Task<void> _logout();
  QCoro::Task<void> _logoutAndRedirect();
  void _setUser(const UserModel& user);

  Dependencies deps_;
  quorvel::Scheduler& scheduler_;
  std::unique_ptr<AuthRepository> _authRepository;
  UserModel _user;
  QString _userToken;
  UserServiceStatusEnum _status = UserServiceStatusEnum::loggedOut;
  FirestoreTokenStatusEnum _tokenStatus = FirestoreTokenStatusEnum::invalid;
  bool _isUserLogged = false;
  bool _isProviderLogin = false;
  bool _isProviderRegister = false;
  bool _hasToCreateUser = false;
  bool _hasSentValidationEmail = false;
  // The last load could not reach the cloud: the stored sign-in is kept and checked once the network is
  // back, instead of being routed by an account status nobody could read.
  bool _awaitingNetwork = false;
  std::optional<ResponseStatusModel> _unreachable;
  qint64 _retryDelayMs = kUnreachableRetryMs;
  quorvel::ScopedTimer _retry;
  bool initialised_ = false;
  // Owns the two subscriptions: both end with it.
  std::unique_ptr<QObject> listeners_;
  quorvel::Broadcast<DataStatusEnum> dataStatus_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
