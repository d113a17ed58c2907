#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/services/secret_store.h"
#include "platform/services/settings_store.h"
#include "zorp_exception/models/response_status_model.h"

// The program's small local data in the settings store: the global application settings and, per
// signed-in user, lists under "<uid>_<key>". Maps and lists are kept as JSON text. Writes never throw:
// a failure goes to the error package and the previous state stays. The readers pass a stored text
// that is not valid JSON on to their caller.
class SharedPrefService {
 public:
  using UserIdProvider = std::function<QString()>;

  static inline const QString kApplicationSettingsKey = QStringLiteral("applicationSettings");
  // The OAuth client identifier's domain suffix (a setting): the desktop sign-in's token entries carry it.
  static inline const QString kDefaultOAuthClientSuffix = QStringLiteral(".apps.googleusercontent.com");

  SharedPrefService(std::unique_ptr<SettingsStore> store, std::unique_ptr<SecretStore> secrets,
                    QString oauthClientSuffix = kDefaultOAuthClientSuffix);
  ~SharedPrefService();

  // The stores in the per-user configuration folder.
  static std::unique_ptr<SharedPrefService> createDefault();
  static SharedPrefService& instance();
  static std::unique_ptr<SharedPrefService> replaceInstance(std::unique_ptr<SharedPrefService> service);
  // Once per process: opens the store.
  static void init();
  void open() { store_->load(); }

  // The authentication service tells who is signed in (empty: nobody).
  void setUserIdProvider(UserIdProvider provider) { userId_ = std::move(provider); }

  // The global application-settings object; {} when the entry is empty.
  nlohmann::ordered_json getMap();
  // Stores under "applicationSettings": the global entry unless told to associate it with the user. A
  // failed write is a failed record (the stored entry stays as it was).
  ResponseStatusModel saveMap(const nlohmann::ordered_json& map, bool isUserAssociated = false);
  // The list under the per-user key (created empty when missing); elements as decoded maps.
  nlohmann::ordered_json getList(const QString& key);
  void saveList(const nlohmann::ordered_json& list, const QString& key);
  void delete_(const QString& key);
  // Sign-out: removes every settings entry and every secret whose key contains the OAuth client suffix.
  QCoro::Task<> revokeAuthToken();

  SecretStore& secrets() { return *secrets_; }
  SettingsStore& store() { return *store_; }

  QString _processUserKey(const QString& key, bool isUserAssociated) const;
  static bool _isEmptyData(const std::optional<QString>& text);

 private:
  ResponseStatusModel guardedWrite(const QString& key, const QString& value);

  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<SecretStore> secrets_;
  QString oauthClientSuffix_;
  UserIdProvider userId_;
};
