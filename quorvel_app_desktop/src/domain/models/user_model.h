#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

#include "domain/enums/app_permissions_enum.h"
#include "domain/enums/user_status_enum.h"
#include "domain/models/company_model.h"
#include "domain/models/json_fields.h"
#include "domain/models/notification_model.h"
#include "domain/models/recent_activity_model.h"
#include "domain/models/report_model.h"
#include "domain/models/user_subscription_model.h"

// The signed-in user. notifications, activities, subscription and reports are neither read nor written:
// the user service fills them from their own cloud documents.
struct UserModel {
  std::optional<QString> id;
  std::optional<QString> name;
  std::optional<QString> email;
  QString phone;
  QString register_;  // the person's document number; key "register"
  CompanyModel company;
  std::vector<AppPermissionsEnum> permissions{AppPermissionsEnum::normal};
  UserStatusEnum status = UserStatusEnum::valid;
  std::vector<NotificationModel> notifications;
  std::vector<RecentActivityModel> activities;
  UserSubscriptionModel subscription;
  std::vector<ReportModel> reports;
  // The stored record's keys that could not be read (see fromJson): while such a field keeps its default,
  // toJson leaves it out, so that a write of this record keeps what is stored under it.
  QStringList unreadFields;

  json_fields::Json toJson() const;
  // Without `skipped` a field of another type, or a name of no value, fails the whole read. With it each
  // field is read on its own: one that cannot be read keeps its default, is named in unreadFields and its
  // failure is added to `skipped`.
  static UserModel fromJson(const json_fields::Json& map, std::vector<std::exception_ptr>* skipped = nullptr);
};
