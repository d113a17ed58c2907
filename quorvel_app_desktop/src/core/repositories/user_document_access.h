#pragma once

#include <QString>

#include <functional>

namespace quorvel::cloud {
class DocumentClient;
}

// Where a repository of the signed-in user's cloud documents takes its database client (made anew at each
// token hand-over, so taken at each call) and the signed-in account's uid (empty when nobody is signed in).
struct UserDocumentAccess {
  std::function<quorvel::cloud::DocumentClient&()> documents;
  std::function<QString()> uid;

  // The process's cloud clients (CloudServices) and their identity client's current account.
  static UserDocumentAccess fromCloudServices();
};
