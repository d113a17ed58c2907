#pragma once

#include <QWidget>

#include <memory>

class AuthCubit;
class QLabel;

// "/auth/notice": an account was created, or its e-mail must be verified.
class UserNoticeView : public QWidget {
  Q_OBJECT
 public:
  explicit UserNoticeView(std::shared_ptr<AuthCubit> cubit, QWidget* parent = nullptr);

  QString headingText() const;
  QString messageText() const;
  void pressLogin();

 private:
  std::shared_ptr<AuthCubit> cubit_;
  // Read once, when the page starts.
  bool emailNotVerified_ = false;
  bool isProviderRegister_ = false;
  QLabel* heading_ = nullptr;
  QLabel* message_ = nullptr;
};
