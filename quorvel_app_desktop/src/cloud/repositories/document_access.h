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
  // The current client as a shared owner: a call that uses it again after a suspension holds this, so a
  // sign-out meanwhile leaves it a retired client (whose calls fail) rather than a freed one.
  virtual std::shared_ptr<quorvel::cloud::DocumentClient> client() const = 0;
  // For a single call: the client keeps itself alive while one of its calls runs.
  quorvel::cloud::DocumentClient& documents() const { return *client(); }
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
