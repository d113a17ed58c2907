#pragma once

#include "cloud/repositories/document_access.h"
#include "domain/models/notification_model.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

#include <QMetaObject>
#include <QString>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace quorvel::cloud {
class DocumentListener;
}

// The signed-in account's notifications: one document in "user_notifications" whose "notifications" list the
// back end fills. Only the entries this program changed are written, into the list as the cloud holds it at
// the write (a read and a write guarded by the document's update time, tried again when another program
// wrote in between), so two programs signed in to one account neither erase each other's changes nor leave
// an entry in two versions.
class UserNotificationsRepository {
 public:
  static inline const QString kCollection = QStringLiteral("user_notifications");
  static constexpr const char* kField = "notifications";
  using List = std::vector<NotificationModel>;

  explicit UserNotificationsRepository(DocumentAccessPtr access = cloudDocumentAccess());
  ~UserNotificationsRepository();
  UserNotificationsRepository(const UserNotificationsRepository&) = delete;
  UserNotificationsRepository& operator=(const UserNotificationsRepository&) = delete;

  // (Re)starts the one document listener on the signed-in account's document.
  void startListener();
  // Starts the listener, then reads the document once; unreadable entries are skipped.
  QCoro::Task<ResponseWith<List>> get();
  // Writes the entries of `list` that differ from every version last read; the others stay untouched.
  // With nobody signed in nothing can be written, and that is a failure whatever the list holds.
  QCoro::Task<ResponseWith<List>> update(List list);
  void dispose();

  quorvel::Broadcast<List>& notificationsStream() { return stream_; }

 private:
  // One element as the cloud holds it and as it was read.
  struct Known {
    nlohmann::ordered_json stored;
    NotificationModel model;
  };

  void handleListener(const nlohmann::ordered_json& data);
  // A read or a write replaces what this program knows; a listener event only adds to it, since the list a
  // page will write back may still be the one it read before that event.
  void remember(const nlohmann::ordered_json& items, bool replace = true);

  DocumentAccessPtr access_;
  std::unique_ptr<quorvel::cloud::DocumentListener> listener_;
  std::vector<Known> known_;
  quorvel::Broadcast<List> stream_;
};
