#pragma once

#include "core/services/cloud/document_client.h"

#include <functional>

// The document database client a repository calls. The client is made anew at each token hand-over, so
// repositories ask for the current one at each call.
using CloudDocumentsProvider = std::function<quorvel::cloud::DocumentClient&()>;

// CloudServices::instance().documents() at the moment of the call.
CloudDocumentsProvider currentCloudDocuments();
