// JSON forms of the Kavel test records: keys are the field names in field order, enumerations by
// value name, durations in whole microseconds.

#include "kavel_processing/models/kavel_json_fields.h"
#include "kavel_processing/models/kavel_test_model.h"

using namespace kavel_json;

// ---- KavelStandardModel ----
constexpr auto kStandardFields = std::tuple{field("id", &KavelStandardModel::id),
                                            field("name", &KavelStandardModel::name),
                                            field("criterion", &KavelStandardModel::criterion),
                                            field("doublingRate", &KavelStandardModel::doublingRate),
                                            field("threshold", &KavelStandardModel::threshold),
                                            field("peakThreshold", &KavelStandardModel::peakThreshold),
                                            field("frequencyWeight", &KavelStandardModel::frequencyWeight),
                                            field("timeWeight", &KavelStandardModel::timeWeight),
                                            field("weight", &KavelStandardModel::weight)};

// The table is the one list of keys: a member added to the struct but not to the table is dropped
// on writing and keeps its default on reading, with no error.
Json KavelStandardModel::toJson() const { return writeFields(*this, kStandardFields); }

// Missing keys are no error: a map holding just "name" sets the name and leaves the other members
// at their defaults.
KavelStandardModel KavelStandardModel::fromJson(const Json& m) { return readFields(m, kStandardFields); }

// ---- KavelDosimeterModel ----
constexpr auto kDosimeterFields = std::tuple{field("standard", &KavelDosimeterModel::standard),
                                             field("dose", &KavelDosimeterModel::dose),
                                             field("doseProjected", &KavelDosimeterModel::doseProjected),
                                             field("leq", &KavelDosimeterModel::leq),
                                             field("twa", &KavelDosimeterModel::twa),
                                             field("twaProjected", &KavelDosimeterModel::twaProjected),
                                             field("peaks", &KavelDosimeterModel::peaks)};

// The standard is written as a nested map by its own toJson. The record's equality compares every
// member, so one missing from the table could make a record read back unequal to the one written.
Json KavelDosimeterModel::toJson() const { return writeFields(*this, kDosimeterFields); }

// A missing or null "standard" keeps the default standard, while the results beside it are still
// read.
KavelDosimeterModel KavelDosimeterModel::fromJson(const Json& m) { return readFields(m, kDosimeterFields); }

// ---- KavelChannelMetricModel ----
constexpr auto kChannelMetricFields =
    std::tuple{field("exposure", &KavelChannelMetricModel::exposure),
               field("exposureProjected", &KavelChannelMetricModel::exposureProjected),
               field("sel", &KavelChannelMetricModel::sel), field("laeq", &KavelChannelMetricModel::laeq)};

// The key here is "laeq", but a channel data record writes "lAeq". Keys are case-sensitive, so the
// two cannot be exchanged.
Json KavelChannelMetricModel::toJson() const { return writeFields(*this, kChannelMetricFields); }

// These members are reals, and the real reader takes a JSON integer too: 85 is read as 85.0, while
// the text "85" fails the read.
KavelChannelMetricModel KavelChannelMetricModel::fromJson(const Json& m) {
  return readFields(m, kChannelMetricFields);
}

// ---- KavelPeakCountModel ----
constexpr auto kPeakCountFields = std::tuple{field("peaksDosOne", &KavelPeakCountModel::peaksDosOne),
                                             field("peaksDosTwo", &KavelPeakCountModel::peaksDosTwo),
                                             field("peaksDosThree", &KavelPeakCountModel::peaksDosThree)};

// These three keys also occur in a channel data record, where they belong to one second of a
// channel.
Json KavelPeakCountModel::toJson() const { return writeFields(*this, kPeakCountFields); }

// The counts are read one by one, so a map with just "peaksDosTwo" leaves the other two at their
// defaults.
KavelPeakCountModel KavelPeakCountModel::fromJson(const Json& m) { return readFields(m, kPeakCountFields); }

// ---- KavelTestCalibrationModel ----
constexpr auto kTestCalibrationFields =
    std::tuple{field("isPreCalibrated", &KavelTestCalibrationModel::isPreCalibrated),
               field("isPosCalibrated", &KavelTestCalibrationModel::isPosCalibrated),
               field("offset", &KavelTestCalibrationModel::offset),
               field("preCalibratedAt", &KavelTestCalibrationModel::preCalibratedAt),
               field("posCalibratedAt", &KavelTestCalibrationModel::posCalibratedAt),
               field("reference", &KavelTestCalibrationModel::reference)};

// The "pos" spelling is part of the stored form. Changing a key here would make existing maps lose
// that value silently, because an unknown key is ignored and an absent one keeps the default.
Json KavelTestCalibrationModel::toJson() const { return writeFields(*this, kTestCalibrationFields); }

// The flags, times and levels are read independently of one another; a flag set to true does not
// make its time required.
KavelTestCalibrationModel KavelTestCalibrationModel::fromJson(const Json& m) {
  return readFields(m, kTestCalibrationFields);
}

// ---- KavelTestRecordSettingsModel ----
constexpr auto kTestRecordSettingsFields =
    std::tuple{field("isRecordEnabled", &KavelTestRecordSettingsModel::isRecordEnabled),
               field("frequencyWeight", &KavelTestRecordSettingsModel::frequencyWeight),
               field("timeWeight", &KavelTestRecordSettingsModel::timeWeight),
               field("threshold", &KavelTestRecordSettingsModel::threshold)};

// These settings are nested under "recordSettings" in a test's map, so their short keys do not
// clash with the test's own.
Json KavelTestRecordSettingsModel::toJson() const { return writeFields(*this, kTestRecordSettingsFields); }

// Without "isRecordEnabled" the flag keeps the struct's default, and the weightings and threshold
// are read all the same.
KavelTestRecordSettingsModel KavelTestRecordSettingsModel::fromJson(const Json& m) {
  return readFields(m, kTestRecordSettingsFields);
}

// ---- KavelAudioPeakLogModel ----
constexpr auto kAudioPeakLogFields =
    std::tuple{field("id", &KavelAudioPeakLogModel::id),
               field("time", &KavelAudioPeakLogModel::time),
               field("duration", &KavelAudioPeakLogModel::duration),
               field("peak", &KavelAudioPeakLogModel::peak),
               field("startAt", &KavelAudioPeakLogModel::startAt),
               field("endAt", &KavelAudioPeakLogModel::endAt),
               field("timeWeight", &KavelAudioPeakLogModel::timeWeight),
               field("frequencyWeight", &KavelAudioPeakLogModel::frequencyWeight),
               field("combinationWeight", &KavelAudioPeakLogModel::combinationWeight),
               field("channel", &KavelAudioPeakLogModel::channel),
               field("dosimeter", &KavelAudioPeakLogModel::dosimeter)};

// Weightings, channel and dosimeter are written by name, so reordering an enumeration leaves
// stored events readable but renaming a value does not. A time of 1.5 seconds is written as
// 1500000.
Json KavelAudioPeakLogModel::toJson() const { return writeFields(*this, kAudioPeakLogFields); }

// The times and the duration are taken from the map as they stand; none of them is derived from
// the others.
KavelAudioPeakLogModel KavelAudioPeakLogModel::fromJson(const Json& m) {
  return readFields(m, kAudioPeakLogFields);
}

// ---- KavelAudioRecordsLogModel ----
constexpr auto kAudioRecordsLogFields =
    std::tuple{field("id", &KavelAudioRecordsLogModel::id),
               field("time", &KavelAudioRecordsLogModel::time),
               field("duration", &KavelAudioRecordsLogModel::duration),
               field("path", &KavelAudioRecordsLogModel::path),
               field("peak", &KavelAudioRecordsLogModel::peak),
               field("startedAt", &KavelAudioRecordsLogModel::startedAt),
               field("endedAt", &KavelAudioRecordsLogModel::endedAt),
               field("offsetStart", &KavelAudioRecordsLogModel::offsetStart),
               field("offsetEnd", &KavelAudioRecordsLogModel::offsetEnd),
               field("filePosition", &KavelAudioRecordsLogModel::filePosition)};

// "time" and "duration" are written as microsecond counts, while the start, end and offset members
// are plain integers written unchanged.
Json KavelAudioRecordsLogModel::toJson() const { return writeFields(*this, kAudioRecordsLogFields); }

// The path is the one field here read without a fallback: what the optional-text reader returns
// replaces the member outright.
KavelAudioRecordsLogModel KavelAudioRecordsLogModel::fromJson(const Json& m) {
  return readFields(m, kAudioRecordsLogFields);
}

// ---- KavelChannelDataModel ----
double KavelChannelDataModel::level(WeightCombinationEnum weight) const {
  // Maps a weighting to its member so that callers can choose a level at run time. With cSlow, for
  // example, the result is the cSlow member.
  switch (weight) {
    case WeightCombinationEnum::aFast:
      return aFast;
    case WeightCombinationEnum::aSlow:
      return aSlow;
    case WeightCombinationEnum::aImpulse:
      return aImpulse;
    case WeightCombinationEnum::cFast:
      return cFast;
    case WeightCombinationEnum::cSlow:
      return cSlow;
    case WeightCombinationEnum::cImpulse:
      return cImpulse;
    case WeightCombinationEnum::zFast:
      return zFast;
    case WeightCombinationEnum::zSlow:
      return zSlow;
    case WeightCombinationEnum::zImpulse:
      return zImpulse;
  }
  // Reached for a value with no case above; such a weighting gives the A-fast level.
  return aFast;
}

// The octave bands are left out because the field readers and writers have no form for a fixed
// array; toJson and fromJson handle them separately.
constexpr auto kChannelDataFields =
    std::tuple{field("index", &KavelChannelDataModel::index),
               field("timestamp", &KavelChannelDataModel::timestamp),
               field("peaksDosOne", &KavelChannelDataModel::peaksDosOne),
               field("peaksDosTwo", &KavelChannelDataModel::peaksDosTwo),
               field("peaksDosThree", &KavelChannelDataModel::peaksDosThree),
               field("peakCountBitField", &KavelChannelDataModel::peakCountBitField),
               field("overloadStartedAt", &KavelChannelDataModel::overloadStartedAt),
               field("overloadDuration", &KavelChannelDataModel::overloadDuration),
               field("duration", &KavelChannelDataModel::duration),
               field("aFast", &KavelChannelDataModel::aFast),
               field("aSlow", &KavelChannelDataModel::aSlow),
               field("aImpulse", &KavelChannelDataModel::aImpulse),
               field("cFast", &KavelChannelDataModel::cFast),
               field("cSlow", &KavelChannelDataModel::cSlow),
               field("cImpulse", &KavelChannelDataModel::cImpulse),
               field("zFast", &KavelChannelDataModel::zFast),
               field("zSlow", &KavelChannelDataModel::zSlow),
               field("zImpulse", &KavelChannelDataModel::zImpulse),
               field("doseOne", &KavelChannelDataModel::doseOne),
               field("doseTwo", &KavelChannelDataModel::doseTwo),
               field("doseThree", &KavelChannelDataModel::doseThree),
               field("exposure", &KavelChannelDataModel::exposure),
               field("lAeq", &KavelChannelDataModel::lAeq),
               field("channel", &KavelChannelDataModel::channel)};

// The octave bands follow the table's fields.
Json KavelChannelDataModel::toJson() const {
  Json out = writeFields(*this, kChannelDataFields);
  Json bands = Json::array();
  // All 28 bands are written, including those still at zero, so a written record has a full list.
  for (double b : octaves) bands.push_back(b);
  out["octaves"] = std::move(bands);
  return out;
}

KavelChannelDataModel KavelChannelDataModel::fromJson(const Json& m) {
  // The bands start as zeros from the member's initialiser and stay so when the map has no
  // "octaves".
  KavelChannelDataModel r = readFields(m, kChannelDataFields);
  if (const Json* bands = find(m, "octaves")) {
    if (!bands->is_array()) fail("octaves", "a list");
    // Has to come before the loop, which stores without a range check: a list of 29 would write
    // past the end of the array. A shorter list is accepted; 10 entries fill bands 0 to 9 and
    // leave 10 to 27 at zero.
    if (bands->size() > static_cast<std::size_t>(kBandCount)) fail("octaves", "at most 28 bands");
    std::size_t i = 0;
    for (const auto& b : *bands) {
      // One entry of another kind, a null included, fails the whole read instead of leaving a gap
      // that would shift the later bands.
      if (!b.is_number()) fail("octaves", "a list of numbers");
      r.octaves[i++] = b.get<double>();
    }
  }
  return r;
}

// ---- KavelChartCutLogModel ----
constexpr auto kChartCutLogFields =
    std::tuple{field("id", &KavelChartCutLogModel::id),
               field("start", &KavelChartCutLogModel::start),
               field("end", &KavelChartCutLogModel::end),
               field("doseMicOneReduction", &KavelChartCutLogModel::doseMicOneReduction),
               field("doseMicTwoReduction", &KavelChartCutLogModel::doseMicTwoReduction),
               field("doseMicThreeReduction", &KavelChartCutLogModel::doseMicThreeReduction),
               field("doseMireOneReduction", &KavelChartCutLogModel::doseMireOneReduction),
               field("doseMireTwoReduction", &KavelChartCutLogModel::doseMireTwoReduction),
               field("doseMireThreeReduction", &KavelChartCutLogModel::doseMireThreeReduction),
               field("channel", &KavelChartCutLogModel::channel),
               field("note", &KavelChartCutLogModel::note)};

// The six dose reductions are stored with the cut, next to its interval, so a reader gets them
// back without computing them again.
Json KavelChartCutLogModel::toJson() const { return writeFields(*this, kChartCutLogFields); }

// The note needs no code of its own: when the key is absent, the note made with the new record is
// kept. Reading the same map twice can therefore give notes that differ.
KavelChartCutLogModel KavelChartCutLogModel::fromJson(const Json& m) {
  return readFields(m, kChartCutLogFields);
}

// ---- KavelGeneralInfoModel ----
KavelDosimeterModel& KavelGeneralInfoModel::dosimeter(KavelChartDosimetersEnum which) {
  // as_const picks the const overload; without it this function would call itself without end.
  // Casting const away is valid because this overload is called on a non-const model.
  return const_cast<KavelDosimeterModel&>(std::as_const(*this).dosimeter(which));
}

// Holds the one mapping from enumeration value to member, which the non-const overload shares, so
// a new dosimeter needs its case added just here.
const KavelDosimeterModel& KavelGeneralInfoModel::dosimeter(KavelChartDosimetersEnum which) const {
  switch (which) {
    case KavelChartDosimetersEnum::micOne:
      return dosimeterMicOne;
    case KavelChartDosimetersEnum::micTwo:
      return dosimeterMicTwo;
    case KavelChartDosimetersEnum::micThree:
      return dosimeterMicThree;
    case KavelChartDosimetersEnum::mireOne:
      return dosimeterMireOne;
    case KavelChartDosimetersEnum::mireTwo:
      return dosimeterMireTwo;
    case KavelChartDosimetersEnum::mireThree:
      return dosimeterMireThree;
  }
  // A value with no case above gives the first microphone dosimeter, and through the non-const
  // overload a write would land there too.
  return dosimeterMicOne;
}

// The first four fields are lists and the others nested maps; the field types choose the matching
// reader and writer, so no entry here says which it is.
constexpr auto kGeneralInfoFields =
    std::tuple{field("peaks", &KavelGeneralInfoModel::peaks),
               field("overloads", &KavelGeneralInfoModel::overloads),
               field("records", &KavelGeneralInfoModel::records),
               field("cuts", &KavelGeneralInfoModel::cuts),
               field("micMetric", &KavelGeneralInfoModel::micMetric),
               field("mireMetric", &KavelGeneralInfoModel::mireMetric),
               field("peakCountMic", &KavelGeneralInfoModel::peakCountMic),
               field("peakCountMire", &KavelGeneralInfoModel::peakCountMire),
               field("dosimeterMicOne", &KavelGeneralInfoModel::dosimeterMicOne),
               field("dosimeterMicTwo", &KavelGeneralInfoModel::dosimeterMicTwo),
               field("dosimeterMicThree", &KavelGeneralInfoModel::dosimeterMicThree),
               field("dosimeterMireOne", &KavelGeneralInfoModel::dosimeterMireOne),
               field("dosimeterMireTwo", &KavelGeneralInfoModel::dosimeterMireTwo),
               field("dosimeterMireThree", &KavelGeneralInfoModel::dosimeterMireThree),
               field("micCalibration", &KavelGeneralInfoModel::micCalibration),
               field("mireCalibration", &KavelGeneralInfoModel::mireCalibration)};

// A list without entries is written as [] and not as null, because the list writer starts from an
// array.
Json KavelGeneralInfoModel::toJson() const { return writeFields(*this, kGeneralInfoFields); }

// A list in the map replaces the member, and an absent one leaves it empty. One entry that is not
// a map fails the read of the whole model.
KavelGeneralInfoModel KavelGeneralInfoModel::fromJson(const Json& m) {
  return readFields(m, kGeneralInfoFields);
}

// ---- KavelTestModel ----
KavelTestModel::KavelTestModel() { deviceType = DeviceTypeEnum::kavel; }

// A channel's records are shared between copies; the table reads and writes them as a plain list.
// Found by argument-dependent look-up from the field tables.
void readField(const Json& map, const char* key, KavelRecordList& out) {
  // Checked first because the list reader leaves the plain vector empty for an absent key, and the
  // assignment below would then replace the existing records with an empty list.
  if (!readList(map, key)) return;
  KavelRecordList::Vector records;
  // The plain list reader checks that the entries are maps and reads them one by one. The shared
  // list is replaced after that has succeeded, so a failing entry leaves out as it was.
  kavel_json::readField(map, key, records);
  out = KavelRecordList(std::move(records));
}
Json writeField(const KavelRecordList& list) {
  // Starting from an array makes a channel without records come out as [], which the reader above
  // takes as an empty list.
  Json out = Json::array();
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list[i].toJson());
  return out;
}

// The Kavel fields, after the base record's.
constexpr auto kTestFields =
    std::tuple{field("length", &KavelTestModel::length),
               field("micData", &KavelTestModel::micData),
               field("mireData", &KavelTestModel::mireData),
               field("micOctaveMode", &KavelTestModel::micOctaveMode),
               field("mireOctaveMode", &KavelTestModel::mireOctaveMode),
               field("enabledChannels", &KavelTestModel::enabledChannels),
               field("preCalibratedChannels", &KavelTestModel::preCalibratedChannels),
               field("posCalibratedChannels", &KavelTestModel::posCalibratedChannels),
               field("generalInfo", &KavelTestModel::generalInfo),
               field("recordSettings", &KavelTestModel::recordSettings)};

// The base map is passed in as the starting object, so its keys come first and the Kavel keys
// follow. A key present in both would keep its place but take the Kavel value.
Json KavelTestModel::toJson() const { return writeFields(*this, kTestFields, TestModel::toJson()); }

// Reads in two steps: the Kavel fields through the table, where an absent key keeps its default,
// then the base fields one by one. TestModel's own reader is used for the children but not for
// this record.
KavelTestModel KavelTestModel::fromJson(const Json& m) {
  KavelTestModel t;
  readFieldsInto(m, t, kTestFields);

  // The base keys are stricter here than in the base reader: most are required.
  t.id = readOptString(m, "id");
  // From here on a missing required key fails the read, so a map with just the Kavel fields is
  // refused.
  t.name = requireString(m, "name");
  t.path = requireString(m, "path");
  t.createdAt = requireInt(m, "createdAt");
  t.updatedAt = requireInt(m, "updatedAt");
  t.deviceCalibratedAt = requireInt(m, "deviceCalibratedAt");
  t.headerVersion = requireInt(m, "headerVersion");
  t.logEntrySize = requireInt(m, "logEntrySize");
  // Counts of whole microseconds: 60000000 is one minute. The conversion is spelled out because
  // the constructor of a chrono duration from a number is explicit.
  t.duration = std::chrono::microseconds(requireInt(m, "duration"));
  t.expectedDuration = std::chrono::microseconds(requireInt(m, "expectedDuration"));
  t.delay = std::chrono::microseconds(requireInt(m, "delay"));
  // The value in the map replaces the kavel set by the constructor, even when it names another
  // type.
  t.deviceType = requireEnum<DeviceTypeEnum>(m, "deviceType");
  // The nested map is looked up before it is read, so a missing version is reported under its own
  // key and the pointer is not used while null.
  const Json* version = readMap(m, "deviceVersion");
  if (!version) fail("deviceVersion", "a map (required)");
  t.deviceVersion = VersionModel::fromJson(*version);
  // Looked up by hand so that a missing flag fails the read instead of passing for false.
  const Json* saved = find(m, "isSavedLocal");
  if (!saved) fail("isSavedLocal", "a boolean (required)");
  t.isSavedLocal = toBool(*saved, "isSavedLocal");
  // The device id and serial number may be absent, like the test id above, so callers have to
  // allow for a test without them.
  t.deviceId = readOptString(m, "deviceId");
  t.serialNumber = readOptString(m, "serialNumber");
  // An absent list adds no children and is no error.
  if (const Json* children = readList(m, "children")) {
    for (const auto& c : *children) {
      if (!c.is_object()) fail("children", "a list of maps");
      // Children go through the base reader, so the required keys above are not enforced here for
      // them. They are appended in list order.
      t.children.push_back(TestModel::fromJson(c));
    }
  }
  return t;
}
