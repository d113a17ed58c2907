#include "domain/models/delete_account_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json DeleteAccountModel::toJson() const {
  return Json{{"reason", jf::name(reason)}, {"suggestion", jf::str(suggestion)}};
}
