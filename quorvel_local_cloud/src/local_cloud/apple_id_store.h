#pragma once

#include "local_cloud/account_store.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace quorvel::local_cloud {

// The stand-in Apple provider's own accounts: an e-mail, the subject of its tokens and the password that
// proves it, apart from the identity accounts (as a provider's accounts are).
class AppleIdStore {
 public:
  explicit AppleIdStore(QSqlDatabase db) : db_(std::move(db)) {}
  bool createSchema();

  std::optional<ProviderAccount> account(const QString& email) const;
  // Made anew (or again) for the e-mail.
  bool put(const QString& email, const ProviderAccount& account);

 private:
  QSqlDatabase db_;
};

}  // namespace quorvel::local_cloud
