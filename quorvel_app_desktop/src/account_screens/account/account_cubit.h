#pragma once

#include "account_screens/account/account_state.h"
#include "account_screens/account/form_key.h"
#include "cloud/services/analyzed_companies_service.h"
#include "cloud/services/evaluators_service.h"
#include "domain/enums/language_enum.h"
#include "domain/enums/support_request_type_enum.h"
#include "domain/models/authorization_model.h"
#include "domain/models/delete_account_model.h"
#include "domain/models/notification_model.h"
#include "framework/cubit.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserService;

// What the account pages reach through their state holder. Start-up fills it from the process-wide
// services (fromProcessServices); tests give their own.
struct AccountServices {
  using Result = QCoro::Task<ResponseStatusModel>;
  // The user service's held record and its stream of records.
  std::function<UserModel&()> user;
  std::function<quorvel::Subscription(std::function<void()>)> subscribeUser;
  std::function<Result(QString name)> updateName;
  std::function<Result(QString current, QString next)> updatePassword;
  std::function<Result()> updateCompany;
  std::function<Result(UserModel user)> updateUser;
  // Registers what the sign-out starts writing before it empties the held record (it waits a few seconds
  // for the writes).
  std::function<quorvel::Subscription(std::function<void()>)> addSignOutSave;
  std::function<Result(DeleteAccountModel model)> deleteAccount;
  std::function<Result(AuthorizationModel entry)> addAuthorization;
  std::function<Result(AuthorizationModel entry)> removeAuthorization;
  std::function<Result(std::vector<NotificationModel> list)> updateNotifications;
  std::function<Result(SupportRequestModel request)> createSupportRequest;
  // Looked up on first use: the module's list services.
  std::function<EvaluatorsService*()> evaluators;
  std::function<AnalyzedCompaniesService*()> analyzedCompanies;
  std::function<void(LanguageEnum)> changeLanguage;
  std::function<AppSettingsModel()> appSettings;
  // The logo: the picked file (none when cancelled), the general folder and the copy.
  std::function<std::optional<QString>()> pickLogo;
  std::function<QString()> generalFolder;
  std::function<ResponseStatusModel(QString source, QString target)> copyFile;
  // What the settings page reads: whether the sign-in came from a provider other than e-mail and
  // password, and the stored logo file (empty when there is none).
  std::function<bool()> isProviderSignIn;
  std::function<QString()> logoFile;
  std::function<QCoro::Task<void>()> logout;
  std::function<void(const QString& path)> replaceRoute;
  std::function<void()> closeDialog;
  std::function<void(const ResponseStatusModel&)> alert;
  std::function<void(const ResponseStatusModel&)> snackBar;
  quorvel::Scheduler* scheduler = nullptr;

  static AccountServices fromProcessServices();
  // The user-service half alone, over the given service (none yet: an empty record).
  static AccountServices fromUserService(std::function<UserService*()> users);
};

// The one state holder of the account pages.
class AccountCubit : public framework::Cubit<AccountState> {
 public:
  explicit AccountCubit(AccountServices services);
  ~AccountCubit() override;

  QCoro::Task<> updateUserName(QString name);
  QCoro::Task<> updateUserPassword(QString currentPassword, QString newPassword);
  void updateCompanyName(const QString& name);
  void updateCompanyRegister(const QString& register_);
  void updateCompanyAddress(const QString& address);
  QCoro::Task<> updateLogo();
  void handleCancelChanges();
  // The one write of the settings edits, made when the page is left and by a sign-out: each part only when
  // it was edited since its last successful write.
  QCoro::Task<> updateCompany();
  QCoro::Task<> handleUserUpdateChanges();
  // Run by the sign-out while its session still stands: starts the writes of what is unsaved (the pages'
  // own departure writes), then ends the edits with the session, so a page left afterwards writes nothing.
  void saveBeforeSignOut();
  void deleteAllNotifications();
  // The notifications page shown: its departure, or a sign-out made from it, marks the entries read and
  // writes the list, once.
  void showNotifications();
  void updateFirebaseNotifications();
  void selectLanguage(LanguageEnum language);
  void handleSupportRequestTypeEnum(SupportRequestTypeEnum type);
  QCoro::Task<bool> createSupportRequest(QString company, QString email, QString message, QString title);
  QCoro::Task<> confirmDeleteAccount(DeleteAccountModel model);

  ResponseStatusModel addEvaluator(const EvaluatorModel& e);
  ResponseStatusModel updateEvaluator(const EvaluatorModel& e);
  ResponseStatusModel removeEvaluator(const EvaluatorModel& e);
  ResponseStatusModel cancelEvaluator(const EvaluatorModel& e, bool isEditing, bool isUpdating);
  ResponseStatusModel addAnalyzedCompany(const AnalyzedCompanyModel& c);
  ResponseStatusModel updateAnalyzedCompany(const AnalyzedCompanyModel& c);
  ResponseStatusModel removeAnalyzedCompany(const AnalyzedCompanyModel& c);
  ResponseStatusModel cancelAnalyzedCompany(const AnalyzedCompanyModel& c, bool isEditing, bool isUpdating);
  QCoro::Task<ResponseStatusModel> addAuthorization(AuthorizationModel a);
  QCoro::Task<ResponseStatusModel> removeAuthorization(AuthorizationModel a);

  void dispose();

  FormKey settingsFormKey;
  FormKey supportFormKey;

  bool hasEditedUser() const { return _hasEditedUser; }
  bool hasEditedCompany() const { return _hasEditedCompany; }
  UserModel& heldUser() const { return _services.user(); }
  const AccountServices& services() const { return _services; }

  void _updateUser();
  void _setLoading();
  void _setRequest();
  void _displayAlert(const ResponseStatusModel& result);
  bool _validateSettingsFormKey();

 private:
  std::vector<EvaluatorModel> evaluatorList() const;
  std::vector<AnalyzedCompanyModel> companyList() const;
  quorvel::Scheduler& scheduler() const;
  template <typename Service, typename Call>
  ResponseStatusModel relay(const std::function<Service*()>& lookup, Call call);

  AccountServices _services;
  SupportRequestModel supportRequest;
  bool _hasEditedUser = false;
  bool _hasEditedCompany = false;
  // Edits that no departure write has taken yet (set again when that write failed).
  bool _unsavedUser = false;
  bool _unsavedCompany = false;
  bool _notificationsShown = false;
  // Counts the sign-outs: a write that fails after its session ended arms nothing again.
  int _session = 0;
  quorvel::Subscription _userSubscription;
  quorvel::Subscription _signOutSave;
  quorvel::TimerHandle refill_;
  quorvel::TimerHandle logout_;
  // Calls that finish after the holder went must not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
