/*
 * Converts the test's editable extras to and from a JSON map. Reading changes the test in place,
 * field by field, and catches each field's error so the rest still load. Caught errors go to the
 * caller's list, or are dropped when there is none.
 */
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/models/kavel_json_fields.h"

nlohmann::ordered_json KavelTestAdapter::extraInfoToMap(const KavelTestModel& test) {
  nlohmann::ordered_json cuts = nlohmann::ordered_json::array();
  for (const auto& c : test.generalInfo.cuts) cuts.push_back(c.toJson());
  // The cuts are stored as a string holding JSON text, not as a nested array; the reader parses
  // that string a second time.
  nlohmann::ordered_json map{{"updatedAt", test.updatedAt}, {"cuts", cuts.dump()}};
  // The download put the instrument's serial number here; rewriting the file must not lose it.
  if (test.serialNumber && !test.serialNumber->isEmpty())
    map["serialNumber"] = test.serialNumber->toStdString();
  return map;
}

void KavelTestAdapter::processExtraInfoFromMap(const nlohmann::ordered_json& map, KavelTestModel& test,
                                               std::vector<std::exception_ptr>* skipped) {
  // A field of another type loses only itself: it is noted in `skipped` and the test opens without it.
  const auto skip = [skipped](std::exception_ptr error) {
    if (skipped) skipped->push_back(std::move(error));
  };
  try {
    test.updatedAt = json_fields::readInt(map, "updatedAt", test.updatedAt);
  } catch (...) {
    skip(std::current_exception());
  }
  if (const auto* serial = json_fields::find(map, "serialNumber")) {
    try {
      if (!serial->is_string()) json_fields::fail("serialNumber", "a text");
      // An empty serial number leaves the test's current one in place.
      if (!serial->get_ref<const std::string&>().empty())
        test.serialNumber = QString::fromStdString(serial->get<std::string>());
    } catch (...) {
      skip(std::current_exception());
    }
  }
  const auto* cutsText = json_fields::find(map, "cuts");
  if (!cutsText) return;
  constexpr const char* kCutsExpected = "the JSON text of a list (the test is opened without its cuts)";
  try {
    // The failure is thrown and caught right here so that it can be kept as an exception pointer.
    if (!cutsText->is_string()) json_fields::fail("cuts", kCutsExpected);
  } catch (...) {
    skip(std::current_exception());
    return;
  }
  // With exceptions off, malformed text gives a discarded value, which is not an array, so it
  // fails the same check as a non-list.
  const auto list = nlohmann::ordered_json::parse(cutsText->get_ref<const std::string&>(), nullptr, false);
  try {
    if (!list.is_array()) json_fields::fail("cuts", kCutsExpected);
  } catch (...) {
    skip(std::current_exception());
    return;
  }
  std::vector<KavelChartCutLogModel> cuts;
  cuts.reserve(list.size());
  for (const auto& entry : list) {
    try {
      if (!entry.is_object()) json_fields::fail("cuts", "a list of maps");
      cuts.push_back(KavelChartCutLogModel::fromJson(entry));
    } catch (...) {
      // An unreadable entry loses only itself.
      skip(std::current_exception());
    }
  }
  // Replaced only once the whole list is read: earlier returns keep the old cuts, an empty list
  // clears them, and three entries with one unreadable leave two.
  test.generalInfo.cuts = std::move(cuts);
}
