#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace quorvel::local_cloud {

// The stand-in Apple provider's own accounts: an e-mail and the password that proves it, apart from the
// identity accounts (as a provider's accounts are).
class AppleIdStore {
 public:
  explicit AppleIdStore(QSqlDatabase db) : db_(std::move(db)) {}
  bool createSchema();

  std::optional<QString> passwordHash(const QString& email) const;
  bool add(const QString& email, const QString& passwordHash);

 private:
  QSqlDatabase db_;
};

}  // namespace quorvel::local_cloud
