/*
 * Keeps the one simulated bus of the process, with its devices and virtual clock, and offers the
 * controls that tests use on it. The public functions take the shared lock, find a device by id
 * and read or change its model. Unplugging only marks a model and drops its queue and claims; it
 * stays listed until Reset, so its counters can still be read. The gate functions change their
 * state under the lock and then wake the transfers that libusb_bulk_transfer holds back.
 */
#include <chrono>

#include "bus_internal.h"

namespace kavel_sim {
namespace detail {

namespace {
const auto kStart = std::chrono::steady_clock::now();
}

uint64_t Bus::now() const {
  uint64_t t = offsetMs;
  if (followRealTime) {
    t += static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart)
            .count());
  }
  return t;
}

std::shared_ptr<SimDevice> Bus::find(DeviceId id) const {
  for (const auto& d : devices) {
    // Unplugged devices are found too, so callers that need a present one must check for it.
    if (d->id == id) return d;
  }
  return nullptr;
}

std::shared_ptr<SimDevice> Bus::plug(const DeviceSpec& spec, std::shared_ptr<Function> function,
                                     uint32_t appearAfterMs) {
  auto d = std::make_shared<SimDevice>();
  // A new id for every plug, so Replug and a re-enumeration give the same function a different id.
  d->id = nextId++;
  d->spec = spec;
  d->function = std::move(function);
  d->appearsAt = now() + appearAfterMs;
  d->object = new libusb_device{1, d};  // the bus holds one reference while plugged
  ++liveDeviceObjects;
  devices.push_back(d);
  return d;
}

void Bus::unplug(SimDevice& device) {
  // Reset also visits devices that are already unplugged; without this test the bus would give up
  // its reference twice.
  if (!device.plugged) return;
  device.plugged = false;
  device.in.clear();
  device.claims.clear();
  if (device.object) libusb_unref_device(device.object);
}

Bus& bus() {
  static Bus* instance = new Bus;  // never destroyed: host threads may still call in at exit
  return *instance;
}

// The _any variant is needed because std::condition_variable cannot wait on a recursive mutex.
std::condition_variable_any& gateChanged() {
  static auto* cv = new std::condition_variable_any;
  return *cv;
}

}  // namespace detail

using detail::bus;

void CloseInGate() {
  std::lock_guard lock(Lock());
  bus().gateClosed = true;
  // Drops unused passes, so the next transfer really is held.
  bus().gatePasses = 0;
}

void OpenInGate() {
  {
    std::lock_guard lock(Lock());
    bus().gateClosed = false;
  }
  detail::gateChanged().notify_all();
}

bool TransferWaitingAtGate() {
  std::lock_guard lock(Lock());
  // A transfer that has a pass but has not woken yet no longer counts: with one waiting and one
  // pass the answer is false.
  return bus().gateWaiting > bus().gatePasses;
}

void PassOneTransfer() {
  {
    std::lock_guard lock(Lock());
    ++bus().gatePasses;
  }
  detail::gateChanged().notify_all();
}

// Recursive because calls nest on one thread: unplug, for one, runs under the lock and calls
// libusb_unref_device, which takes it again.
std::recursive_mutex& Lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

ConfigSpec InstrumentConfig() {
  // One bulk endpoint each way, 0x81 in and 0x01 out, with 64-byte packets.
  return ConfigSpec{{InterfaceSpec{{AltSettingSpec{0, 0, {{0x81, 0x02, 64}, {0x01, 0x02, 64}}}}}}};
}

void Reset() {
  std::lock_guard lock(Lock());
  auto& b = bus();
  for (auto& d : b.devices) b.unplug(*d);
  b.devices.clear();
  // Keep the clock monotonic for threads that wait on it; just stop following real time.
  b.offsetMs = b.now();
  // Must follow the line above, which folds the elapsed real time into the offset; the other way
  // round the clock would jump back.
  b.followRealTime = false;
  b.initFails = false;
  b.deviceListFails = false;
  b.gateClosed = false;
  detail::gateChanged().notify_all();
}

DeviceId Plug(const DeviceSpec& spec, std::shared_ptr<Function> function, uint32_t appearAfterMs) {
  std::lock_guard lock(Lock());
  return bus().plug(spec, std::move(function), appearAfterMs)->id;
}

void Unplug(DeviceId id) {
  std::lock_guard lock(Lock());
  if (auto d = bus().find(id)) bus().unplug(*d);
}

DeviceId Replug(DeviceId id) {
  std::lock_guard lock(Lock());
  auto d = bus().find(id);
  // Returns 0 for an unknown id.
  if (!d) return 0;
  bus().unplug(*d);
  // Works for a device that is already unplugged too. The new model shares the function but starts
  // with an empty queue.
  return bus().plug(d->spec, d->function, 0)->id;
}

std::optional<DeviceId> CurrentDevice(const Function* function) {
  std::lock_guard lock(Lock());
  // Searches from the newest plug backwards, skipping the models that earlier plugs of the same
  // function left behind.
  for (auto it = bus().devices.rbegin(); it != bus().devices.rend(); ++it) {
    if ((*it)->plugged && (*it)->function.get() == function) return (*it)->id;
  }
  return std::nullopt;
}

bool IsPresent(DeviceId id) {
  std::lock_guard lock(Lock());
  auto d = bus().find(id);
  return d && d->presentAt(bus().now());
}

int OpenHandles(DeviceId id) {
  std::lock_guard lock(Lock());
  auto d = bus().find(id);
  return d ? d->openHandles : 0;
}

int OpenCount(DeviceId id) {
  std::lock_guard lock(Lock());
  auto d = bus().find(id);
  return d ? d->openCount : 0;
}

size_t QueuedIn(DeviceId id) {
  std::lock_guard lock(Lock());
  auto d = bus().find(id);
  return d ? d->in.size() : 0;
}

size_t MostQueuedIn(DeviceId id) {
  std::lock_guard lock(Lock());
  auto d = bus().find(id);
  return d ? d->mostIn : 0;
}

bool IsClaimed(DeviceId id, int interfaceNumber) {
  std::lock_guard lock(Lock());
  auto d = bus().find(id);
  return d && d->claims.count(interfaceNumber) != 0;
}

int LiveDeviceObjects() {
  std::lock_guard lock(Lock());
  return bus().liveDeviceObjects;
}
int LiveConfigDescriptors() {
  std::lock_guard lock(Lock());
  return bus().liveConfigs;
}
int LiveContexts() {
  std::lock_guard lock(Lock());
  return bus().liveContexts;
}
int LiveHandles() {
  std::lock_guard lock(Lock());
  return bus().liveHandles;
}

void SetInitFails(bool fails) {
  std::lock_guard lock(Lock());
  bus().initFails = fails;
}
void SetDeviceListFails(bool fails) {
  std::lock_guard lock(Lock());
  bus().deviceListFails = fails;
}

uint64_t NowMs() {
  std::lock_guard lock(Lock());
  return bus().now();
}

void AdvanceMs(uint64_t ms) {
  std::lock_guard lock(Lock());
  bus().advance(ms);
}

}  // namespace kavel_sim
