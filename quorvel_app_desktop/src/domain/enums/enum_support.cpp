/*
 * Builds the messages for failed lookups and throws them; neither function returns, so callers
 * such as byName need no value after the call.
 */
#include "domain/enums/enum_support.h"

#include "zorp_exception/errors.h"

void enum_support::throwUnknownName(const char* enumName, const QString& name) {
  throw zorp::ArgumentError(std::string("Invalid value name for ") + enumName + ": \"" + name.toStdString() +
                            "\"");
}

void enum_support::throwUnknownCode(const char* enumName, long long code) {
  throw zorp::ArgumentError(std::string("No value of ") + enumName + " has the code " + std::to_string(code));
}
