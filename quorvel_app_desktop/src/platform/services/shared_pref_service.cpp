/*
 * Keeps JSON maps and lists as text in a key-value settings store, behind one process-wide service
 * built on first use. List calls turn the caller's plain key into a per-user one through
 * _processUserKey(), so the user provider has to be set before them or they work on the bare key.
 * Settings writes end in guardedWrite(), which turns an exception into a failed record, while
 * parse and type errors in the readers go up to the caller.
 */
#include "platform/services/shared_pref_service.h"

#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {
std::unique_ptr<SharedPrefService> g_instance;
// Belongs to the process, not to the instance: after init() has run, a service put in by
// replaceInstance() must be opened by whoever installs it.
bool g_initDone = false;

nlohmann::ordered_json decode(const QString& text) {
  const std::string utf8 = text.toStdString();
  return nlohmann::ordered_json::parse(utf8);
}
}  // namespace

SharedPrefService::SharedPrefService(std::unique_ptr<SettingsStore> store,
                                     std::unique_ptr<SecretStore> secrets, QString oauthClientSuffix)
    : store_(std::move(store)),
      secrets_(std::move(secrets)),
      oauthClientSuffix_(std::move(oauthClientSuffix)) {}

SharedPrefService::~SharedPrefService() = default;

std::unique_ptr<SharedPrefService> SharedPrefService::createDefault() {
  return std::make_unique<SharedPrefService>(
      std::make_unique<SettingsStore>(SettingsStore::defaultPath()),
      std::make_unique<SecretStore>(QStringLiteral("quorvel"), SecretStore::defaultFallbackPath()));
}

SharedPrefService& SharedPrefService::instance() {
  if (!g_instance) g_instance = createDefault();
  return *g_instance;
}

std::unique_ptr<SharedPrefService> SharedPrefService::replaceInstance(
    std::unique_ptr<SharedPrefService> service) {
  // The old service goes to the caller, who then decides how long references taken from instance()
  // stay valid. Passing null makes the next instance() build the default one.
  auto previous = std::move(g_instance);
  g_instance = std::move(service);
  return previous;
}

void SharedPrefService::init() {
  if (g_initDone) return;
  g_initDone = true;
  instance().open();
}

// User "u1" and key "recent" give "u1_recent"; with no provider or an empty user the key stays
// "recent".
QString SharedPrefService::_processUserKey(const QString& key, bool isUserAssociated) const {
  if (!isUserAssociated) return key;
  const QString user = userId_ ? userId_() : QString();
  return user.isEmpty() ? key : user + QLatin1Char('_') + key;
}

bool SharedPrefService::_isEmptyData(const std::optional<QString>& text) {
  return !text || text->isEmpty() || *text == QLatin1String("{}") || *text == QLatin1String("[{}]");
}

ResponseStatusModel SharedPrefService::guardedWrite(const QString& key, const QString& value) {
  try {
    store_->setString(key, value);
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
  return ResponseStatusModel{};
}

nlohmann::ordered_json SharedPrefService::getMap() {
  if (!store_->containsKey(kApplicationSettingsKey))
    guardedWrite(kApplicationSettingsKey, QStringLiteral("{}"));
  const auto text = store_->getString(kApplicationSettingsKey);
  if (_isEmptyData(text)) return nlohmann::ordered_json::object();
  auto json = decode(*text);
  // Valid JSON of another kind, such as [1], ends here.
  if (!json.is_object()) throw zorp::TypeError("applicationSettings is not an object");
  return json;
}

ResponseStatusModel SharedPrefService::saveMap(const nlohmann::ordered_json& map, bool isUserAssociated) {
  try {
    // dump() throws on text that is not valid UTF-8, outside guardedWrite's own try, hence the
    // outer one.
    return guardedWrite(_processUserKey(kApplicationSettingsKey, isUserAssociated),
                        QString::fromStdString(map.dump()));
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}

nlohmann::ordered_json SharedPrefService::getList(const QString& key) {
  const QString k = _processUserKey(key, true);
  // Passes the plain key, since saveList() adds the user prefix itself; passing k would add it
  // twice.
  if (!store_->containsKey(k)) saveList(nlohmann::ordered_json::array(), key);
  const auto text = store_->getString(k);
  if (_isEmptyData(text)) return nlohmann::ordered_json::array();
  auto json = decode(*text);
  if (!json.is_array()) throw zorp::TypeError(k.toStdString() + " is not a list");
  return json;
}

void SharedPrefService::saveList(const nlohmann::ordered_json& list, const QString& key) {
  try {
    guardedWrite(_processUserKey(key, true), QString::fromStdString(list.dump()));
  } catch (...) {
    ZorpException::handle(std::current_exception());
  }
}

void SharedPrefService::delete_(const QString& key) {
  try {
    store_->remove(_processUserKey(key, true));
  } catch (...) {
    ZorpException::handle(std::current_exception());
  }
}

QCoro::Task<> SharedPrefService::revokeAuthToken() {
  // Every string contains the empty string, so without this check an empty suffix would remove all
  // entries.
  if (oauthClientSuffix_.isEmpty()) co_return;
  try {
    for (const QString& key : store_->keys())
      if (key.contains(oauthClientSuffix_)) store_->remove(key);
  } catch (...) {
    // A failure here ends the settings pass, but the secrets below are still gone through.
    ZorpException::handle(std::current_exception());
  }
  for (const QString& key : co_await secrets_->keys())
    if (key.contains(oauthClientSuffix_)) co_await secrets_->remove(key);
}
