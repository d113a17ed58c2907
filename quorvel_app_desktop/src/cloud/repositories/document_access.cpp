/*
 * Supplies two forms of DocumentAccess, one over the process's CloudServices and one over
 * functions given by the caller. Neither keeps a client or a uid: both look them up at each call,
 * so a repository holding the access pointer follows a change of account.
 */
#include "cloud/repositories/document_access.h"

#include "cloud/firebase_helper.h"

namespace {

class CloudDocumentAccess final : public DocumentAccess {
 public:
  std::shared_ptr<quorvel::cloud::DocumentClient> client() const override {
    return CloudServices::instance().sharedDocuments();
  }
  QString uid() const override {
    const auto& user = CloudServices::instance().identity().currentUser();
    return user ? user->uid : QString();
  }
};

class FunctionDocumentAccess final : public DocumentAccess {
 public:
  FunctionDocumentAccess(std::function<quorvel::cloud::DocumentClient&()> documents,
                         std::function<QString()> uid)
      : documents_(std::move(documents)), uid_(std::move(uid)) {}
  // Not owned: the caller's client outlives the repositories over it.
  std::shared_ptr<quorvel::cloud::DocumentClient> client() const override {
    // Aliasing an empty shared_ptr gives a pointer that is not null but owns nothing, so dropping
    // the last copy never deletes the caller's client.
    return std::shared_ptr<quorvel::cloud::DocumentClient>(std::shared_ptr<void>(), &documents_());
  }
  QString uid() const override { return uid_ ? uid_() : QString(); }

 private:
  std::function<quorvel::cloud::DocumentClient&()> documents_;
  std::function<QString()> uid_;
};

}  // namespace

DocumentAccessPtr cloudDocumentAccess() {
  // One stateless object serves all callers; it is made on the first call.
  static const auto access = std::make_shared<const CloudDocumentAccess>();
  return access;
}

DocumentAccessPtr documentAccessOf(std::function<quorvel::cloud::DocumentClient&()> documents,
                                   std::function<QString()> uid) {
  return std::make_shared<const FunctionDocumentAccess>(std::move(documents), std::move(uid));
}
