/*
 * Runs the settings and firmware logic of one instrument on two models: _kavel, the values taken
 * as stored, and _kavelModified, a clone that takes the user's edits. After a start delay _init()
 * resolves the device and publishes the clone; handlers change it, and the save methods send it
 * through the injected services and copy it into _kavel only after a success. Cancelling clones
 * _kavel anew. Work that resumes after a wait first tests a weak reference to alive_, since the
 * cubit may be gone by then.
 */
#include "device_screens/kavel/kavel_cubit.h"

#include "device_link_app/services/device_service.h"
#include "device_link_app/services/device_update_service.h"
#include "domain/helpers/field_format_helper.h"
#include "domain/helpers/validator_helper.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"

// Each hook looks up its singleton when called, not when the set is built. The cubit tests a hook
// before using it, so an empty one turns that action off.
KavelCubitServices KavelCubitServices::program() {
  KavelCubitServices s;
  s.setSystemSettings = [](KavelSystemSettings settings, QString usbId) {
    return KavelUsbService::instance().setSystemSettings(std::move(settings), std::move(usbId));
  };
  s.setTestsSettings = [](KavelTestConfigModel config, QString usbId) {
    return KavelUsbService::instance().setTestsSettings(std::move(config), std::move(usbId));
  };
  s.setPassword = [](QString pin, QString usbId) {
    return KavelUsbService::instance().setPassword(std::move(pin), std::move(usbId));
  };
  s.getUpdates = [] { return DeviceUpdateService::instance().getUpdates(DeviceTypeEnum::kavel); };
  s.checkIfDeviceIsUpdated = [](const VersionModel& v) {
    return DeviceUpdateService::instance().checkIfDeviceIsUpdated(v);
  };
  s.processUpdate = [](QString usbId, std::shared_ptr<const VersionUpdateModel> release) {
    return DeviceUpdateService::instance().processUpdate(std::move(usbId), std::move(release));
  };
  return s;
}

KavelCubit::KavelCubit(DeviceService* deviceService, KavelCubitServices services)
    : framework::Cubit<KavelState>(KavelState{}), services_(std::move(services)) {
  setUpDecorator(deviceService);
  update();
  _init();
}

KavelCubit::~KavelCubit() { *alive_ = false; }

void KavelCubit::close() {
  setUpDecorator(nullptr);
  framework::Cubit<KavelState>::close();
}

// Clones on first use, so an edit made early still does not touch _kavel. Returns null while there
// is neither a clone nor a device, and the handlers then do nothing.
std::shared_ptr<KavelModel> KavelCubit::kavelModified() {
  if (!_kavelModified && _kavel) _kavelModified = std::make_shared<KavelModel>(KavelModel::clone(*_kavel));
  return _kavelModified;
}

QString KavelCubit::usbIdOf(const KavelModel& model) const {
  return model.usbConnection && model.usbConnection->usbId ? *model.usbConnection->usbId : QString();
}

bool KavelCubit::checkIfDeviceIsUpdated(const KavelModel& model) const {
  return services_.checkIfDeviceIsUpdated ? services_.checkIfDeviceIsUpdated(model.version) : false;
}

// An older or equal version is never an update; without a record there is nothing to offer.
KavelCubit::FirmwareOffer KavelCubit::firmwareOffer(const KavelModel& model) const {
  FirmwareOffer offer;
  if (const auto& record = state().version) {
    for (const auto& entry : record->versions) {
      // Skips null entries and versions not above the installed one: with 1.2 installed, the list
      // 1.1, 1.4, 1.3 leaves 1.4 as newest.
      if (!entry || DeviceUpdateService::compare(entry->version, model.version) <= 0) continue;
      if (!offer.newest || DeviceUpdateService::compare(entry->version, offer.newest->version) > 0)
        offer.newest = entry;
    }
  }
  // The service's answer comes first: upToDate wins even when the loop found a newer entry.
  if (checkIfDeviceIsUpdated(model))
    offer.kind = FirmwareOffer::Kind::upToDate;
  else
    offer.kind = offer.newest ? FirmwareOffer::Kind::available : FirmwareOffer::Kind::none;
  return offer;
}

void KavelCubit::_init() {
  // Not awaited: the version list and the device may arrive in either order, and each passes only
  // its own fields to copyWith().
  auto load = _loadVersion();
  std::weak_ptr<bool> alive = alive_;
  startTimer_ = quorvel::Scheduler::instance().singleShot(kResolveDelayMs, [this, alive] {
    if (alive.expired()) return;
    _kavel = std::dynamic_pointer_cast<KavelModel>(getDevice());
    if (!_kavel) {
      // The page still gets a model to show, a default one instead of null.
      emitState(state().copyWith({.kavel = std::make_shared<KavelModel>(), .status = KavelStatus::noDevice}));
      return;
    }
    _kavelModified = std::make_shared<KavelModel>(KavelModel::clone(*_kavel));
    _update();
  });
}

QCoro::Task<void> KavelCubit::_loadVersion() {
  if (!services_.getUpdates) co_return;
  std::weak_ptr<bool> alive = alive_;
  auto read = services_.getUpdates();
  auto result = co_await std::move(read);
  // The cubit may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (alive.expired()) co_return;
  emitState(
      state().copyWith({.version = std::make_shared<const VersionControlModel>(std::move(result.second))}));
}

void KavelCubit::_update() {
  // Order matters: initial goes out first and the firmware check then replaces it with bootloader
  // if needed; the other way round, initial would cover it.
  emitState(state().copyWith({.kavel = kavelModified(), .status = KavelStatus::initial}));
  _handleDeviceFirmwareOk();
}

void KavelCubit::_handleDeviceFirmwareOk() {
  const auto current = device();
  if (!isDeviceFirmwareOk(current.get())) emitState(state().copyWith({.status = KavelStatus::bootloader}));
}

// The text handlers change the clone without publishing a state; choices such as language or theme
// also call _update().
void KavelCubit::handleNameChange(const QString& name) {
  if (auto m = kavelModified()) m->name = name;
}

void KavelCubit::handleLanguageChange(LanguageEnum language) {
  if (auto m = kavelModified()) {
    m->info.language = language;
    _update();
  }
}

void KavelCubit::handleScreenTimeoutChange(int minutes) {
  if (auto m = kavelModified()) {
    m->info.displayTimeout = minutes;
    _update();
  }
}

void KavelCubit::handleInactivityChange(int minutes) {
  if (auto m = kavelModified()) {
    m->info.inactivityTimeout = minutes;
    _update();
  }
}

void KavelCubit::handleBrightnessChange(double value) {
  if (auto m = kavelModified()) {
    // The cast drops the fraction: 72.9 is stored as 72.
    m->info.brightness = static_cast<std::int64_t>(value);
    _update();
  }
}

void KavelCubit::handleThemeChange(bool isDark) {
  if (auto m = kavelModified()) {
    m->info.isDarkTheme = isDark;
    _update();
  }
}

void KavelCubit::handleTestNameChange(const QString& name) {
  if (auto m = kavelModified()) m->testConfig.name = name;
}

void KavelCubit::hasDurationChanged(const QString& duration) {
  if (auto m = kavelModified()) m->testConfig.duration = ValidatorHelper::validateTestDuration(duration);
}

void KavelCubit::handleTestDelayChange(int delay) {
  if (auto m = kavelModified()) {
    m->testConfig.delay = delay;
    _update();
  }
}

void KavelCubit::hasTriggerLevelChanged(const QString& trigger) {
  const QString digits = FieldFormatHelper::phone(trigger);
  // A text without digits leaves the stored level as it is.
  if (digits.isEmpty()) return;
  // toLongLong() gives 0 when the number does not fit into 64 bits.
  if (auto m = kavelModified()) m->testConfig.recordTriggerLevel = digits.toLongLong();
}

void KavelCubit::handleTestFrequencyWeightChange(FrequencyWeightEnum weight) {
  if (auto m = kavelModified()) {
    m->testConfig.recordFrequencyWeight = weight;
    _update();
  }
}

void KavelCubit::handleTestTimeWeightChange(TimeWeightEnum weight) {
  if (auto m = kavelModified()) {
    m->testConfig.recordTimeWeight = weight;
    _update();
  }
}

QCoro::Task<void> KavelCubit::handleSaveSystemSettings() {
  // Must run before the clone is read: it may switch _kavel to the connected device and give the
  // clone that device's connection, from which usbIdOf() takes the id.
  if (!canWriteToInstrument()) co_return;
  if (!systemSettingsFormKey.validate()) co_return;
  const auto edited = kavelModified();
  if (!edited || !services_.setSystemSettings) co_return;
  std::weak_ptr<bool> alive = alive_;
  KavelSystemSettings settings{.brightness = edited->info.brightness,
                               .name = edited->name,
                               .screenTimeout = edited->info.displayTimeout,
                               .inactivityTimeout = edited->info.inactivityTimeout,
                               .isDarkTheme = edited->info.isDarkTheme,
                               .language = edited->info.language};
  auto write = services_.setSystemSettings(settings, usbIdOf(*edited));
  const ResponseStatusModel result = co_await std::move(write);
  if (alive.expired()) co_return;
  // Just the six values sent are copied; edits to the test configuration stay unsaved in the
  // clone. After a failure _kavel is unchanged, so cancelling brings the old values back.
  if (result.isSuccess() && _kavel) {
    _kavel->name = edited->name;
    _kavel->info.displayTimeout = edited->info.displayTimeout;
    _kavel->info.inactivityTimeout = edited->info.inactivityTimeout;
    _kavel->info.language = edited->info.language;
    _kavel->info.brightness = edited->info.brightness;
    _kavel->info.isDarkTheme = edited->info.isDarkTheme;
    _update();
  }
  NotificationController::alert({.response = result});
}

QCoro::Task<void> KavelCubit::handleSaveTestSettings(QString name, QString duration, QString trigger) {
  if (!testSettingsFormKey.validate()) co_return;
  if (!canWriteToInstrument()) co_return;
  const auto edited = kavelModified();
  if (!edited || !services_.setTestsSettings) co_return;
  // The arguments overwrite what the handlers stored. hasTriggerLevelChanged() writes to the same
  // clone that edited points to, and a trigger without digits keeps the earlier level.
  edited->testConfig.name = name;
  hasTriggerLevelChanged(trigger);
  edited->testConfig.duration = ValidatorHelper::validateTestDuration(duration);
  std::weak_ptr<bool> alive = alive_;
  auto write = services_.setTestsSettings(edited->testConfig, usbIdOf(*edited));
  const ResponseStatusModel result = co_await std::move(write);
  if (alive.expired()) co_return;
  if (result.isSuccess() && _kavel) _kavel->testConfig = edited->testConfig;
  // Runs after a failure too, publishing the clone with the edits still in it.
  _update();
  NotificationController::alert({.response = result});
}

QCoro::Task<void> KavelCubit::changeDevicePassword(QString pin) {
  if (!canWriteToInstrument()) co_return;
  const auto edited = kavelModified();
  if (!edited || !services_.setPassword) co_return;
  edited->info.password = pin;
  std::weak_ptr<bool> alive = alive_;
  auto write = services_.setPassword(pin, usbIdOf(*edited));
  const ResponseStatusModel result = co_await std::move(write);
  if (alive.expired()) co_return;
  if (result.isSuccess() && _kavel) {
    _kavel->info.password = pin;
    _update();
  }
  // Closes the page after the delay whatever the result. The timer handle goes into closeTimers_
  // so that it outlives this coroutine, and the callback checks alive because the cubit may end
  // first.
  closeTimers_.emplace_back(quorvel::Scheduler::instance().singleShot(kPasswordCloseDelayMs, [alive] {
    if (!alive.expired()) NavigationController::pop();
  }));
  NotificationController::alert({.response = result});
}

QCoro::Task<void> KavelCubit::handleUpdateFirmware(std::shared_ptr<const VersionUpdateModel> version) {
  if (!services_.processUpdate) co_return;
  // The id comes from _kavel, not from the clone, and is empty if no device was resolved.
  const QString usbId = _kavel ? usbIdOf(*_kavel) : QString();
  auto run = services_.processUpdate(usbId, std::move(version));
  co_await std::move(run);
}

bool KavelCubit::canWriteToInstrument() {
  // Nothing was written: the user's edits stay, so that a save once the link is back sends them.
  if (!canSendDataToUsb()) return false;
  // A page opened from the remembered list before the instrument was read holds the remembered
  // model; the write goes to the connected one, and a success shows there.
  if (auto current = std::dynamic_pointer_cast<KavelModel>(device()); current && current != _kavel) {
    // The clone keeps the user's values and takes over just the connection; if there was none yet,
    // kavelModified() now makes one from the new _kavel.
    _kavel = current;
    if (auto edited = kavelModified()) edited->usbConnection = current->usbConnection;
  }
  return true;
}

void KavelCubit::handleCancelChanges() {
  // A page deleted after its module ended has nothing left to discard.
  if (isClosed() || !_kavel) return;
  // A new clone replaces the old one instead of being copied into it, because a save still waiting
  // holds the old one through its own pointer.
  _kavelModified = std::make_shared<KavelModel>(KavelModel::clone(*_kavel));
  _update();
}
