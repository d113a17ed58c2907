#include "domain/models/analyzed_company_model.h"

#include <utility>

#include "domain/helpers/random_helper.h"

using json_fields::Json;
namespace jf = json_fields;

AnalyzedCompanyModel::AnalyzedCompanyModel(QString nameText, QString emailText, QString registerText,
                                           QString locationText)
    : id(RandomHelper::identifier(6)),
      name(std::move(nameText)),
      email(std::move(emailText)),
      register_(std::move(registerText)),
      location(std::move(locationText)) {}

Json AnalyzedCompanyModel::toJson() const {
  return Json{{"id", jf::str(id)},
              {"name", jf::str(name)},
              {"email", jf::str(email)},
              {"register", jf::str(register_)},
              {"location", jf::str(location)}};
}

AnalyzedCompanyModel AnalyzedCompanyModel::fromJson(const Json& map) {
  jf::requireObject(map, "AnalyzedCompanyModel");
  const QString storedId = jf::requireString(map, "id");
  AnalyzedCompanyModel company(jf::readString(map, "name"), jf::readString(map, "email"),
                               jf::readString(map, "register"), jf::readString(map, "location"));
  company.id = storedId;
  return company;
}
