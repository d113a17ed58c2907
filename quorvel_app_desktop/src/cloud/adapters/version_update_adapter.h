#pragma once

#include "domain/models/json_fields.h"
#include "domain/models/version_control_model.h"

// A version record of the "updates" collection as the program's model.
class VersionUpdateAdapter {
 public:
  VersionUpdateAdapter() = delete;

  static inline const char* kDesktopType = "desktop";
  static inline const char* kKavelType = "kavel";

  // "type" selects the kind of the entries ("desktop": application entries, "kavel": firmware releases);
  // another or no type, or no "versions", gives the default record. One entry that cannot be read fails
  // the whole read (thrown).
  static VersionControlModel getVersionFromData(const json_fields::Json& map);
};
