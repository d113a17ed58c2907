#include "cloud/repositories/user_notifications_repository.h"

#include "cloud/cloud_items.h"
#include "cloud/document_client.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

#include <QObject>

#include <algorithm>

using Json = nlohmann::ordered_json;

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

UserNotificationsRepository::UserNotificationsRepository(DocumentAccessPtr access)
    : access_(std::move(access)) {}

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
  remember(data[kField], false);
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

void UserNotificationsRepository::remember(const Json& items, bool replace) {
  if (replace) known_.clear();
  for (const auto& item : items) {
    try {
      NotificationModel model = NotificationModel::fromJson(item);
      if (!replace &&
          std::any_of(known_.begin(), known_.end(), [&](const Known& k) { return k.model == model; }))
        continue;
      known_.push_back({item, std::move(model)});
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
  QString uid;
  try {
    uid = access_->uid();
    // Nothing can be sent for nobody: a write made after the sign-out (by a page taken down late) fails.
    if (uid.isEmpty()) throw zorp::StateError("Nobody is signed in");
  } catch (...) {
    co_return ResponseWith<List>{ZorpException::handle(std::current_exception()), std::move(list)};
  }
  // The entries this program changed (no version it last read equals them), each once, the last one of an
  // identity winning. Unchanged entries and entries only the cloud has are not touched.
  std::vector<std::pair<Json, Json>> changes;  // identity, stored form
  for (const NotificationModel& entry : list) {
    const bool unchanged =
        std::any_of(known_.begin(), known_.end(), [&](const Known& k) { return k.model == entry; });
    if (unchanged) continue;
    const Json key = identityOf(entry);
    std::erase_if(changes, [&](const auto& c) { return c.first == key; });
    changes.emplace_back(key, entry.toJson());
  }
  if (changes.empty()) co_return ResponseWith<List>{ResponseStatusModel{}, std::move(list)};
  // On the list as the cloud holds it at the write: every stored version of a changed entry gives way to
  // the new one (in the place of the first), so each entry is there once, in its newest version.
  const quorvel::cloud::DocumentClient::ArrayEdit edit =
      [changes](const Json& current) -> std::optional<Json> {
    Json out = Json::array();
    std::vector<bool> placed(changes.size(), false);
    for (const auto& item : current) {
      std::optional<Json> key;
      try {
        key = identityOf(NotificationModel::fromJson(item));
      } catch (...) {
        // Not ours to change: an entry we cannot read is left as it is.
      }
      const auto change =
          key ? std::find_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == *key; })
              : changes.end();
      if (change == changes.end()) {
        out.push_back(item);
        continue;
      }
      const size_t at = size_t(change - changes.begin());
      if (!placed[at]) out.push_back(change->second);
      placed[at] = true;
    }
    for (size_t i = 0; i < changes.size(); ++i) {
      if (!placed[i]) out.push_back(changes[i].second);
    }
    return out;
  };
  try {
    const auto documents = access_->client();  // held across the read and the write
    quorvel::cloud::validateDocumentId(uid);
    const std::optional<Json> written =
        co_await documents->editArray(kCollection, uid, QString::fromLatin1(kField), edit);
    if (written) remember(*written);
    if (listener_) listener_->pollNow();
  } catch (...) {
    co_return ResponseWith<List>{ZorpException::handle(std::current_exception()), std::move(list)};
  }
  co_return ResponseWith<List>{ResponseStatusModel{}, std::move(list)};
}

void UserNotificationsRepository::dispose() {
  listener_.reset();
  known_.clear();
}
