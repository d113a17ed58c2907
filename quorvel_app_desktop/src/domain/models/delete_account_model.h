#pragma once

#include <QString>

#include "domain/enums/reasons_to_delete_account_enum.h"
#include "domain/models/json_fields.h"

struct DeleteAccountModel {
  ReasonsToDeleteAccountEnum reason;
  QString suggestion;

  json_fields::Json toJson() const;
};
