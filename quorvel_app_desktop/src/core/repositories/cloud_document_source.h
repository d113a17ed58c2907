#pragma once

#include "core/services/cloud/document_client.h"

#include <functional>

namespace quorvel::cloud {

// The database client a repository uses: taken anew at each call, since the cloud start-up makes a new
// client at each hand-over of the signed-in user's token.
using DocumentSource = std::function<DocumentClient&()>;

// The client of the process's cloud services (throws zorp::StateError before they are set up).
DocumentSource currentDocuments();

}  // namespace quorvel::cloud
