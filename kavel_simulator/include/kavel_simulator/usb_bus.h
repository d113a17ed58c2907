#pragma once
// Control side of the stand-in libusb-1.0: which devices are on the simulated bus, what their
// descriptors say, and the virtual clock that idle reads and the plugin's pauses run on.
// Every function is thread-safe; all simulator state sits behind one process-wide lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#define KAVEL_SIM_API __attribute__((visibility("default")))

namespace kavel_sim {

struct EndpointSpec {
  uint8_t address = 0;
  uint8_t attributes = 0x02;  // bulk
  uint16_t maxPacketSize = 64;
};

struct AltSettingSpec {
  uint8_t interfaceNumber = 0;
  uint8_t alternateSetting = 0;
  std::vector<EndpointSpec> endpoints;
};

struct InterfaceSpec {
  std::vector<AltSettingSpec> altSettings;
};

struct ConfigSpec {
  std::vector<InterfaceSpec> interfaces;
};

// One bulk IN 0x81 / bulk OUT 0x01 pair on interface 0, as the instrument has it.
KAVEL_SIM_API ConfigSpec InstrumentConfig();

// What one enumeration of a device presents on the bus. An absent string has descriptor index 0.
struct DeviceSpec {
  uint16_t vendorId = 0x0483;
  uint16_t productId = 0x0000;
  std::optional<std::string> manufacturer = std::string("QUORVEL");
  std::optional<std::string> product = std::string("KAVEL");
  std::optional<std::string> serial = std::string("KV0000000001");
  std::vector<ConfigSpec> configs = {InstrumentConfig()};
  bool openFails = false;               // libusb_open answers LIBUSB_ERROR_ACCESS
  bool interfaceHeldElsewhere = false;  // another program holds every interface: claims are BUSY
  bool serialUnreadable = false;        // the serial index is set, but reading it stalls
};

class Port;

// What sits behind the device's bulk pipes. Called with the simulator lock held.
class Function {
 public:
  virtual ~Function() = default;
  struct OutOutcome {
    int status = 0;        // 0 or a negative LIBUSB_ERROR_* code
    int transferred = -1;  // -1: the whole buffer
  };
  // One OUT transfer as the host wrote it.
  virtual OutOutcome OnOut(Port& port, std::span<const uint8_t> data) = 0;
  // Lets the device act on the clock (a restart it scheduled); called before the host looks at
  // the bus or at this device.
  virtual void Poll(Port& port) { (void)port; }
};

// The device's side of the bus, handed to its Function during a call.
class Port {
 public:
  virtual ~Port() = default;
  virtual uint64_t NowMs() const = 0;
  // Queues one IN transfer, readable from now + delayMs on.
  virtual void QueueIn(std::vector<uint8_t> transfer, uint32_t delayMs = 0) = 0;
  virtual void ClearIn() = 0;
  // IN transfers queued and not yet read by the host.
  virtual size_t QueuedIn() const = 0;
  // The device leaves the bus now; a new enumeration with `spec` (and the same function)
  // appears after delayMs.
  virtual void Reenumerate(const DeviceSpec& spec, uint32_t delayMs) = 0;
};

using DeviceId = uint32_t;  // one enumeration of one device

// The lock every part of the simulator takes. Recursive, so instrument models called under it
// may call the control API.
KAVEL_SIM_API std::recursive_mutex& Lock();

// Unplugs everything and clears every fault switch. The clock keeps running forward and stops
// following real time (tests drive it).
KAVEL_SIM_API void Reset();

KAVEL_SIM_API DeviceId Plug(const DeviceSpec& spec, std::shared_ptr<Function> function = nullptr,
                            uint32_t appearAfterMs = 0);
KAVEL_SIM_API void Unplug(DeviceId id);
// Unplugs the device and plugs it again with the same spec and function: a new enumeration.
KAVEL_SIM_API DeviceId Replug(DeviceId id);
// The current enumeration of `function` that is (or will be) on the bus, if any.
KAVEL_SIM_API std::optional<DeviceId> CurrentDevice(const Function* function);

KAVEL_SIM_API bool IsPresent(DeviceId id);
KAVEL_SIM_API int OpenHandles(DeviceId id);
KAVEL_SIM_API bool IsClaimed(DeviceId id, int interfaceNumber);
KAVEL_SIM_API int OpenCount(DeviceId id);  // libusb_open calls that succeeded, ever
// IN transfers queued on the device and not yet read, and the most it has held at once.
KAVEL_SIM_API size_t QueuedIn(DeviceId id);
KAVEL_SIM_API size_t MostQueuedIn(DeviceId id);

// Leak checks: objects the host has not yet given back.
KAVEL_SIM_API int LiveDeviceObjects();
KAVEL_SIM_API int LiveConfigDescriptors();
KAVEL_SIM_API int LiveContexts();
KAVEL_SIM_API int LiveHandles();

// Fault switches of the library itself.
KAVEL_SIM_API void SetInitFails(bool fails);
KAVEL_SIM_API void SetDeviceListFails(bool fails);

// The IN gate: while closed, every IN transfer that has data to deliver waits (in real time) until
// the test lets it pass, so a test can look at the host between two frames.
KAVEL_SIM_API void CloseInGate();
KAVEL_SIM_API void OpenInGate();  // also lets every waiting transfer go on
KAVEL_SIM_API bool TransferWaitingAtGate();
KAVEL_SIM_API void PassOneTransfer();

// Virtual clock in milliseconds. Idle reads advance it by their time-out, the plugin's pauses
// by their length. Outside tests (no Reset) it also follows the real steady clock.
KAVEL_SIM_API uint64_t NowMs();
KAVEL_SIM_API void AdvanceMs(uint64_t ms);

}  // namespace kavel_sim
