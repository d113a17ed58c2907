#pragma once

#include "account_screens/account/pages/account_page_parts.h"

#include <QPointer>

class CustomTextFormField;

// "/account/settings": the user's and the company's data, each change made in a small dialog; the
// edits are written when the page is left, or by a sign-out made from the page, before it ends the session.
class SettingsPage : public AccountPageBase {
  Q_OBJECT
 public:
  explicit SettingsPage(std::shared_ptr<AccountCubit> cubit, QWidget* parent = nullptr);
  ~SettingsPage() override;

  // The page's controllers: a dialog and the page's read-only field show the same text.
  struct Controllers {
    QString userName, userRegister, userEmail, companyName, companyRegister, companyAddress;
    QString currentPassword, newPassword, confirmPassword;
  } values;

  enum class Dialog { userName, companyName, companyRegister, companyAddress };
  QWidget* openDialog(Dialog which);
  QWidget* openPasswordDialog();
  // The dialog's "Edit".
  void submit(Dialog which);
  void submitPassword();

 protected:
  void build(QVBoxLayout* body, const AccountState& state) override;

 private:
  void refill();
  QString* valueOf(Dialog which);
  QPointer<CustomTextFormField> shown_[6];
};
