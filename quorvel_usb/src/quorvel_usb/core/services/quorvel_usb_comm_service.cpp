/*
 * Keeps the connection records up to date from two periodic timers. The listing tick stores the
 * plugged identifiers, adds missing records and starts a handshake pass over those still initial;
 * the liveness tick probes records past that stage and marks silent ones disconnected. A
 * disconnected record that is listed again returns to initial, which closes the cycle. Locks keep
 * listings from overlapping and additions out of a running pass, and changes go out through the
 * connected stream.
 */
#include "quorvel_usb/core/services/quorvel_usb_comm_service.h"

#include <QSet>

#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "zorp_exception/zorp_exception.h"

namespace {

std::unique_ptr<QuorvelUsbCommService>& slot() {
  static std::unique_ptr<QuorvelUsbCommService> service;
  return service;
}

quorvel::Scheduler& scheduler() { return quorvel::Scheduler::instance(); }

// Initial and waitingHandShake records belong to the handshake, and a disconnected one comes back
// through the listing, so none of these is probed.
bool isProbed(UsbConnectionStatusEnum status) {
  return status == UsbConnectionStatusEnum::waitingData || status == UsbConnectionStatusEnum::ready ||
         status == UsbConnectionStatusEnum::bootloader;
}

}  // namespace

QuorvelUsbCommService& QuorvelUsbCommService::instance() {
  auto& service = slot();
  if (!service) {
    // The constructor is private, so make_unique cannot be used. The slot is filled before
    // _init(), so anything that calls instance() during start-up gets this object instead of
    // building another.
    service.reset(new QuorvelUsbCommService());
    service->_init();
  }
  return *service;
}

void QuorvelUsbCommService::destroyInstance() { slot().reset(); }

bool QuorvelUsbCommService::hasInstance() { return slot() != nullptr; }

QuorvelUsbCommService::QuorvelUsbCommService() = default;
QuorvelUsbCommService::~QuorvelUsbCommService() = default;

// Ends future ticks and the forwarding of task lists; a coroutine already suspended is not
// cancelled by this.
void QuorvelUsbCommService::stop() {
  listingTimer_.cancel();
  livenessTimer_.cancel();
  taskSubscription_.cancel();
}

void QuorvelUsbCommService::_init() {
  _startTimer();
  _startListeners();
}

void QuorvelUsbCommService::_startTimer() {
  listingTimer_ = scheduler().periodic(kListingMs, [this] { _getConnected(); });
  livenessTimer_ = scheduler().periodic(kLivenessMs, [this] { _handleDeviceStillConnected(); });
}

void QuorvelUsbCommService::_startListeners() {
  taskSubscription_ = UsbTaskController::instance().streamTasks().listen(
      [this](const UsbTaskController::TaskListPtr& tasks) { taskStream_.add(tasks); });
}

// Keeps the first appearance of each identifier in order: A, B, A becomes A, B. A missing list
// gives an empty one.
QStringList QuorvelUsbCommService::_tempCleanRepeatedDevices(const std::optional<QStringList>& ids) {
  QStringList clean;
  if (!ids) {
    return clean;
  }
  QSet<QString> seen;
  for (const QString& id : *ids) {
    if (!seen.contains(id)) {
      seen.insert(id);
      clean.append(id);
    }
  }
  return clean;
}

// Linear search; a record without an identifier never matches, and null means no record.
std::shared_ptr<UsbConnectedDeviceModel> QuorvelUsbCommService::find(const QString& id) const {
  for (const auto& record : *_connectedDevices) {
    if (record->usbId == id) {
      return record;
    }
  }
  return nullptr;
}

QCoro::Task<void> QuorvelUsbCommService::_getConnected() {
  // A tick whose predecessor still lists is skipped, not queued.
  if (_listingLock.isLocked()) {
    co_return;
  }
  auto guard = co_await _listingLock.lock();
  try {
    auto coTask0 = getConnectedDevices();
    const ResponseWith<QStringList> listing = co_await std::move(coTask0);
    // A failed listing leaves the stored identifiers and the records as they were, but the
    // handshake pass below still runs.
    if (listing.first.isSuccess()) {
      _handlePluggedDevices(_tempCleanRepeatedDevices(listing.second));
    }
  } catch (...) {
    ZorpException::handle(std::current_exception());
  }
  // A pass already waiting for the lock will see what this listing added.
  if (!passWaiting_) {
    _verifyInitialConnection();
  }
}

QCoro::Task<void> QuorvelUsbCommService::_handlePluggedDevices(QStringList ids) {
  auto guard = co_await _pluggedDevicesLock.lock();
  // An identifier missing from the new listing does not touch its record; disconnection is decided
  // by the liveness probe alone.
  _pluggedDevices = ids;
  const std::int64_t now = scheduler().nowMs();
  for (const QString& id : ids) {
    if (auto record = find(id)) {
      // Back to initial, so that the next pass repeats the handshake for an instrument that was
      // plugged in again.
      if (record->status == UsbConnectionStatusEnum::disconnected) {
        record->status = UsbConnectionStatusEnum::initial;
      }
      record->lastSeenAt = now;
    } else {
      _handleNewConnectedDevice(id);
    }
  }
}

QCoro::Task<void> QuorvelUsbCommService::_handleNewConnectedDevice(QString id) {
  auto guard = co_await _connectedDevicesLock.lock();
  // An addition queued again while a long pass held the lock finds its record in place.
  if (find(id)) {
    co_return;
  }
  _connectedDevices->push_back(std::make_shared<UsbConnectedDeviceModel>(
      UsbConnectedDeviceModelArgs{.usbId = id, .deviceType = UsbDeviceTypeEnum::fromUsbId(id)}));
}

QCoro::Task<void> QuorvelUsbCommService::_verifyInitialConnection() {
  passWaiting_ = true;
  auto guard = co_await _connectedDevicesLock.lock();
  passWaiting_ = false;
  bool connected = false;
  try {
    // The list cannot grow during the pass: additions take the same lock.
    for (std::size_t i = 0; i < _connectedDevices->size(); ++i) {
      // The copied pointer keeps the record alive across the waits below.
      auto record = (*_connectedDevices)[i];
      if (record->status != UsbConnectionStatusEnum::initial) {
        continue;
      }
      auto coTask1 = _handleInitialConnectionRequest(record);
      const bool ok = co_await std::move(coTask1);
      // Other families report true without a handshake and stay initial, so without the type test
      // each pass would publish an event for them.
      if (ok && record->deviceType == UsbDeviceTypeEnum::kavel) {
        connected = true;
      }
    }
  } catch (...) {
    ZorpException::handle(std::current_exception());
  }
  // Published when a record of this pass reached waiting-for-data or the bootloader.
  if (connected) {
    _updateDevicesConnected();
  }
}

QCoro::Task<bool> QuorvelUsbCommService::_handleInitialConnectionRequest(
    std::shared_ptr<UsbConnectedDeviceModel> record) {
  if (record->deviceType != UsbDeviceTypeEnum::kavel) {
    // Other families are never sent a handshake; the record stays initial.
    co_return true;
  }
  auto coTask2 = KavelUsbCommService::instance().getInitialCommData(record);
  const ResponseStatusModel status = co_await std::move(coTask2);
  co_return status.isSuccess();
}

// The flag drops a tick that fires while the previous round still awaits a probe, so rounds never
// overlap.
QCoro::Task<void> QuorvelUsbCommService::_handleDeviceStillConnected() {
  if (livenessRunning_) {
    co_return;
  }
  livenessRunning_ = true;
  // If the list grows from 2 to 3 records during the first probe, the round ends there and the
  // other two wait for the next tick.
  const std::size_t size = _connectedDevices->size();
  for (std::size_t i = 0; i < _connectedDevices->size(); ++i) {
    // Records added meanwhile are probed by a later tick.
    if (_connectedDevices->size() != size) {
      break;
    }
    auto record = (*_connectedDevices)[i];
    if (!isProbed(record->status)) {
      continue;
    }
    auto coTask3 = _isDeviceStillConnectedByResponse(record);
    co_await std::move(coTask3);
  }
  livenessRunning_ = false;
}

// Returns whether the instrument counts as present, and publishes the list only when the status
// really changes, so repeated equal answers cause no events.
QCoro::Task<bool> QuorvelUsbCommService::_isDeviceStillConnectedByResponse(
    std::shared_ptr<UsbConnectedDeviceModel> record) {
  const QString id = record->usbId.value_or(QString());
  // A running task counts as presence: no probe is sent and the status stays as it is.
  if (UsbTaskController::instance().isTaskRunningForDevice(id)) {
    co_return true;
  }
  // Between a download call and its reply the task is not in the queue yet, but the plugin already
  // answers "busy": the probe takes that as present.
  auto coTask4 = KavelUsbCommService::instance().probe(UsbCommandModel{id, {}});
  const ResponseStatusModel answer = co_await std::move(coTask4);
  if (answer.isSuccess()) {
    if (record->status == UsbConnectionStatusEnum::disconnected) {
      record->status = UsbConnectionStatusEnum::waitingData;
      _updateDevicesConnected();
    }
    co_return true;
  }
  if (record->status != UsbConnectionStatusEnum::disconnected) {
    record->status = UsbConnectionStatusEnum::disconnected;
    _updateDevicesConnected();
  }
  co_return false;
}

void QuorvelUsbCommService::_updateDevicesConnected() { connectedStream_.add(_connectedDevices); }
