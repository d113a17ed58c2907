/*
 * Defers the lookup to the returned lambda, so making a source does not touch the cloud services.
 */
#include "core/repositories/cloud_document_source.h"

#include "core/services/cloud/firebase_helper.h"

namespace quorvel::cloud {

DocumentSource currentDocuments() {
  return []() -> DocumentClient& { return CloudServices::instance().documents(); };
}

}  // namespace quorvel::cloud
