/*
 * Keeps one model per USB identifier and publishes a snapshot of the list when it handles a
 * change. init() makes the single instance and subscribes it to the device link. A record with a
 * new identifier leads to a full read or, in the bootloader, straight to a model; a known one only
 * has its status updated. Model and link share the same record object, so a status set by either
 * side is seen by both.
 */
#include "device_link_app/controllers/usb_controller.h"

#include "device_link_app/services/kavel_usb_service.h"
#include "kavel_processing/models/kavel_model.h"

namespace {

std::unique_ptr<UsbController>& slot() {
  static std::unique_ptr<UsbController> controller;
  return controller;
}
bool& started() {
  static bool flag = false;
  return flag;
}

}  // namespace

UsbController::UsbController() = default;

// Destruction releases the only strong reference to alive_, so a read that resumes later finds its
// weak pointer expired and returns without touching members.
UsbController::~UsbController() {
  *alive_ = false;
  dispose();
}

QCoro::Task<void> UsbController::init() {
  if (started()) co_return;
  started() = true;
  instance()._startListeners();
}

UsbController& UsbController::instance() {
  if (!slot()) slot().reset(new UsbController());
  return *slot();
}

bool UsbController::hasInstance() { return slot() != nullptr; }

// Clearing the flag along with the slot lets a later init() build a new controller and subscribe
// it.
void UsbController::destroyInstance() {
  slot().reset();
  started() = false;
}

void UsbController::dispose() {
  _connectedDevicesSubscription.cancel();
  _taskSubscription.cancel();
}

void UsbController::_startListeners() {
  auto& link = QuorvelUsbCommService::instance();
  _connectedDevicesSubscription = link.streamConnectedDevices().listen(
      [this](const QuorvelUsbCommService::ListPtr& records) { _handleUsbDevicesCallback(records); });
  _taskSubscription = link.streamTasks().listen(
      [this](const UsbTaskController::TaskListPtr& tasks) { _handleTasksCallback(tasks); });
}

void UsbController::_handleTasksCallback(const UsbTaskController::TaskListPtr& tasks) {
  tasksStream_.add(tasks);
}

void UsbController::publish() { devicesStream_.add(connectedDevices()); }

void UsbController::_handleUsbDevicesCallback(const QuorvelUsbCommService::ListPtr& records) {
  if (!records) return;
  for (const auto& record : *records) {
    if (!record || !record->usbId) continue;
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& model) {
      return model->usbConnection && model->usbConnection->usbId == record->usbId;
    });
    if (found == devices_.end()) {
      // QCoro tasks start at once, so a bootloader record is appended to devices_ before this call
      // returns; found may then be invalid and is not used again.
      _handleNewDeviceTypeConnection(record);
      continue;
    }
    // Back after a disconnection: taken as ready without a new full read.
    if ((*found)->usbConnection->status == UsbConnectionStatusEnum::waitingData) {
      (*found)->usbConnection->status = UsbConnectionStatusEnum::ready;
    }
    publish();
  }
}

QCoro::Task<void> UsbController::_handleNewDeviceTypeConnection(
    std::shared_ptr<UsbConnectedDeviceModel> record) {
  if (record->status == UsbConnectionStatusEnum::bootloader) {
    _handleDeviceConnectedInBootloaderMode(record);
    co_return;
  }
  if (record->status != UsbConnectionStatusEnum::waitingData) co_return;
  if (record->deviceType != UsbDeviceTypeEnum::kavel) co_return;
  const QString usbId = *record->usbId;
  // The model joins devices_ only after the read, so a list arriving meanwhile leads here again
  // for the same instrument; this check stops a second read.
  if (reading_.contains(usbId)) co_return;
  reading_.insert(usbId);
  std::weak_ptr<bool> alive = alive_;
  std::shared_ptr<KavelModel> kavel;
  // The device link publishes nothing more while the record waits for data, so a failed read is
  // tried again here for as long as the instrument stays.
  for (;;) {
    auto read = KavelUsbService::instance().getAllInfo(usbId);
    auto [status, model] = co_await std::move(read);
    if (alive.expired()) co_return;
    if (!status.isFailed()) {
      kavel = std::move(model);
      break;
    }
    co_await quorvel::Scheduler::instance().sleep(kReadRetryMs);
    if (alive.expired()) co_return;
    if (record->status != UsbConnectionStatusEnum::waitingData) {
      // Gone meanwhile: its return brings a new list and a new read.
      reading_.remove(usbId);
      co_return;
    }
  }
  reading_.remove(usbId);
  kavel->usbConnection = record;
  // Set before publish(), so that listeners already find the new model ready.
  record->status = UsbConnectionStatusEnum::ready;
  devices_.push_back(kavel);
  publish();
}

void UsbController::_handleDeviceConnectedInBootloaderMode(
    const std::shared_ptr<UsbConnectedDeviceModel>& record) {
  // No full read supplies an id here, so a Kavel model takes the record's uuid. Other known types
  // add no model but still publish the unchanged list.
  switch (record->deviceType) {
    case UsbDeviceTypeEnum::kavel: {
      auto kavel = std::make_shared<KavelModel>();
      kavel->usbConnection = record;
      kavel->id = record->uuid;
      devices_.push_back(kavel);
      publish();
      return;
    }
    case UsbDeviceTypeEnum::unknown:
      return;
    default:
      publish();
      return;
  }
}
