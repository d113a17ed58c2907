// JSON forms of the Kavel test records: keys are the field names in field order, enumerations by
// value name, durations in whole microseconds.

#include "modules/kavel/domain/models/kavel_json_fields.h"
#include "modules/kavel/domain/models/kavel_test_model.h"

using namespace kavel_json;

namespace {

// Turns the list under key into records by calling T::fromJson on each element in order. When
// readList yields nothing the result is an empty vector, so callers cannot tell a missing list
// from an empty one. A single element that is not a map fails the whole read instead of being
// skipped.
template <typename T>
std::vector<T> readRecords(const Json& m, const char* key) {
  std::vector<T> out;
  const Json* v = readList(m, key);
  if (!v) return out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    // Checked before T::fromJson so that the error names the list's key and not some field inside
    // the element.
    if (!e.is_object()) fail(key, "a list of maps");
    out.push_back(T::fromJson(e));
  }
  return out;
}

// Reads one nested record. Without a map under key the result is T{}, so the defaults come from
// the type itself; with a map, even an empty one, T::fromJson decides the fallback for each key.
template <typename T>
T readRecord(const Json& m, const char* key) {
  const Json* v = readMap(m, key);
  return v ? T::fromJson(*v) : T{};
}

// Counterpart of readRecords. Starting from Json::array() matters: a default Json is null, so an
// empty vector would otherwise be written as null and not as an empty list.
template <typename T>
Json writeList(const std::vector<T>& list) {
  Json out = Json::array();
  for (const auto& e : list) out.push_back(e.toJson());
  return out;
}

}  // namespace

// ---- KavelStandardModel ----
Json KavelStandardModel::toJson() const {
  // Each inner pair starts with a string, which is what makes the braces build a map. An entry
  // that is not such a pair would turn the whole result into a list.
  return Json{{"id", str(id)},
              {"name", str(name)},
              {"criterion", criterion},
              {"doublingRate", doublingRate},
              {"threshold", threshold},
              {"peakThreshold", peakThreshold},
              {"frequencyWeight", json_fields::name(frequencyWeight)},
              {"timeWeight", json_fields::name(timeWeight)},
              {"weight", json_fields::name(weight)}};
}

KavelStandardModel KavelStandardModel::fromJson(const Json& m) {
  // A default-constructed model supplies the fallbacks, so a default changed in the type takes
  // effect here without touching this reader.
  const KavelStandardModel d;
  KavelStandardModel s;
  s.id = readString(m, "id", d.id);
  s.name = readString(m, "name", d.name);
  // The casts narrow the reader's integer to int and do not check the range themselves, so these
  // four values have to fit an int.
  s.criterion = static_cast<int>(readInt(m, "criterion", d.criterion));
  s.doublingRate = static_cast<int>(readInt(m, "doublingRate", d.doublingRate));
  s.threshold = static_cast<int>(readInt(m, "threshold", d.threshold));
  s.peakThreshold = static_cast<int>(readInt(m, "peakThreshold", d.peakThreshold));
  // The enumeration type is deduced from the fallback argument, so the fallback must have the
  // field's own type. toJson writes value names, so renaming an enumeration value also changes
  // what older JSON must contain to be read.
  s.frequencyWeight = readEnum(m, "frequencyWeight", d.frequencyWeight);
  s.timeWeight = readEnum(m, "timeWeight", d.timeWeight);
  s.weight = readEnum(m, "weight", d.weight);
  return s;
}

// ---- KavelDosimeterModel ----
Json KavelDosimeterModel::toJson() const {
  // The standard is nested as a map of its own, which is the shape readRecord expects when
  // fromJson reads it back.
  return Json{{"standard", standard.toJson()}, {"dose", dose},         {"doseProjected", doseProjected},
              {"leq", leq},                    {"twa", twa},           {"twaProjected", twaProjected},
              {"peaks", peaks}};
}

KavelDosimeterModel KavelDosimeterModel::fromJson(const Json& m) {
  KavelDosimeterModel d;
  // A missing standard becomes a default KavelStandardModel and does not fail the dosimeter.
  d.standard = readRecord<KavelStandardModel>(m, "standard");
  // The figures fall back to a literal zero and not to a default instance, so after reading, an
  // absent dose and a measured dose of 0.0 look the same.
  d.dose = readReal(m, "dose", 0.0);
  d.doseProjected = readReal(m, "doseProjected", 0.0);
  d.leq = readReal(m, "leq", 0.0);
  d.twa = readReal(m, "twa", 0.0);
  d.twaProjected = readReal(m, "twaProjected", 0.0);
  d.peaks = readInt(m, "peaks", 0);
  return d;
}

// ---- KavelChannelMetricModel ----
Json KavelChannelMetricModel::toJson() const {
  return Json{{"exposure", exposure}, {"exposureProjected", exposureProjected}, {"sel", sel}, {"laeq", laeq}};
}

// Every key is optional and falls back to 0.0, so an empty map gives four zeros. A key added to
// toJson needs its line here too, or the value is lost on a write and read back.
KavelChannelMetricModel KavelChannelMetricModel::fromJson(const Json& m) {
  KavelChannelMetricModel c;
  c.exposure = readReal(m, "exposure", 0.0);
  c.exposureProjected = readReal(m, "exposureProjected", 0.0);
  c.sel = readReal(m, "sel", 0.0);
  c.laeq = readReal(m, "laeq", 0.0);
  return c;
}

// ---- KavelPeakCountModel ----
Json KavelPeakCountModel::toJson() const {
  return Json{{"peaksDosOne", peaksDosOne}, {"peaksDosTwo", peaksDosTwo}, {"peaksDosThree", peaksDosThree}};
}

KavelPeakCountModel KavelPeakCountModel::fromJson(const Json& m) {
  KavelPeakCountModel p;
  // The fallback for these three keys is 85, while KavelChannelDataModel::fromJson uses 0 for the
  // same key names. The two readers are therefore not interchangeable for partial input.
  p.peaksDosOne = readInt(m, "peaksDosOne", 85);
  p.peaksDosTwo = readInt(m, "peaksDosTwo", 85);
  p.peaksDosThree = readInt(m, "peaksDosThree", 85);
  return p;
}

// ---- KavelTestCalibrationModel ----
Json KavelTestCalibrationModel::toJson() const {
  return Json{{"isPreCalibrated", isPreCalibrated}, {"isPosCalibrated", isPosCalibrated},
              {"offset", offset},                   {"preCalibratedAt", preCalibratedAt},
              {"posCalibratedAt", posCalibratedAt}, {"reference", json_fields::name(reference)}};
}

KavelTestCalibrationModel KavelTestCalibrationModel::fromJson(const Json& m) {
  // Fallbacks come from a default instance, so a map without calibration keys reads back as a
  // default calibration, flags, times and reference included.
  const KavelTestCalibrationModel d;
  KavelTestCalibrationModel c;
  c.isPreCalibrated = readBool(m, "isPreCalibrated", d.isPreCalibrated);
  c.isPosCalibrated = readBool(m, "isPosCalibrated", d.isPosCalibrated);
  c.offset = readReal(m, "offset", d.offset);
  c.preCalibratedAt = readInt(m, "preCalibratedAt", d.preCalibratedAt);
  c.posCalibratedAt = readInt(m, "posCalibratedAt", d.posCalibratedAt);
  c.reference = readEnum(m, "reference", d.reference);
  return c;
}

// ---- KavelTestRecordSettingsModel ----
Json KavelTestRecordSettingsModel::toJson() const {
  return Json{{"isRecordEnabled", isRecordEnabled},
              {"frequencyWeight", json_fields::name(frequencyWeight)},
              {"timeWeight", json_fields::name(timeWeight)},
              {"threshold", threshold}};
}

KavelTestRecordSettingsModel KavelTestRecordSettingsModel::fromJson(const Json& m) {
  // As with the calibration, the type's own defaults fill in for absent keys. They also apply when
  // the whole map is missing, since readRecord then returns a default object.
  const KavelTestRecordSettingsModel d;
  KavelTestRecordSettingsModel r;
  r.isRecordEnabled = readBool(m, "isRecordEnabled", d.isRecordEnabled);
  r.frequencyWeight = readEnum(m, "frequencyWeight", d.frequencyWeight);
  r.timeWeight = readEnum(m, "timeWeight", d.timeWeight);
  r.threshold = readInt(m, "threshold", d.threshold);
  return r;
}

// ---- KavelAudioPeakLogModel ----
Json KavelAudioPeakLogModel::toJson() const {
  // count() stores a bare number with no unit, so 1.5 seconds is written as 1500000. Giving these
  // fields another duration type would change the stored numbers and break the match with
  // readDuration.
  return Json{{"id", id},
              {"time", time.count()},
              {"duration", duration.count()},
              {"peak", peak},
              {"startAt", startAt},
              {"endAt", endAt},
              {"timeWeight", json_fields::name(timeWeight)},
              {"frequencyWeight", json_fields::name(frequencyWeight)},
              {"combinationWeight", json_fields::name(combinationWeight)},
              {"channel", json_fields::name(channel)},
              {"dosimeter", json_fields::name(dosimeter)}};
}

KavelAudioPeakLogModel KavelAudioPeakLogModel::fromJson(const Json& m) {
  // Only the durations and enumerations take their fallback from this default instance; the id,
  // the peak and the start and end values use a literal zero.
  const KavelAudioPeakLogModel d;
  KavelAudioPeakLogModel e;
  e.id = readInt(m, "id", 0);
  e.time = readDuration(m, "time", d.time);
  e.duration = readDuration(m, "duration", d.duration);
  e.peak = readReal(m, "peak", 0.0);
  e.startAt = readInt(m, "startAt", 0);
  e.endAt = readInt(m, "endAt", 0);
  e.timeWeight = readEnum(m, "timeWeight", d.timeWeight);
  e.frequencyWeight = readEnum(m, "frequencyWeight", d.frequencyWeight);
  e.combinationWeight = readEnum(m, "combinationWeight", d.combinationWeight);
  e.channel = readEnum(m, "channel", d.channel);
  e.dosimeter = readEnum(m, "dosimeter", d.dosimeter);
  return e;
}

// ---- KavelAudioRecordsLogModel ----
Json KavelAudioRecordsLogModel::toJson() const {
  // Two kinds of time sit side by side: time and duration are chrono values written through
  // count(), while startedAt, endedAt and the offsets are already plain numbers and go out
  // unchanged.
  return Json{{"id", id},
              {"time", time.count()},
              {"duration", duration.count()},
              {"path", str(path)},
              {"peak", peak},
              {"startedAt", startedAt},
              {"endedAt", endedAt},
              {"offsetStart", offsetStart},
              {"offsetEnd", offsetEnd},
              {"filePosition", json_fields::name(filePosition)}};
}

KavelAudioRecordsLogModel KavelAudioRecordsLogModel::fromJson(const Json& m) {
  const KavelAudioRecordsLogModel d;
  KavelAudioRecordsLogModel r;
  r.id = readInt(m, "id", 0);
  r.time = readDuration(m, "time", d.time);
  r.duration = readDuration(m, "duration", d.duration);
  // The path is read without a fallback argument, unlike the other keys here, so the helper alone
  // decides what stands for no path.
  r.path = readOptString(m, "path");
  r.peak = readReal(m, "peak", 0.0);
  r.startedAt = readInt(m, "startedAt", 0);
  r.endedAt = readInt(m, "endedAt", 0);
  r.offsetStart = readInt(m, "offsetStart", 0);
  r.offsetEnd = readInt(m, "offsetEnd", 0);
  r.filePosition = readEnum(m, "filePosition", d.filePosition);
  return r;
}

// ---- KavelChannelDataModel ----
double KavelChannelDataModel::level(WeightCombinationEnum weight) const {
  // Picks the stored level for one frequency and time weighting, for example cSlow returns the
  // cSlow field. There is no default label, so a compiler that checks enumeration switches can
  // point out a value added without a case.
  switch (weight) {
    case WeightCombinationEnum::aFast: return aFast;
    case WeightCombinationEnum::aSlow: return aSlow;
    case WeightCombinationEnum::aImpulse: return aImpulse;
    case WeightCombinationEnum::cFast: return cFast;
    case WeightCombinationEnum::cSlow: return cSlow;
    case WeightCombinationEnum::cImpulse: return cImpulse;
    case WeightCombinationEnum::zFast: return zFast;
    case WeightCombinationEnum::zSlow: return zSlow;
    case WeightCombinationEnum::zImpulse: return zImpulse;
  }
  // Reached only by a value that matches no case, such as one cast from an out-of-range integer;
  // it then gets the aFast level.
  return aFast;
}

Json KavelChannelDataModel::toJson() const {
  Json bands = Json::array();
  // Every element of octaves is written, zeros included, so a record's position in the list is its
  // band index and fromJson can restore it by counting.
  for (double b : octaves) bands.push_back(b);
  // bands is moved into the last pair, so it must not be used after this statement. The key order
  // follows the fields and fromJson looks keys up by name, so the order has no effect on reading.
  return Json{{"index", index},
              {"timestamp", timestamp},
              {"peaksDosOne", peaksDosOne},
              {"peaksDosTwo", peaksDosTwo},
              {"peaksDosThree", peaksDosThree},
              {"peakCountBitField", peakCountBitField},
              {"overloadStartedAt", overloadStartedAt},
              {"overloadDuration", overloadDuration},
              {"duration", duration.count()},
              {"aFast", aFast},
              {"aSlow", aSlow},
              {"aImpulse", aImpulse},
              {"cFast", cFast},
              {"cSlow", cSlow},
              {"cImpulse", cImpulse},
              {"zFast", zFast},
              {"zSlow", zSlow},
              {"zImpulse", zImpulse},
              {"doseOne", doseOne},
              {"doseTwo", doseTwo},
              {"doseThree", doseThree},
              {"exposure", exposure},
              {"lAeq", lAeq},
              {"channel", json_fields::name(channel)},
              {"octaves", std::move(bands)}};
}

KavelChannelDataModel KavelChannelDataModel::fromJson(const Json& m) {
  // The record being filled doubles as the source of defaults for duration and channel. That works
  // because the argument is evaluated before the assignment, while the field still holds its
  // initial value.
  KavelChannelDataModel r;
  r.index = readInt(m, "index", 0);
  r.timestamp = readInt(m, "timestamp", 0);
  r.peaksDosOne = readInt(m, "peaksDosOne", 0);
  r.peaksDosTwo = readInt(m, "peaksDosTwo", 0);
  r.peaksDosThree = readInt(m, "peaksDosThree", 0);
  r.peakCountBitField = readInt(m, "peakCountBitField", 0);
  r.overloadStartedAt = readInt(m, "overloadStartedAt", 0);
  r.overloadDuration = readInt(m, "overloadDuration", 0);
  r.duration = readDuration(m, "duration", r.duration);
  r.aFast = readReal(m, "aFast", 0.0);
  r.aSlow = readReal(m, "aSlow", 0.0);
  r.aImpulse = readReal(m, "aImpulse", 0.0);
  r.cFast = readReal(m, "cFast", 0.0);
  r.cSlow = readReal(m, "cSlow", 0.0);
  r.cImpulse = readReal(m, "cImpulse", 0.0);
  r.zFast = readReal(m, "zFast", 0.0);
  r.zSlow = readReal(m, "zSlow", 0.0);
  r.zImpulse = readReal(m, "zImpulse", 0.0);
  r.doseOne = readReal(m, "doseOne", 0.0);
  r.doseTwo = readReal(m, "doseTwo", 0.0);
  r.doseThree = readReal(m, "doseThree", 0.0);
  r.exposure = readReal(m, "exposure", 0.0);
  r.lAeq = readReal(m, "lAeq", 0.0);
  r.channel = readEnum(m, "channel", r.channel);
  // Without this key the bands keep their default values. When it is there, the shape, the length
  // and each element are checked in that order, and the first mismatch fails the whole record.
  if (const Json* bands = find(m, "octaves")) {
    if (!bands->is_array()) fail("octaves", "a list");
    // This test is what keeps the index below inside octaves, so it has to come before the loop. A
    // list of 28 passes and one of 29 fails. The message spells the limit out, so it must be
    // changed together with kBandCount.
    if (bands->size() > static_cast<std::size_t>(kBandCount)) fail("octaves", "at most 28 bands");
    std::size_t i = 0;
    for (const auto& b : *bands) {
      // Integers count as numbers too, so 60 is accepted and stored as 60.0; a null or a string
      // among the bands is not.
      if (!b.is_number()) fail("octaves", "a list of numbers");
      // Bands are filled from the front. A list of three sets indexes 0, 1 and 2 and leaves the
      // others at their defaults, so shorter lists are accepted.
      r.octaves[i++] = b.get<double>();
    }
  }
  return r;
}

// ---- KavelChartCutLogModel ----
Json KavelChartCutLogModel::toJson() const {
  // A cut is stored as its start and end, not as a start and a length, and both are written as
  // tick counts like the other durations.
  return Json{{"id", id},
              {"start", start.count()},
              {"end", end.count()},
              {"doseMicOneReduction", doseMicOneReduction},
              {"doseMicTwoReduction", doseMicTwoReduction},
              {"doseMicThreeReduction", doseMicThreeReduction},
              {"doseMireOneReduction", doseMireOneReduction},
              {"doseMireTwoReduction", doseMireTwoReduction},
              {"doseMireThreeReduction", doseMireThreeReduction},
              {"channel", json_fields::name(channel)},
              {"note", note.toJson()}};
}

KavelChartCutLogModel KavelChartCutLogModel::fromJson(const Json& m) {
  KavelChartCutLogModel c;
  c.id = readInt(m, "id", 0);
  // c still holds the default for start at this point, so passing the field as its own fallback
  // leaves it unchanged when the key is absent. The same goes for end and channel.
  c.start = readDuration(m, "start", c.start);
  c.end = readDuration(m, "end", c.end);
  c.doseMicOneReduction = readReal(m, "doseMicOneReduction", 0.0);
  c.doseMicTwoReduction = readReal(m, "doseMicTwoReduction", 0.0);
  c.doseMicThreeReduction = readReal(m, "doseMicThreeReduction", 0.0);
  c.doseMireOneReduction = readReal(m, "doseMireOneReduction", 0.0);
  c.doseMireTwoReduction = readReal(m, "doseMireTwoReduction", 0.0);
  c.doseMireThreeReduction = readReal(m, "doseMireThreeReduction", 0.0);
  c.channel = readEnum(m, "channel", c.channel);
  // An absent note leaves the default NoteModel in place. Anything present has to be a map, and
  // that is checked here so the error names the note key.
  if (const Json* note = find(m, "note")) {
    if (!note->is_object()) fail("note", "a map");
    c.note = NoteModel::fromJson(*note);
  }
  return c;
}

// ---- KavelGeneralInfoModel ----
KavelDosimeterModel& KavelGeneralInfoModel::dosimeter(KavelChartDosimetersEnum which) {
  // Reuses the const overload so the mapping exists once. std::as_const is essential: without it
  // the call would pick this same overload and recurse without end. Casting const away is valid
  // because this object is not const here.
  return const_cast<KavelDosimeterModel&>(std::as_const(*this).dosimeter(which));
}

const KavelDosimeterModel& KavelGeneralInfoModel::dosimeter(KavelChartDosimetersEnum which) const {
  // The result refers to a member of this object, so it must not be kept longer than the object
  // lives. A new dosimeter needs a case here as well as its keys in toJson and fromJson.
  switch (which) {
    case KavelChartDosimetersEnum::micOne: return dosimeterMicOne;
    case KavelChartDosimetersEnum::micTwo: return dosimeterMicTwo;
    case KavelChartDosimetersEnum::micThree: return dosimeterMicThree;
    case KavelChartDosimetersEnum::mireOne: return dosimeterMireOne;
    case KavelChartDosimetersEnum::mireTwo: return dosimeterMireTwo;
    case KavelChartDosimetersEnum::mireThree: return dosimeterMireThree;
  }
  // A value outside the enumeration ends up at the first microphone dosimeter. Through the
  // non-const overload, a write with such a value would change that one.
  return dosimeterMicOne;
}

Json KavelGeneralInfoModel::toJson() const {
  // peaks and overloads hold the same record type, so nothing but the key tells the two lists
  // apart.
  return Json{{"peaks", writeList(peaks)},
              {"overloads", writeList(overloads)},
              {"records", writeList(records)},
              {"cuts", writeList(cuts)},
              {"micMetric", micMetric.toJson()},
              {"mireMetric", mireMetric.toJson()},
              {"peakCountMic", peakCountMic.toJson()},
              {"peakCountMire", peakCountMire.toJson()},
              {"dosimeterMicOne", dosimeterMicOne.toJson()},
              {"dosimeterMicTwo", dosimeterMicTwo.toJson()},
              {"dosimeterMicThree", dosimeterMicThree.toJson()},
              {"dosimeterMireOne", dosimeterMireOne.toJson()},
              {"dosimeterMireTwo", dosimeterMireTwo.toJson()},
              {"dosimeterMireThree", dosimeterMireThree.toJson()},
              {"micCalibration", micCalibration.toJson()},
              {"mireCalibration", mireCalibration.toJson()}};
}

KavelGeneralInfoModel KavelGeneralInfoModel::fromJson(const Json& m) {
  // No key is required at this level: missing lists read as empty and missing maps as default
  // records, so an empty map gives a usable default object. A malformed element inside a list
  // still fails the read.
  KavelGeneralInfoModel g;
  g.peaks = readRecords<KavelAudioPeakLogModel>(m, "peaks");
  g.overloads = readRecords<KavelAudioPeakLogModel>(m, "overloads");
  g.records = readRecords<KavelAudioRecordsLogModel>(m, "records");
  g.cuts = readRecords<KavelChartCutLogModel>(m, "cuts");
  g.micMetric = readRecord<KavelChannelMetricModel>(m, "micMetric");
  g.mireMetric = readRecord<KavelChannelMetricModel>(m, "mireMetric");
  g.peakCountMic = readRecord<KavelPeakCountModel>(m, "peakCountMic");
  g.peakCountMire = readRecord<KavelPeakCountModel>(m, "peakCountMire");
  g.dosimeterMicOne = readRecord<KavelDosimeterModel>(m, "dosimeterMicOne");
  g.dosimeterMicTwo = readRecord<KavelDosimeterModel>(m, "dosimeterMicTwo");
  g.dosimeterMicThree = readRecord<KavelDosimeterModel>(m, "dosimeterMicThree");
  g.dosimeterMireOne = readRecord<KavelDosimeterModel>(m, "dosimeterMireOne");
  g.dosimeterMireTwo = readRecord<KavelDosimeterModel>(m, "dosimeterMireTwo");
  g.dosimeterMireThree = readRecord<KavelDosimeterModel>(m, "dosimeterMireThree");
  g.micCalibration = readRecord<KavelTestCalibrationModel>(m, "micCalibration");
  g.mireCalibration = readRecord<KavelTestCalibrationModel>(m, "mireCalibration");
  return g;
}

// ---- KavelTestModel ----
KavelTestModel::KavelTestModel() { deviceType = DeviceTypeEnum::kavel; }

Json KavelTestModel::toJson() const {
  // The base map comes first and the instrument's keys are added to it. Assigning through the key
  // replaces an existing entry, so a key reused from the base would overwrite the base value.
  Json out = TestModel::toJson();
  out["length"] = length;
  // writeList takes a std::vector, so the samples are passed through the container's vector()
  // view; fromJson assigns a plain vector back.
  out["micData"] = writeList(micData.vector());
  out["mireData"] = writeList(mireData.vector());
  out["micOctaveMode"] = json_fields::name(micOctaveMode);
  out["mireOctaveMode"] = json_fields::name(mireOctaveMode);
  out["enabledChannels"] = json_fields::name(enabledChannels);
  out["preCalibratedChannels"] = json_fields::name(preCalibratedChannels);
  out["posCalibratedChannels"] = json_fields::name(posCalibratedChannels);
  out["generalInfo"] = generalInfo.toJson();
  out["recordSettings"] = recordSettings.toJson();
  return out;
}

KavelTestModel KavelTestModel::fromJson(const Json& m) {
  // The instrument's own keys are read with fallbacks and the shared ones are read directly here,
  // without calling TestModel::fromJson for this object. A key added to the base model therefore
  // has to be added below too, or it is dropped on reading.
  KavelTestModel t;
  t.length = readInt(m, "length", 0);
  t.micData = readRecords<KavelChannelDataModel>(m, "micData");
  t.mireData = readRecords<KavelChannelDataModel>(m, "mireData");
  // The freshly built t supplies the defaults, so an absent mode or channel key leaves the field
  // as the constructor set it.
  t.micOctaveMode = readEnum(m, "micOctaveMode", t.micOctaveMode);
  t.mireOctaveMode = readEnum(m, "mireOctaveMode", t.mireOctaveMode);
  t.enabledChannels = readEnum(m, "enabledChannels", t.enabledChannels);
  t.preCalibratedChannels = readEnum(m, "preCalibratedChannels", t.preCalibratedChannels);
  t.posCalibratedChannels = readEnum(m, "posCalibratedChannels", t.posCalibratedChannels);
  t.generalInfo = readRecord<KavelGeneralInfoModel>(m, "generalInfo");
  t.recordSettings = readRecord<KavelTestRecordSettingsModel>(m, "recordSettings");

  // The base keys are stricter here than in the base reader: most are required.
  t.id = readOptString(m, "id");
  // From here a missing key ends the read, and the samples already parsed into t are discarded
  // with it.
  t.name = requireString(m, "name");
  t.path = requireString(m, "path");
  t.createdAt = requireInt(m, "createdAt");
  t.updatedAt = requireInt(m, "updatedAt");
  t.deviceCalibratedAt = requireInt(m, "deviceCalibratedAt");
  t.headerVersion = requireInt(m, "headerVersion");
  t.logEntrySize = requireInt(m, "logEntrySize");
  // The integer is taken as microseconds, the reverse of count(): 60000000 becomes one minute.
  t.duration = std::chrono::microseconds(requireInt(m, "duration"));
  t.expectedDuration = std::chrono::microseconds(requireInt(m, "expectedDuration"));
  t.delay = std::chrono::microseconds(requireInt(m, "delay"));
  // The type is named explicitly because there is no fallback to deduce it from. The value read
  // replaces the one set by the constructor, so the input decides the device type.
  t.deviceType = requireEnum<DeviceTypeEnum>(m, "deviceType");
  const Json* version = readMap(m, "deviceVersion");
  // The dereference on the next line relies on fail not returning.
  if (!version) fail("deviceVersion", "a map (required)");
  t.deviceVersion = VersionModel::fromJson(*version);
  // Looked up by hand so that absence can be reported as a missing required key, separately from
  // the conversion in toBool.
  const Json* saved = find(m, "isSavedLocal");
  if (!saved) fail("isSavedLocal", "a boolean (required)");
  t.isSavedLocal = toBool(*saved, "isSavedLocal");
  t.deviceId = readOptString(m, "deviceId");
  t.serialNumber = readOptString(m, "serialNumber");
  // Children go through TestModel::fromJson and not through this reader, so the stricter rules
  // above do not apply to them. With no list the test has no children, and the order of the input
  // is kept.
  if (const Json* children = readList(m, "children")) {
    for (const auto& c : *children) {
      if (!c.is_object()) fail("children", "a list of maps");
      t.children.push_back(TestModel::fromJson(c));
    }
  }
  return t;
}
