#pragma once

#include <memory>
#include <vector>

#include "domain/models/authorization_model.h"
#include "domain/models/json_fields.h"

class DeviceModel;

// The account's instrument registry and sharing lists. The user service builds it; it has no reader.
struct UserSubscriptionModel {
  // Device records of any kind (a KavelModel too); each is written by its own writer.
  std::vector<std::shared_ptr<DeviceModel>> devices;
  std::vector<AuthorizationModel> authorizations;       // accounts that shared their instruments with us
  std::vector<AuthorizationModel> authorizationsGiven;  // accounts we gave access to

  json_fields::Json toJson() const;
};
