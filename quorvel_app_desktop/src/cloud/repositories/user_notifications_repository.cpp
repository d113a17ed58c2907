#include "cloud/repositories/user_notifications_repository.h"

#include "cloud/cloud_items.h"
#include "cloud/document_client.h"
#include "cloud/document_value_codec.h"
#include "zorp_exception/zorp_exception.h"

#include <QObject>

#include <algorithm>

using Json = nlohmann::ordered_json;
using quorvel::cloud::DocumentValueCodec;

namespace {

// What makes two versions of one entry the same entry: its id, or for an entry without one, everything but
// the status (the only field the pages change).
Json identityOf(const NotificationModel& n) {
  if (!n.id.isEmpty()) return Json(n.id.toStdString());
  Json key = n.toJson();
  key.erase("status");
  return key;
}

}  // namespace

UserNotificationsRepository::UserNotificationsRepository(DocumentAccessPtr access) : access_(std::move(access)) {}

UserNotificationsRepository::~UserNotificationsRepository() = default;

void UserNotificationsRepository::startListener() {
  listener_.reset();
  try {
    listener_ = access_->documents().listen(kCollection, access_->uid());
  } catch (...) {
    ZorpException::handle(std::current_exception());
    return;
  }
  QObject::connect(listener_.get(), &quorvel::cloud::DocumentListener::changed, listener_.get(),
                   [this](const Json& data) { handleListener(data); });
}

void UserNotificationsRepository::handleListener(const Json& data) {
  if (!data.is_object() || !data.contains(kField) || !data[kField].is_array()) return;
  remember(data[kField]);
  // Here one unreadable entry holds back the whole event; the last list stays in force.
  List list;
  try {
    for (const auto& item : data[kField]) list.push_back(NotificationModel::fromJson(item));
  } catch (...) {
    ZorpException::handle(std::current_exception());
    return;
  }
  stream_.add(std::move(list));
}

void UserNotificationsRepository::remember(const Json& items) {
  known_.clear();
  for (const auto& item : items) {
    try {
      known_.push_back({item, NotificationModel::fromJson(item)});
    } catch (...) {
      // Not ours to change: an entry we cannot read is left as it is.
    }
  }
}

QCoro::Task<ResponseWith<UserNotificationsRepository::List>> UserNotificationsRepository::get() {
  startListener();
  try {
    const Json map = co_await access_->documents().get(kCollection, access_->uid());
    List list;
    if (map.contains(kField) && map[kField].is_array() && !map[kField].empty()) {
      remember(map[kField]);
      list = quorvel::cloud::readItems<NotificationModel>(map[kField], &NotificationModel::fromJson);
    }
    co_return ResponseWith<List>{ResponseStatusModel{}, std::move(list)};
  } catch (...) {
    co_return ResponseWith<List>{ZorpException::handle(std::current_exception()), {}};
  }
}

QCoro::Task<ResponseWith<UserNotificationsRepository::List>> UserNotificationsRepository::update(List list) {
  // Each changed entry: its stored versions go, the new version comes, in one commit. Unchanged entries and
  // entries only the cloud has are not touched.
  Json removed = Json::array();
  Json added = Json::array();
  std::vector<Known> next = known_;
  try {
    for (const NotificationModel& entry : list) {
      const Json key = identityOf(entry);
      std::vector<size_t> matches;
      for (size_t i = 0; i < next.size(); ++i) {
        if (identityOf(next[i].model) == key) matches.push_back(i);
      }
      if (matches.size() == 1 && next[matches.front()].model == entry) continue;
      for (size_t i : matches) removed.push_back(DocumentValueCodec::encodeValue(next[i].stored));
      std::erase_if(next, [&](const Known& k) { return identityOf(k.model) == key; });
      const Json stored = entry.toJson();
      added.push_back(DocumentValueCodec::encodeValue(stored));
      next.push_back({stored, entry});
    }
    if (!added.empty()) {
      const auto documents = access_->client();  // held across the commit
      const QString uid = access_->uid();
      quorvel::cloud::validateDocumentId(uid);
      co_await documents->changeArray(kCollection, uid, QString::fromLatin1(kField), std::move(removed),
                                     std::move(added));
      known_ = std::move(next);
      if (listener_) listener_->pollNow();
    }
  } catch (...) {
    co_return ResponseWith<List>{ZorpException::handle(std::current_exception()), std::move(list)};
  }
  co_return ResponseWith<List>{ResponseStatusModel{}, std::move(list)};
}

void UserNotificationsRepository::dispose() {
  listener_.reset();
  known_.clear();
}
