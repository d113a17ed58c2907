#pragma once

#include "account_screens/account/pages/account_page_parts.h"

#include <QPointer>

class QTextEdit;
class CustomTextFormField;

// "/account/registered-devices": the instruments of the account and of those who shared theirs.
class RegisteredDevicesPage : public AccountPageBase {
  Q_OBJECT
 public:
  explicit RegisteredDevicesPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);

 protected:
  void build(QVBoxLayout* body, const AccountState& state) override;
};

// "/account/notifications": removals are kept in memory and written, with read marks, on leaving, or by a
// sign-out made from the page, before it ends the session.
class NotificationPage : public AccountPageBase {
  Q_OBJECT
 public:
  explicit NotificationPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);
  ~NotificationPage() override;

 protected:
  void build(QVBoxLayout* body, const AccountState& state) override;
};

// "/account/permissions": the program's version and the interface language.
class PermissionsPage : public AccountPageBase {
  Q_OBJECT
 public:
  static inline const QString kVersion = QStringLiteral("1.4.3");
  explicit PermissionsPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);

 protected:
  void build(QVBoxLayout* body, const AccountState& state) override;
};

// "/account/delete": a reason, an optional suggestion and a confirmed deletion.
class DeletePage : public AccountPageBase {
  Q_OBJECT
 public:
  explicit DeletePage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);
  // The confirmation dialog's "Delete".
  void confirm();
  DeleteAccountModel& model() { return model_; }
  QString suggestionText() const { return suggestion_; }
  void setSuggestion(const QString& text) { suggestion_ = text; }

 protected:
  void build(QVBoxLayout* body, const AccountState& state) override;

 private:
  DeleteAccountModel model_{ReasonsToDeleteAccountEnum(ReasonsToDeleteAccountEnum::useless), QString()};
  QString suggestion_;
};

// "/account/support": the contact lines and a support request form.
class SupportPage : public AccountPageBase {
  Q_OBJECT
 public:
  explicit SupportPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);
  QCoro::Task<> send();

  struct Texts {
    QString company, email, title, message;
  } typed;

 protected:
  void build(QVBoxLayout* body, const AccountState& state) override;
};
