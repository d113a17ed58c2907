#include "cloud/services/evaluators_service.h"

EvaluatorsService::EvaluatorsService(SharedPrefService& prefs, UserRecordSource user)
    : RecordListService(prefs, kKey), user_(std::move(user)) {}

void EvaluatorsService::load() {
  if (!loadStored()) return;
  auto [name, register_] = user_ ? user_() : std::pair<QString, QString>{};
  // Without a usable name or register the validation refuses it, with its alert.
  create(EvaluatorModel(name, register_));
}

bool EvaluatorsService::isComplete(const EvaluatorModel& e) const {
  return hasMinLength(e.name) && hasMinLength(e.register_);
}
