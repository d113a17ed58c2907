#pragma once

#include "domain/models/user_model.h"
#include "framework/cubit.h"

#include <QString>
#include <QUrl>

#include <optional>

enum class AuthStatus { initial, loading };

// What the sign-in pages share: the record being typed, the password and whether a call runs.
struct AuthState {
  AuthStatus status = AuthStatus::initial;
  std::optional<UserModel> user;
  QString password;
  // The Google consent page's address while no browser could show it; empty otherwise.
  QUrl consentAddress;
  framework::FlipFlag flip;

  struct Changes {
    std::optional<UserModel> user;
    std::optional<QString> password;
    std::optional<QUrl> consentAddress;
  };
  // An absent user keeps the current one, or an empty record when there is none.
  AuthState copyWith(std::optional<AuthStatus> nextStatus, Changes changes = {}) const {
    AuthState next;
    next.status = nextStatus.value_or(status);
    next.user = changes.user ? changes.user : (user ? user : std::optional<UserModel>(UserModel{}));
    next.password = changes.password.value_or(password);
    next.consentAddress = changes.consentAddress.value_or(consentAddress);
    next.flip = flip.flipped();
    return next;
  }

  // The user record has no equality of its own; the fields the pages show stand for it.
  bool operator==(const AuthState& o) const {
    auto same = [](const std::optional<UserModel>& a, const std::optional<UserModel>& b) {
      if (a.has_value() != b.has_value()) return false;
      if (!a) return true;
      return a->id == b->id && a->email == b->email && a->name == b->name && a->phone == b->phone &&
             a->register_ == b->register_;
    };
    return status == o.status && password == o.password && consentAddress == o.consentAddress &&
           flip == o.flip && same(user, o.user);
  }
};
