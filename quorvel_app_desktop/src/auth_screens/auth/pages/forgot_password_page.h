/*
 * Declares a one-field form that checks an e-mail address, passes it to the shared AuthCubit and
 * shows a bar while a call runs.
 */
#pragma once

#include <QWidget>

#include <memory>

class AuthCubit;
class AuthFormField;
class QProgressBar;

// "/auth/forgot-password": sends the password-reset e-mail.
class ForgotPasswordView : public QWidget {
  Q_OBJECT
 public:
  explicit ForgotPasswordView(std::shared_ptr<AuthCubit> cubit, QWidget* parent = nullptr);

  AuthFormField* emailField() const { return email_; }
  void submit();

 private:
  std::shared_ptr<AuthCubit> cubit_;
  QProgressBar* progress_ = nullptr;
  AuthFormField* email_ = nullptr;
};
