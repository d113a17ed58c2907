#pragma once

#include <QWidget>

#include <memory>

class AuthCubit;
class AuthFormField;
class QProgressBar;

// "/auth/complete-data": name, register and phone of a new or incomplete account.
class CompleteDataView : public QWidget {
  Q_OBJECT
 public:
  explicit CompleteDataView(std::shared_ptr<AuthCubit> cubit, QWidget* parent = nullptr);
  ~CompleteDataView() override;

  AuthFormField* nameField() const { return name_; }
  AuthFormField* registerField() const { return register_; }
  AuthFormField* phoneField() const { return phone_; }

  void submit();
  void quit();

  // The register's mask and rule follow the interface language.
  static QString registerMask();

 private:
  void fill();
  void onState();

  std::shared_ptr<AuthCubit> cubit_;
  QProgressBar* progress_ = nullptr;
  AuthFormField* name_ = nullptr;
  AuthFormField* register_ = nullptr;
  AuthFormField* phone_ = nullptr;
};
