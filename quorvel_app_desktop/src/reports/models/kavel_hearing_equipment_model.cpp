/*
 * Converts a hearing protector record to and from JSON, and that round trip is also how the record
 * is cloned. Small readers stand between the map and the constructor: an absent value becomes a
 * default, while a value of the wrong type goes to the failure helper.
 */
#include "reports/models/kavel_hearing_equipment_model.h"

#include "domain/models/json_fields.h"

namespace jf = json_fields;
using Json = nlohmann::ordered_json;

namespace {

double toReal(const Json& value, const char* key) {
  if (!value.is_number()) jf::fail(key, "a number");
  return value.get<double>();
}

double readReal(const Json& map, const char* key) {
  const Json* v = jf::find(map, key);
  return v ? toReal(*v, key) : 0.0;
}

// An absent list becomes seven zeros, but a list that is present keeps its own length: five stored
// values stay five. Code that prints the bands therefore checks the size itself.
std::vector<double> readBands(const Json& map, const char* key) {
  const Json* list = jf::readList(map, key);
  if (!list) return std::vector<double>(KavelHearingEquipmentModel::kBandCount, 0.0);
  std::vector<double> out;
  out.reserve(list->size());
  for (const Json& item : *list) out.push_back(toReal(item, key));
  return out;
}

}  // namespace

// The strings and lists are moved out of the by-value argument pack, so a caller passing a
// temporary pays for no copy.
KavelHearingEquipmentModel::KavelHearingEquipmentModel(Args args)
    : ca(std::move(args.ca)),
      manufacturer(std::move(args.manufacturer)),
      name(std::move(args.name)),
      noiseReduction(std::move(args.noiseReduction)),
      nps(std::move(args.nps)),
      npsP(std::move(args.npsP)),
      npsPTotal(args.npsPTotal),
      npsTotal(args.npsTotal),
      nRRsf(args.nRRsf),
      standardDeviation(std::move(args.standardDeviation)),
      standard(std::move(args.standard)) {}

Json KavelHearingEquipmentModel::toJson() const {
  return Json{
      {"ca", jf::str(ca)},
      {"manufacturer", jf::str(manufacturer)},
      {"name", jf::str(name)},
      {"noiseReduction", noiseReduction},
      {"nps", nps},
      {"npsP", npsP},
      {"npsPTotal", npsPTotal},
      {"npsTotal", npsTotal},
      {"nRRsf", nRRsf},
      {"standardDeviation", standardDeviation},
      {"standard", jf::str(standard)},
  };
}

KavelHearingEquipmentModel KavelHearingEquipmentModel::fromJson(const Json& map) {
  jf::requireObject(map, "KavelHearingEquipmentModel");
  // A missing manufacturer becomes "N/A" and makes isNone() true, whereas a missing certificate
  // becomes "0" and does not. The designated initializers must keep the declaration order of Args.
  return KavelHearingEquipmentModel({
      .ca = jf::readString(map, "ca", QStringLiteral("0")),
      .manufacturer = jf::readString(map, "manufacturer", QStringLiteral("N/A")),
      .nRRsf = readReal(map, "nRRsf"),
      .name = jf::readString(map, "name", QStringLiteral("N/A")),
      .standard = jf::readString(map, "standard"),
      .noiseReduction = readBands(map, "noiseReduction"),
      .nps = readBands(map, "nps"),
      .npsP = readBands(map, "npsP"),
      .npsPTotal = readReal(map, "npsPTotal"),
      .npsTotal = readReal(map, "npsTotal"),
      .standardDeviation = readBands(map, "standardDeviation"),
  });
}
