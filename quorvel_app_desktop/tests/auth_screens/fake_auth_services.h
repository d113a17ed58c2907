#pragma once

#include "auth_screens/auth/auth_cubit.h"

#include <QStringList>

#include <coroutine>
#include <utility>
#include <vector>

namespace auth_test {

// Holds a call open until the test releases it.
struct Gate {
  struct Awaiter {
    Gate& gate;
    bool await_ready() const { return gate.open; }
    void await_suspend(std::coroutine_handle<> h) { gate.waiters.push_back(h); }
    void await_resume() const {}
  };
  std::vector<std::coroutine_handle<>> waiters;
  bool open = true;
  Awaiter operator co_await() { return Awaiter{*this}; }
  // Resumes every call waiting, oldest first.
  void release() {
    open = true;
    for (auto h : std::exchange(waiters, {})) h.resume();
  }
};

// The authentication and user services as the sign-in state holder sees them, recording every call.
struct FakeAuth : AuthServices {
  QStringList calls;
  QStringList navigations;
  std::vector<ResponseStatusModel> snacks;
  std::vector<UserModel> savedUsers;
  QString registeredPassword;

  Gate gate;
  ResponseStatusModel result;
  bool googleNewUser = false;
  bool userLogged = false;
  bool missingFields = false;
  bool emailNotVerified = false;
  bool providerRegister = false;
  bool emailVerified = false;
  bool browserOpens = true;
  UserModel current;

  // This fake, not owned: it outlives the holders a test makes with it.
  std::shared_ptr<AuthServices> services() {
    return std::shared_ptr<AuthServices>(this, [](AuthServices*) {});
  }

  QCoro::Task<ResponseStatusModel> loginWithEmail(QString email, QString password) override {
    calls << "loginWithEmail " + email + " " + password;
    co_await gate;
    co_return ResponseStatusModel(result);  // a copy: the task moves from what it is given
  }
  QCoro::Task<ResponseWith<bool>> loginWithGoogle(std::function<void(const QUrl&)> noBrowser) override {
    calls << "loginWithGoogle";
    if (!browserOpens && noBrowser)
      noBrowser(QUrl(QStringLiteral("http://127.0.0.1:4711/o/oauth2/auth?client_id=desktop&state=abc")));
    co_await gate;
    co_return ResponseWith<bool>{ResponseStatusModel(result), googleNewUser};
  }
  QCoro::Task<ResponseStatusModel> sendPasswordResetEmail(QString email) override {
    calls << "sendPasswordResetEmail " + email;
    co_await gate;
    co_return ResponseStatusModel(result);  // a copy: the task moves from what it is given
  }
  QCoro::Task<ResponseStatusModel> registerAccount(UserModel user, QString password) override {
    calls << "register";
    savedUsers.push_back(user);
    registeredPassword = password;
    co_await gate;
    co_return ResponseStatusModel(result);  // a copy: the task moves from what it is given
  }
  QCoro::Task<ResponseStatusModel> handleUserUpdate(UserModel user) override {
    calls << "handleUserUpdate";
    savedUsers.push_back(user);
    co_await gate;
    co_return ResponseStatusModel(result);  // a copy: the task moves from what it is given
  }
  QCoro::Task<void> logout() override {
    calls << "logout";
    co_return;
  }
  bool isUserLogged() const override { return userLogged; }
  bool statusIsMissingFields() const override { return missingFields; }
  bool statusIsEmailNotVerified() const override { return emailNotVerified; }
  bool isProviderRegister() const override { return providerRegister; }
  bool isEmailVerified() const override { return emailVerified; }
  std::optional<UserModel> currentUser() const override { return current; }
  void navigate(const QString& path) override { navigations << path; }
  void snackBar(const ResponseStatusModel& r) override { snacks.push_back(r); }
};

}  // namespace auth_test
