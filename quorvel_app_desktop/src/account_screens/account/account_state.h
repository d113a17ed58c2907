#pragma once

#include "domain/models/analyzed_company_model.h"
#include "domain/models/evaluator_model.h"
#include "domain/models/support_request_model.h"
#include "domain/models/user_model.h"
#include "framework/cubit.h"
#include "platform/models/app_settings_model.h"

#include <optional>
#include <vector>

enum class AccountStatusEnum { initial, loading, networkRequest };

// What the nine account pages share. The lists and records are copies of the services' current
// contents; every emission flips the flag, so pages rebuild also when nothing else changed.
struct AccountState {
  AccountStatusEnum status = AccountStatusEnum::loading;
  std::vector<EvaluatorModel> evaluators;
  std::vector<AnalyzedCompanyModel> analyzedCompanies;
  std::optional<UserModel> user;
  std::optional<SupportRequestModel> support;
  std::optional<AppSettingsModel> appSettings;
  framework::FlipFlag flip;

  struct Changes {
    std::optional<std::vector<EvaluatorModel>> evaluators;
    std::optional<std::vector<AnalyzedCompanyModel>> analyzedCompanies;
    std::optional<UserModel> user;
    std::optional<SupportRequestModel> support;
    std::optional<AppSettingsModel> appSettings;
  };
  AccountState copyWith(std::optional<AccountStatusEnum> nextStatus, Changes c = {}) const {
    AccountState next = *this;
    next.status = nextStatus.value_or(status);
    if (c.evaluators) next.evaluators = std::move(*c.evaluators);
    if (c.analyzedCompanies) next.analyzedCompanies = std::move(*c.analyzedCompanies);
    if (c.user) next.user = std::move(c.user);
    next.support = c.support
                       ? c.support
                       : (support ? support : std::optional<SupportRequestModel>(SupportRequestModel{}));
    next.appSettings =
        c.appSettings ? c.appSettings
                      : (appSettings ? appSettings : std::optional<AppSettingsModel>(AppSettingsModel{}));
    next.flip = flip.flipped();
    return next;
  }

  // Never equal to another emission: the flag differs on every copy.
  bool operator==(const AccountState& o) const { return flip == o.flip && status == o.status && &o == this; }
};
