/*
 * Writes a course card as a JSON map; an unset numVideos becomes null, so its key is present
 * either way.
 */
#include "domain/models/university_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json UniversityModel::toJson() const {
  return Json{
      {"title", jf::str(title)},  {"subtitle", jf::str(subtitle)}, {"deviceType", jf::name(deviceType)},
      {"startVideo", startVideo}, {"finishVideo", finishVideo},    {"numVideos", jf::num(numVideos)},
      {"url", jf::str(url)}};
}
