#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "domain/enums/support_request_type_enum.h"
#include "domain/enums/support_status_enum.h"
#include "domain/models/json_fields.h"

struct SupportRequestModelArgs {
  std::optional<QString> id;
  std::optional<QString> userId;
  std::optional<SupportRequestTypeEnum> type;
  std::optional<QString> title;
  std::optional<QString> company;
  std::optional<QString> email;
  std::optional<QString> message;
};

// A message of the user to support. The program only writes requests, always as open.
struct SupportRequestModel {
  // createdAt is the current time.
  explicit SupportRequestModel(const SupportRequestModelArgs& args = {});

  QString id;
  QString name;  // always empty
  QString userId;
  SupportRequestTypeEnum type = SupportRequestTypeEnum::general;
  QString title;
  QString company;
  QString email;
  QString message;
  std::int64_t createdAt = 0;
  SupportStatusEnum status = SupportStatusEnum::open;

  json_fields::Json toJson() const;
};
