#pragma once

#include "cloud/services/record_list_service.h"
#include "domain/models/analyzed_company_model.h"

// The signed-in user's analysed companies, for the report wizard's suggestions and the account pages.
class AnalyzedCompaniesService : public RecordListService<AnalyzedCompanyModel> {
 public:
  static inline const QString kKey = QStringLiteral("analyzedCompanies");

  explicit AnalyzedCompaniesService(SharedPrefService& prefs) : RecordListService(prefs, kKey) {}

  void load() { loadStored(); }
  ResponseStatusModel _processAnalyzedCompanies() { return save(); }

 protected:
  bool isComplete(const AnalyzedCompanyModel& c) const override {
    return hasMinLength(c.name) && hasMinLength(c.email) && hasMinLength(c.register_) &&
           hasMinLength(c.location);
  }
};
