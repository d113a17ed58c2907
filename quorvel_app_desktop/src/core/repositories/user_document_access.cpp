/*
 * Binds both functions to the process-wide cloud services and looks them up inside the lambdas, so
 * a changed client or account shows at the next call.
 */
#include "core/repositories/user_document_access.h"

#include "core/services/cloud/firebase_helper.h"

UserDocumentAccess UserDocumentAccess::fromCloudServices() {
  return {.documents = []() -> quorvel::cloud::DocumentClient& { return CloudServices::instance().documents(); },
          .uid =
              [] {
                const auto& user = CloudServices::instance().identity().currentUser();
                return user ? user->uid : QString();
              }};
}
