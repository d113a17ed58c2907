/*
 * Looks the client up inside the lambda, so a provider can exist before cloud set-up.
 */
#include "core/repositories/cloud_documents.h"

#include "core/services/cloud/firebase_helper.h"

CloudDocumentsProvider currentCloudDocuments() {
  return []() -> quorvel::cloud::DocumentClient& { return CloudServices::instance().documents(); };
}
