/*
 * Builds reports from optional arguments and converts them to and from JSON. The constructor
 * generates the id, the code and the creation time, which the arguments cannot carry. Reading
 * therefore has two steps: argsFromJson collects the other values and the constructor applies
 * their defaults, then takeIdentityFromJson puts the stored identity over the generated one.
 */
#include "domain/models/report_model.h"

#include <QDateTime>

#include "date_time_helper.h"
#include "domain/helpers/random_helper.h"

using json_fields::Json;
namespace jf = json_fields;

ReportModel::ReportModel(const ReportModelArgs& args)
    : id(RandomHelper::generateUuid()),
      userId(args.userId),
      deviceName(args.deviceName),
      deviceId(args.deviceId),
      deviceSerialNumber(args.deviceSerialNumber),
      evaluatedCompany(args.evaluatedCompany.value_or(QString())),
      evaluatedEmployee(args.evaluatedEmployee.value_or(QString())),
      department(args.department.value_or(QString())),
      evaluatorCompany(args.evaluatorCompany.value_or(QString())),
      evaluatorRegister(args.evaluatorRegister.value_or(QString())),
      evaluatorName(args.evaluatorName.value_or(QString())),
      testId(args.testId),
      testPath(args.testPath),
      code(RandomHelper::identifier(6)),
      createdAt(DateTimeHelper::getTimestamp()),
      status(args.status.value_or(ReportStatusEnum::created)),
      deviceType(args.deviceType),
      images(args.images.value_or(QStringList())) {
  // The name is set in the body because its default needs createdAt, which is declared after name
  // and so is initialized later. A report created at 14:05 local time becomes "Report 14:05". A
  // given name is kept even if it is empty.
  name = args.name
             ? *args.name
             : QStringLiteral("Report ") +
                   QDateTime::fromMSecsSinceEpoch(createdAt).toLocalTime().toString(QStringLiteral("HH:mm"));
  // After construction updatedAt has a value: the given one, or else the creation time just taken.
  updatedAt = args.updatedAt ? args.updatedAt : std::optional<std::int64_t>(createdAt);
}

// Unset optionals are written as null with their key present. The readers treat null as absent, so
// they come back as unset arguments.
Json ReportModel::toJson() const {
  return Json{
      {"id", jf::str(id)},
      {"userId", jf::str(userId)},
      {"name", jf::str(name)},
      {"deviceName", jf::str(deviceName)},
      {"deviceId", jf::str(deviceId)},
      {"deviceSerialNumber", jf::str(deviceSerialNumber)},
      {"evaluatedCompany", jf::str(evaluatedCompany)},
      {"evaluatedEmployee", jf::str(evaluatedEmployee)},
      {"department", jf::str(department)},
      {"evaluatorCompany", jf::str(evaluatorCompany)},
      {"evaluatorRegister", jf::str(evaluatorRegister)},
      {"evaluatorName", jf::str(evaluatorName)},
      {"testId", jf::str(testId)},
      {"testPath", jf::str(testPath)},
      {"code", jf::str(code)},
      {"createdAt", createdAt},
      {"updatedAt", jf::num(updatedAt)},
      {"status", jf::name(status)},
      {"deviceType", jf::name(deviceType)},
      {"images", jf::strList(images)},
  };
}

// Absent keys stay unset here so that the defaults are decided in the constructor alone, for
// instance created for the status and an empty list for the images. The id, code and createdAt are
// not read in this step.
ReportModelArgs ReportModel::argsFromJson(const Json& map) {
  jf::requireObject(map, "ReportModel");
  return {
      .userId = jf::readOptString(map, "userId"),
      .name = jf::readOptString(map, "name"),
      .deviceName = jf::readOptString(map, "deviceName"),
      .deviceId = jf::readOptString(map, "deviceId"),
      .deviceSerialNumber = jf::readOptString(map, "deviceSerialNumber"),
      .evaluatedCompany = jf::readOptString(map, "evaluatedCompany"),
      .evaluatedEmployee = jf::readOptString(map, "evaluatedEmployee"),
      .department = jf::readOptString(map, "department"),
      .evaluatorCompany = jf::readOptString(map, "evaluatorCompany"),
      .evaluatorRegister = jf::readOptString(map, "evaluatorRegister"),
      .evaluatorName = jf::readOptString(map, "evaluatorName"),
      .testId = jf::readOptString(map, "testId"),
      .testPath = jf::readOptString(map, "testPath"),
      .updatedAt = jf::readOptInt(map, "updatedAt"),
      .status = jf::readOptEnum<ReportStatusEnum>(map, "status"),
      .deviceType = jf::readOptEnum<DeviceTypeEnum>(map, "deviceType"),
      .images = jf::readOptStringList(map, "images"),
  };
}

// The fields are assigned one after the other, so if "code" is missing the id has already been
// replaced when the exception leaves. fromJson is not affected, because its local report is then
// discarded.
void ReportModel::takeIdentityFromJson(const Json& map) {
  id = jf::requireString(map, "id");
  code = jf::requireString(map, "code");
  createdAt = jf::requireInt(map, "createdAt");
}

ReportModel ReportModel::fromJson(const Json& map) {
  ReportModel report(argsFromJson(map));
  // This has to follow construction, which would otherwise leave a new id, code and time in place.
  // It changes only those three, so a name or updatedAt that the constructor derived stays as
  // derived.
  report.takeIdentityFromJson(map);
  return report;
}
