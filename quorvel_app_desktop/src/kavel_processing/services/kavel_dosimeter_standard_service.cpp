/*
 * Answers lookups by linear search over the built-in standards, and merges them with the custom
 * ones a test carries in its dosimeters.
 */
#include "kavel_processing/services/kavel_dosimeter_standard_service.h"

#include "kavel_processing/constants/kavel_constants.h"
#include "kavel_processing/models/kavel_test_model.h"

const KavelDosimeterStandardService& KavelDosimeterStandardService::instance() {
  static const KavelDosimeterStandardService service;
  return service;
}

bool KavelDosimeterStandardService::checkIfRegisteredID(const QString& id) const {
  for (const auto& s : KavelConstants::kStandards()) {
    if (s.id == id) return true;
  }
  return false;
}

KavelStandardModel KavelDosimeterStandardService::getFromId(const QString& id) const {
  for (const auto& s : KavelConstants::kStandards()) {
    if (s.id == id) return s;
  }
  // The fallback has id "0", so an unknown id yields what getSinglesFromTest would treat as
  // custom; checkIfRegisteredID tells the cases apart.
  return KavelStandardModel{};
}

// Counts built-in names that contain the given one, case-sensitively: a name found in two of them
// gets "_2", one found in none stays as it is.
QString KavelDosimeterStandardService::handleCustomTestName(const QString& name) const {
  int count = 0;
  for (const auto& s : KavelConstants::kStandards()) {
    if (s.name.contains(name, Qt::CaseSensitive)) ++count;
  }
  if (count == 0) return name;
  return name + QLatin1Char('_') + QString::number(count);
}

std::vector<KavelStandardModel> KavelDosimeterStandardService::getSinglesFromTest(
    const KavelTestModel& test) const {
  const auto& builtIn = KavelConstants::kStandards();
  std::vector<KavelStandardModel> list(builtIn.begin(), builtIn.end());
  const auto& info = test.generalInfo;
  // Nothing is deduplicated: two dosimeters sharing one custom standard add it twice. Registered
  // ids are skipped because the list already starts with the built-ins.
  auto addCustom = [&list](const KavelDosimeterModel& d) {
    if (d.standard.id == QLatin1String("0")) list.push_back(d.standard);
  };
  if (test.enabledChannels.hasMic()) {
    addCustom(info.dosimeterMicOne);
    addCustom(info.dosimeterMicTwo);
    addCustom(info.dosimeterMicThree);
  }
  if (test.enabledChannels.hasMire()) {
    addCustom(info.dosimeterMireOne);
    addCustom(info.dosimeterMireTwo);
    addCustom(info.dosimeterMireThree);
  }
  return list;
}

// Returns a reference into the list or to the argument, so the result must not outlive either, nor
// a change that reallocates the list.
const KavelStandardModel& KavelDosimeterStandardService::getSameInstanceListFromName(
    const KavelStandardModel& standard, const std::vector<KavelStandardModel>& list) {
  for (const auto& s : list) {
    if (s.name == standard.name) return s;
  }
  return standard;
}
