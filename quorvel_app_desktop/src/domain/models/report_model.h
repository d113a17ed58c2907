#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "domain/enums/device_type_enum.h"
#include "domain/enums/report_status_enum.h"
#include "domain/models/json_fields.h"

// The named arguments of a new report; what is not given takes the default of its field.
struct ReportModelArgs {
  std::optional<QString> userId;
  std::optional<QString> name;
  std::optional<QString> deviceName;
  std::optional<QString> deviceId;
  std::optional<QString> deviceSerialNumber;
  std::optional<QString> evaluatedCompany;
  std::optional<QString> evaluatedEmployee;
  std::optional<QString> department;
  std::optional<QString> evaluatorCompany;
  std::optional<QString> evaluatorRegister;
  std::optional<QString> evaluatorName;
  std::optional<QString> testId;
  std::optional<QString> testPath;
  std::optional<std::int64_t> updatedAt;
  std::optional<ReportStatusEnum> status;
  std::optional<DeviceTypeEnum> deviceType;
  std::optional<QStringList> images;
};

// The base of a report stored in the cloud.
struct ReportModel {
  // A new report: a fresh UUID as id, a 6-character code, created now (DateTimeHelper::getTimestamp), named
  // "Report HH:mm" (local time) unless a name is given.
  explicit ReportModel(const ReportModelArgs& args = {});

  QString id;
  std::optional<QString> userId;
  QString name;
  std::optional<QString> deviceName;
  std::optional<QString> deviceId;
  std::optional<QString> deviceSerialNumber;
  QString evaluatedCompany;
  QString evaluatedEmployee;
  QString department;
  QString evaluatorCompany;
  QString evaluatorRegister;  // the evaluator's registration number
  QString evaluatorName;
  std::optional<QString> testId;
  std::optional<QString> testPath;
  QString code;
  std::int64_t createdAt = 0;
  std::optional<std::int64_t> updatedAt;
  ReportStatusEnum status = ReportStatusEnum::created;
  std::optional<DeviceTypeEnum> deviceType;
  QStringList images;

  json_fields::Json toJson() const;
  // The arguments of a report as its map gives them (for readers of derived reports).
  static ReportModelArgs argsFromJson(const json_fields::Json& map);
  // Built as the constructor would from the map's values, then "id", "code" and "createdAt", which must
  // be present, replace the new identifier, code and creation time.
  static ReportModel fromJson(const json_fields::Json& map);
  // Replaces id, code and createdAt with the map's required values.
  void takeIdentityFromJson(const json_fields::Json& map);

  bool operator==(const ReportModel&) const = default;
};
