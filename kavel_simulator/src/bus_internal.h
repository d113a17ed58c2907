#pragma once
// Internal model of the simulated bus shared by the control API and the libusb entry points.

#include <libusb.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "kavel_simulator/usb_bus.h"

namespace kavel_sim::detail {

struct SimDevice;

struct InTransfer {
  uint64_t readyAt = 0;
  std::vector<uint8_t> bytes;
};

struct SimDevice {
  DeviceId id = 0;
  DeviceSpec spec;
  std::shared_ptr<Function> function;
  uint64_t appearsAt = 0;
  bool plugged = true;              // false once unplugged or re-enumerated
  libusb_device* object = nullptr;  // the libusb_device of this enumeration, while alive
  std::deque<InTransfer> in;
  size_t mostIn = 0;
  std::map<int, libusb_device_handle*> claims;
  int openHandles = 0;
  int openCount = 0;

  bool presentAt(uint64_t now) const { return plugged && appearsAt <= now; }
};

struct Bus {
  std::vector<std::shared_ptr<SimDevice>> devices;  // every enumeration ever plugged since Reset
  DeviceId nextId = 1;
  bool initFails = false;
  bool deviceListFails = false;
  bool followRealTime = true;
  uint64_t offsetMs = 0;
  int liveDeviceObjects = 0;
  int liveConfigs = 0;
  int liveContexts = 0;
  int liveHandles = 0;
  bool gateClosed = false;
  int gateWaiting = 0;
  int gatePasses = 0;

  uint64_t now() const;
  void advance(uint64_t ms) { offsetMs += ms; }
  void advanceTo(uint64_t t) {
    const uint64_t n = now();
    if (t > n) offsetMs += t - n;
  }
  std::shared_ptr<SimDevice> find(DeviceId id) const;
  std::shared_ptr<SimDevice> plug(const DeviceSpec& spec, std::shared_ptr<Function> function,
                                  uint32_t appearAfterMs);
  void unplug(SimDevice& device);
};

Bus& bus();  // call with Lock() held
std::condition_variable_any& gateChanged();

}  // namespace kavel_sim::detail

// The opaque libusb types, as this library defines them.
struct libusb_context {
  int unused = 0;
};

struct libusb_device {
  int refs = 1;
  std::shared_ptr<kavel_sim::detail::SimDevice> device;
};

struct libusb_device_handle {
  libusb_device* dev = nullptr;
  bool autoDetach = false;
};
