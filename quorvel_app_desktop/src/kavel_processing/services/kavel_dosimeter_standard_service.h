#pragma once

#include <vector>

#include <QString>

#include "kavel_processing/models/kavel_standard_model.h"

class KavelTestModel;

// Looks up exposure standards. The registered standards are exactly the six built-in ones and
// never change, so the service is a stateless view over them and needs no lock.
class KavelDosimeterStandardService {
 public:
  static const KavelDosimeterStandardService& instance();

  bool checkIfRegisteredID(const QString& id) const;
  // The built-in standard with this id, or a new default standard.
  KavelStandardModel getFromId(const QString& id) const;
  // A custom standard's display name: "_" and the number of built-in names containing it.
  QString handleCustomTestName(const QString& name) const;
  // The six built-ins, then every custom ("0") standard of the enabled channels' dosimeters.
  std::vector<KavelStandardModel> getSinglesFromTest(const KavelTestModel& test) const;
  // The first element of `list` with the same name, else `standard` itself.
  static const KavelStandardModel& getSameInstanceListFromName(const KavelStandardModel& standard,
                                                               const std::vector<KavelStandardModel>& list);
};
