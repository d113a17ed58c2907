/*
 * Turns a record's code, from either enumeration, into its qualified text.
 */
#include "zorp_exception/models/response_status_model.h"

QString ResponseStatusModel::codeText() const {
  return std::visit([](const auto& c) { return c.text(); }, code);
}
