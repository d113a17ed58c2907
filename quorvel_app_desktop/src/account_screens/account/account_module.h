#pragma once

#include "account_screens/account/account_cubit.h"
#include "framework/module.h"

#include <QWidget>

#include <functional>
#include <memory>

class SideBarCubit;
class SupportService;
namespace quorvel::cloud {
class DocumentClient;
}

// The module's support request service, kept over the cloud's current document client.
class SupportServiceHolder {
 public:
  std::shared_ptr<SupportService> current();

 private:
  std::shared_ptr<SupportService> service_;
  // Shared with the service, which holds the client by reference.
  std::shared_ptr<quorvel::cloud::DocumentClient> documents_;
};

// The shell of the account pages: the account side bar at the left, the current page at the right.
class AccountWrapView : public QWidget {
  Q_OBJECT
 public:
  explicit AccountWrapView(QWidget* parent = nullptr);
  ~AccountWrapView() override;

 private:
  std::shared_ptr<SideBarCubit> sideBar_;
};

// "/account": nine pages under one shell, sharing one AccountCubit.
class AccountModule : public framework::Module {
 public:
  // Made once per module life; empty means the process-wide services.
  explicit AccountModule(std::function<AccountServices(const framework::ModuleInstance&)> services = {});

  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

 private:
  std::function<AccountServices(const framework::ModuleInstance&)> services_;
};
