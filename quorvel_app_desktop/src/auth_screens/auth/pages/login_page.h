#pragma once

#include "domain/enums/language_enum.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AuthCubit;
class AuthFormField;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QTabBar;

// "/auth/login": sign-in with e-mail and password or a provider, the start of a new account and the
// interface language.
class LoginView : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // Stores and applies the language; empty means AppSettingsService::changeLanguage.
    std::function<void(LanguageEnum)> changeLanguage;
    // Opens the Apple sign-in dialog and calls done when it closes, however it ends.
    std::function<void(QWidget* parent, std::function<void()> done)> openAppleSignIn;
  };
  LoginView(std::shared_ptr<AuthCubit> cubit, Options options, QWidget* parent = nullptr);

  AuthFormField* emailField() const { return email_; }
  AuthFormField* passwordField() const { return password_; }
  AuthFormField* confirmField() const { return confirm_; }
  // Shown while no browser could open the Google consent page: the reason and the address to open.
  QWidget* noBrowserPanel() const { return noBrowser_; }
  QLineEdit* consentAddressField() const { return consentAddress_; }
  void showTab(int index);
  int currentTab() const;

  // The buttons' actions (also what a click runs).
  void submitLogin();
  void submitRegister();
  void chooseLanguage(LanguageEnum language);

 private:
  void build();
  void onState();

  std::shared_ptr<AuthCubit> cubit_;
  Options options_;
  QWidget* content_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  AuthFormField* email_ = nullptr;
  AuthFormField* password_ = nullptr;
  AuthFormField* confirm_ = nullptr;
  // The login and registration tabs share one e-mail and password; each tab shows its own pair of
  // inputs that mirror each other.
  AuthFormField* regEmail_ = nullptr;
  AuthFormField* regPassword_ = nullptr;
  QWidget* noBrowser_ = nullptr;
  QLineEdit* consentAddress_ = nullptr;
};
