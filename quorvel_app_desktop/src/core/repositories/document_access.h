#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace quorvel::cloud {
class DocumentClient;
}

// Where a repository takes its database client and the signed-in account's uid. The cloud start-up
// makes a new client at each hand-over of the signed-in user's token, so a repository asks for it at
// each call.
class DocumentAccess {
 public:
  virtual ~DocumentAccess() = default;
  virtual quorvel::cloud::DocumentClient& documents() const = 0;
  // Empty when nobody is signed in.
  virtual QString uid() const = 0;
};
using DocumentAccessPtr = std::shared_ptr<const DocumentAccess>;

// The process's cloud clients and their identity client's current account, taken at each call (the
// client throws zorp::StateError before the cloud is set up).
DocumentAccessPtr cloudDocumentAccess();

// Over two functions (tests and tools); without a uid function the uid is empty.
DocumentAccessPtr documentAccessOf(std::function<quorvel::cloud::DocumentClient&()> documents,
                                   std::function<QString()> uid = {});
