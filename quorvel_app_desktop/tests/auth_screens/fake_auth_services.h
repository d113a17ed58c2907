#pragma once

#include "modules/auth/auth_cubit.h"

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
struct FakeAuth {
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
  UserModel current;

  AuthServices services() {
    AuthServices s;
    s.loginWithEmail = [this](QString email, QString password) -> QCoro::Task<ResponseStatusModel> {
      calls << "loginWithEmail " + email + " " + password;
      co_await gate;
      co_return ResponseStatusModel(result);  // a copy: the task moves from what it is given
    };
    s.loginWithGoogle = [this]() -> QCoro::Task<ResponseWith<bool>> {
      calls << "loginWithGoogle";
      co_await gate;
      co_return ResponseWith<bool>{ResponseStatusModel(result), googleNewUser};
    };
    s.sendPasswordResetEmail = [this](QString email) -> QCoro::Task<ResponseStatusModel> {
      calls << "sendPasswordResetEmail " + email;
      co_await gate;
      co_return ResponseStatusModel(result);  // a copy: the task moves from what it is given
    };
    s.registerAccount = [this](UserModel user, QString password) -> QCoro::Task<ResponseStatusModel> {
      calls << "register";
      savedUsers.push_back(user);
      registeredPassword = password;
      co_await gate;
      co_return ResponseStatusModel(result);  // a copy: the task moves from what it is given
    };
    s.handleUserUpdate = [this](UserModel user) -> QCoro::Task<ResponseStatusModel> {
      calls << "handleUserUpdate";
      savedUsers.push_back(user);
      co_await gate;
      co_return ResponseStatusModel(result);  // a copy: the task moves from what it is given
    };
    s.logout = [this]() -> QCoro::Task<void> {
      calls << "logout";
      co_return;
    };
    s.isUserLogged = [this] { return userLogged; };
    s.statusIsMissingFields = [this] { return missingFields; };
    s.statusIsEmailNotVerified = [this] { return emailNotVerified; };
    s.isProviderRegister = [this] { return providerRegister; };
    s.currentUser = [this] { return current; };
    s.navigate = [this](const QString& path) { navigations << path; };
    s.snackBar = [this](const ResponseStatusModel& r) { snacks.push_back(r); };
    return s;
  }
};

}  // namespace auth_test
