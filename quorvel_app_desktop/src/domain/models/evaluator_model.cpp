#include "domain/models/evaluator_model.h"

#include <utility>

#include "domain/helpers/random_helper.h"

using json_fields::Json;
namespace jf = json_fields;

EvaluatorModel::EvaluatorModel(QString nameText, QString registerText)
    : id(RandomHelper::identifier(6)), name(std::move(nameText)), register_(std::move(registerText)) {}

Json EvaluatorModel::toJson() const {
  return Json{{"id", jf::str(id)}, {"name", jf::str(name)}, {"register", jf::str(register_)}};
}

EvaluatorModel EvaluatorModel::fromJson(const Json& map) {
  jf::requireObject(map, "EvaluatorModel");
  const QString storedId = jf::requireString(map, "id");
  EvaluatorModel evaluator(jf::readString(map, "name"), jf::readString(map, "register"));
  evaluator.id = storedId;
  return evaluator;
}
