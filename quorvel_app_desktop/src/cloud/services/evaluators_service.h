#pragma once

#include <QString>
#include <functional>
#include <utility>

#include "cloud/services/record_list_service.h"
#include "domain/models/evaluator_model.h"

// The signed-in user's evaluators, for the report wizard's suggestions and the account pages.
class EvaluatorsService : public RecordListService<EvaluatorModel> {
 public:
  static inline const QString kKey = QStringLiteral("evaluators");
  // Name and register of the signed-in user's record.
  using UserRecordSource = std::function<std::pair<QString, QString>()>;

  EvaluatorsService(SharedPrefService& prefs, UserRecordSource user);

  // An empty stored list gets one evaluator made from the user's own name and register.
  void load();
  ResponseStatusModel _processEvaluators() { return save(); }

 protected:
  bool isComplete(const EvaluatorModel& e) const override;

 private:
  UserRecordSource user_;
};
