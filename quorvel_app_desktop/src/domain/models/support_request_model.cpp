/*
 * Builds a support request from optional arguments and writes it as JSON. Omitted texts become
 * empty and an omitted type becomes general.
 */
#include "domain/models/support_request_model.h"

#include "date_time_helper.h"

using json_fields::Json;
namespace jf = json_fields;

SupportRequestModel::SupportRequestModel(const SupportRequestModelArgs& args)
    : id(args.id.value_or(QString())),
      userId(args.userId.value_or(QString())),
      type(args.type.value_or(SupportRequestTypeEnum::general)),
      title(args.title.value_or(QString())),
      company(args.company.value_or(QString())),
      email(args.email.value_or(QString())),
      message(args.message.value_or(QString())),
      createdAt(DateTimeHelper::getTimestamp()) {}

Json SupportRequestModel::toJson() const {
  // The status entry is the constant open and does not follow the status member. The name has no
  // argument to fill it, so it keeps the empty text it starts with.
  return Json{{"id", jf::str(id)},         {"name", jf::str(name)},
              {"userId", jf::str(userId)}, {"type", jf::name(type)},
              {"title", jf::str(title)},   {"company", jf::str(company)},
              {"email", jf::str(email)},   {"message", jf::str(message)},
              {"createdAt", createdAt},    {"status", jf::name(SupportStatusEnum(SupportStatusEnum::open))}};
}
