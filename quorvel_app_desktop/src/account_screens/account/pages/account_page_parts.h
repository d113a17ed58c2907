#pragma once

#include "account_screens/account/account_cubit.h"

#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

// What every account page shares: its title, the module's holder and a body rebuilt on every state.
class AccountPageBase : public QWidget {
  Q_OBJECT
 public:
  // The title is read again at every build, so a language change shows at once.
  AccountPageBase(std::shared_ptr<AccountCubit> cubit, std::function<QString()> title,
                  QWidget* parent = nullptr);
  ~AccountPageBase() override;

  AccountCubit& cubit() const { return *cubit_; }
  // Builds the body anew from the holder's current state.
  void rebuild();

 protected:
  virtual void build(QVBoxLayout* body, const AccountState& state) = 0;
  // Starts the first build once the derived page exists.
  void start();

  static QLabel* text(const QString& text, int pointSize = 12, QWidget* parent = nullptr);
  static QWidget* spinner();
  static QWidget* emptyMessage(const QString& text);

  std::shared_ptr<AccountCubit> cubit_;
  QVBoxLayout* outer_ = nullptr;

 private:
  QWidget* body_ = nullptr;
  QLabel* title_ = nullptr;
  std::function<QString()> titleText_;
};
