#pragma once

#include "navigation/models/app_notice_model.h"

#include <optional>

enum class AppStatusCubitEnum { loading, initial };

struct AppStatusState {
  AppStatusCubitEnum status = AppStatusCubitEnum::loading;
  std::optional<AppNoticeModel> appNotice;

  // Every new state carries a notice and is no longer loading.
  AppStatusState copyWith(const AppNoticeModel& notice) const {
    return AppStatusState{AppStatusCubitEnum::initial, notice};
  }
  bool operator==(const AppStatusState&) const = default;
};
