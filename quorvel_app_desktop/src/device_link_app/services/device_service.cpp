/*
 * Keeps two lists of models, those published by the USB controller and those remembered in the
 * settings. Construction starts the history load, handles the controller's current list,
 * subscribes to later ones and starts the refresh timer. Each controller list is compared with the
 * known models to find new, lost and returned instruments, and subscribers then get a new ready
 * list. Loading and saving the history take turns through historyLock_, and PINs go to the secret
 * store. Coroutines test a weak pointer to alive_ after a wait, before they touch members again.
 */
#include "device_link_app/services/device_service.h"

#include <QRegularExpression>

#include "device_link_app/services/usb_device_service.h"
#include "kavel_processing/models/kavel_model.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/shared_pref_service.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {

using Json = nlohmann::ordered_json;

// What a stored PIN holds in place of the PIN: the name of its entry in the secret store.
const QString kProtectedPrefix = QStringLiteral("protected:");

// Instruments that wait for data or are disconnected stay in connected_ but are left out of the
// published list.
bool isShown(UsbConnectionStatusEnum status) {
  return status == UsbConnectionStatusEnum::ready || status == UsbConnectionStatusEnum::bootloader;
}

void message(AppResponseCodesEnum code, int seconds = 8) {
  NotificationController::snackBar({.code = code, .duration = seconds});
}

}  // namespace

DeviceService::DeviceService(UsbController& controller, SharedPrefService& settings, DeviceRegistry registry)
    : controller_(controller), settings_(settings), registry_(std::move(registry)) {
  // Started before the listeners and the timer, so the load asks for historyLock_ ahead of any
  // change or save.
  _loadHistoryDevices();
  _startListeners();
  refreshTimer_ = quorvel::Scheduler::instance().periodic(kRefreshMs, [this] { _refreshDeviceData(); });
}

// dispose() stops new callbacks and ticks; coroutines still waiting find alive_ expired when they
// resume.
DeviceService::~DeviceService() {
  *alive_ = false;
  dispose();
}

void DeviceService::dispose() {
  _usbDevicesSubscription.cancel();
  refreshTimer_.cancel();
}

// For example, "SN-104_b" passes, while an empty text, "SN 104" and "a/b" do not.
bool DeviceService::isRegistrySerialNumber(const QString& serialNumber) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
  return serialNumber != QStringLiteral("N/A") && plain.match(serialNumber).hasMatch();
}

DeviceModelList DeviceService::readyDevices() const {
  DeviceModelList ready;
  for (const auto& device : connected_) {
    if (device->usbConnection && isShown(device->usbConnection->status)) ready.push_back(device);
  }
  return ready;
}

void DeviceService::publish() { readyStream_.add(readyDevices()); }

// The load takes the key out of the stored reference and does not build it again, so changing this
// form leaves references saved earlier readable.
QString DeviceService::secretKey(const QString& deviceId) const {
  return settings_._processUserKey(kHistoryKey, true) + QStringLiteral("_pin_") + deviceId;
}

QCoro::Task<void> DeviceService::_loadHistoryDevices() {
  std::weak_ptr<bool> alive = alive_;
  // This local reference is destroyed after the guard, so the lock still exists when it is
  // released, even if the service has gone.
  const auto lock = historyLock_;
  auto guard = co_await lock->lock();
  if (alive.expired()) co_return;
  _historyDevices.clear();
  Json list;
  try {
    list = settings_.getList(kHistoryKey);
  } catch (...) {
    ZorpException::handle(std::current_exception());
    historyLoaded_ = true;
    co_return;
  }
  // Taken as a copy because the PIN is put into the element before the model is built from it.
  for (Json element : list) {
    try {
      if (!element.is_object()) throw zorp::TypeError("history entry is not a map");
      const auto type = element.find("type");
      if (type == element.end() || !type->is_string()) throw zorp::TypeError("history entry without a type");
      const DeviceTypeEnum family =
          DeviceTypeEnum::fromValue(QString::fromStdString(type->get<std::string>()));
      const auto id = element.find("id");
      const auto name = element.find("name");
      // An entry with an empty id or name is passed over and the loop goes on, unlike a malformed
      // one, which throws and ends the load.
      if ((id != element.end() && id->is_string() && id->get<std::string>().empty()) ||
          (name != element.end() && name->is_string() && name->get<std::string>().empty())) {
        continue;
      }
      if (family != DeviceTypeEnum::kavel) continue;
      auto info = element.find("info");
      if (info != element.end() && info->is_object()) {
        auto password = info->find("password");
        if (password != info->end() && password->is_string()) {
          const QString stored = QString::fromStdString(password->get<std::string>());
          // The text after the prefix is the secret's key: "protected:K" reads entry K. A password
          // without the prefix is used as it stands and becomes a reference at the next save.
          if (stored.startsWith(kProtectedPrefix)) {
            auto read = settings_.secrets().read(stored.mid(kProtectedPrefix.size()));
            const std::optional<QString> pin = co_await std::move(read);
            if (alive.expired()) co_return;
            // A PIN that the secret store lost takes the record's default.
            if (pin) {
              *password = pin->toStdString();
            } else {
              info->erase("password");
            }
          }
        }
      }
      _historyDevices.push_back(std::make_shared<KavelModel>(KavelModel::fromJson(element)));
    } catch (...) {
      // Entries before the bad one stay loaded and those after it are not read: if the third of
      // five fails, two remain.
      ZorpException::handle(std::current_exception());
      break;
    }
  }
  historyLoaded_ = true;
}

QCoro::Task<void> DeviceService::_saveHistory() {
  std::weak_ptr<bool> alive = alive_;
  const auto lock = historyLock_;
  auto guard = co_await lock->lock();
  if (alive.expired()) co_return;
  auto write = writeHistory();
  co_await std::move(write);
}

// The caller must hold historyLock_ until this ends. The function waits between secret writes, and
// without the lock a second save could overtake it and have its newer list overwritten by the
// older one.
QCoro::Task<void> DeviceService::writeHistory() {
  std::weak_ptr<bool> alive = alive_;
  Json list = Json::array();
  std::vector<std::pair<QString, QString>> secrets;
  // Entries and PINs are gathered before the first wait, so both show the models at the same
  // moment even if a refresh changes them during the writes.
  for (const auto& device : _historyDevices) {
    Json entry = device->toJson();
    if (entry.contains("info") && entry["info"].is_object() && entry["info"].contains("password")) {
      const QString key = secretKey(device->id.value_or(QString()));
      secrets.emplace_back(key, device->info.password);
      entry["info"]["password"] = (kProtectedPrefix + key).toStdString();
    }
    list.push_back(std::move(entry));
  }
  // The PINs first, so that a stored reference always finds its secret.
  for (const auto& [key, pin] : secrets) {
    auto write = settings_.secrets().write(key, pin);
    const bool ok = co_await std::move(write);
    if (alive.expired()) co_return;
    // A failed write is reported, but the remaining PINs and the list are still written.
    if (!ok)
      ZorpException::handle(zorp::FileSystemException("Cannot store an instrument PIN", key.toStdString()));
  }
  settings_.saveList(list, kHistoryKey);
}

void DeviceService::_startListeners() {
  // Handled directly so that instruments found before this service existed are taken in without
  // waiting for the next list.
  _handleUsbConnectedDevicesCallback(controller_.connectedDevices());
  _usbDevicesSubscription = controller_.streamConnectedDevices().listen(
      [this](const UsbController::ListPtr& devices) { _handleUsbConnectedDevicesCallback(devices); });
}

void DeviceService::_handleUsbConnectedDevicesCallback(const UsbController::ListPtr& devices) {
  if (!devices) return;
  // Every model of the list is handled: the first list (at sign-in) can hold several instruments that
  // are already ready, and the controller publishes again only when one is plugged or unplugged.
  for (const auto& device : *devices) {
    const auto found = std::find_if(connected_.begin(), connected_.end(),
                                    [&](const auto& known) { return known->id == device->id; });
    if (found == connected_.end()) {
      // The rest of the list is looked at too: no later list may come to bring them.
      _handleDeviceConnected(device);
      continue;
    }
    const auto status = (*found)->usbConnection->status;
    // For an instrument that goes from ready to disconnected and back, insert() records the loss,
    // and remove() is true for the first ready list only; later ready lists find nothing to
    // remove. The set can hold raw pointers because models are not taken out of connected_.
    if (status == UsbConnectionStatusEnum::disconnected) {
      (*found)->dataMode = DeviceDataModeEnum::history;
      disconnected_.insert(found->get());
      message(AppResponseCodesEnum::deviceDisconnected);
    } else if (status == UsbConnectionStatusEnum::ready && disconnected_.remove(found->get())) {
      // Only an instrument that was gone is restored; the others are merely listed again.
      _handleDeviceConnectionRestored(*found);
    }
    publish();
  }
}

QCoro::Task<void> DeviceService::_handleDeviceConnected(std::shared_ptr<DeviceModel> device) {
  std::weak_ptr<bool> alive = alive_;
  // Added before the lookup waits, so a list that comes meanwhile finds this model and does not
  // connect it a second time.
  connected_.push_back(device);
  if (!registry_.get) {
    publish();
    co_return;
  }
  if (!isRegistrySerialNumber(device->serialNumber)) {
    // No cloud document can carry this serial number.
    message(AppResponseCodesEnum::deviceNotAvailable);
    publish();
    co_return;
  }
  auto read = registry_.get(device->serialNumber);
  auto [status, record] = co_await std::move(read);
  if (alive.expired()) co_return;
  if (status.isSuccess()) {
    message(AppResponseCodesEnum::deviceConnected);
    // Dividing by 60000 turns milliseconds into minutes: a gap of 1,800,000 gives 30 and rewrites
    // the record, 1,740,000 gives 29 and does not. A record newer than the reading gives a
    // negative gap and is left alone.
    if (record && (device->retrievedAt - record->deviceTimeAt) / 60000 >= 30 && registry_.createOrUpdate) {
      registry_.createOrUpdate(device);
    }
  } else if (status.isFailed()) {
    // Only a missing document is reported as not available; other failures give the not-ready
    // message. The model is published either way.
    message(status.hasCode(ZorpExceptionCodesEnum::grpcNotFound)
                ? AppResponseCodesEnum::deviceNotAvailable
                : AppResponseCodesEnum::deviceNotReadyToSendData);
  }
  publish();
}

void DeviceService::_handleDeviceConnectionRestored(const std::shared_ptr<DeviceModel>& device) {
  message(AppResponseCodesEnum::deviceConnectionRestored);
  const auto found = std::find_if(connected_.begin(), connected_.end(), [&](const auto& known) {
    return known->usbConnection && device->usbConnection &&
           known->usbConnection->usbId == device->usbConnection->usbId;
  });
  if (found == connected_.end() || !(*found)->usbConnection->usbId) return;
  // Not awaited: the call returns at the read's first wait, so the mode below can change to usb
  // while the read is still running.
  refresh(*(*found)->usbConnection->usbId, *found);
  (*found)->dataMode = DeviceDataModeEnum::usb;
}

bool DeviceService::isReading(const QString& usbId) const {
  return refreshing_.contains(usbId) || KavelUsbCommService::instance().isReadInFlight(usbId);
}

QCoro::Task<void> DeviceService::refresh(QString usbId, std::shared_ptr<DeviceModel> device) {
  // One full read in flight per instrument.
  if (isReading(usbId)) co_return;
  std::weak_ptr<bool> alive = alive_;
  // Entered before the read starts, so that a timer tick or a restored connection during it sees
  // the instrument as busy and leaves it alone.
  refreshing_.insert(usbId);
  auto read = UsbDeviceService::instance().refreshData(usbId, std::move(device));
  co_await std::move(read);
  if (alive.expired()) co_return;
  refreshing_.remove(usbId);
}

// Reads the instruments one after another. The timer keeps ticking during a long pass, and an
// overlapping pass skips an instrument whose read is under way.
QCoro::Task<void> DeviceService::_refreshDeviceData() {
  std::weak_ptr<bool> alive = alive_;
  const std::size_t count = connected_.size();
  for (std::size_t i = 0; i < count && i < connected_.size(); ++i) {
    // Copied out of the list because connected_ may grow and move its elements while the read
    // waits.
    const auto device = connected_[i];
    if (!device->usbConnection || !device->usbConnection->usbId) continue;
    if (device->usbConnection->status != UsbConnectionStatusEnum::ready) continue;
    const QString usbId = *device->usbConnection->usbId;
    if (UsbTaskController::instance().isTaskRunningForDevice(usbId) || isReading(usbId)) continue;
    auto read = refresh(usbId, device);
    co_await std::move(read);
    if (alive.expired()) co_return;
    publish();
    // The list grew while the read ran: the next tick starts again from the first model.
    if (connected_.size() != count) co_return;
  }
}

// Connected models are searched first, so a plugged-in instrument wins over its remembered entry
// with the same id. The call also changes state: it sets the found model's data mode and stores it
// in _currentDeviceModule, which keeps its earlier value when nothing matches.
std::shared_ptr<DeviceModel> DeviceService::getCurrentDeviceModule(bool showMessage) {
  for (const auto& device : connected_) {
    if (device->id == _currentDeviceId) {
      device->dataMode = DeviceDataModeEnum::usb;
      _currentDeviceModule = device;
      return device;
    }
  }
  for (const auto& device : _historyDevices) {
    if (device->id == _currentDeviceId) {
      device->dataMode = DeviceDataModeEnum::history;
      _currentDeviceModule = device;
      if (showMessage) message(AppResponseCodesEnum::deviceHistoryMode, 300);
      return device;
    }
  }
  if (showMessage) message(AppResponseCodesEnum::deviceNotAvailable, 300);
  return nullptr;
}

QCoro::Task<void> DeviceService::handleSelectedDevice(std::shared_ptr<DeviceModel> device) {
  // The load skips entries with an empty id or name, so such a device is not stored in the first
  // place.
  if (!device || !device->id || device->id->isEmpty() || device->name.isEmpty()) co_return;
  std::weak_ptr<bool> alive = alive_;
  // The history may still be loading (its PINs come from the secret store): a change made now
  // would be saved over the part not loaded yet.
  const auto lock = historyLock_;
  auto guard = co_await lock->lock();
  if (alive.expired()) co_return;
  // A known id is replaced at its place, so the order of the history stays and no duplicate
  // appears. The list shares the model with the caller, so changes made to it later go into the
  // next save.
  const auto found = std::find_if(_historyDevices.begin(), _historyDevices.end(),
                                  [&](const auto& known) { return known->id == device->id; });
  if (found != _historyDevices.end()) {
    *found = device;
  } else {
    _historyDevices.push_back(device);
  }
  auto write = writeHistory();
  co_await std::move(write);
}
