// The libusb-1.0 entry points, backed by the simulated bus. Signatures come from the system
// libusb.h so that the structures the host reads have the layout it was built against.

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

#include "bus_internal.h"
#include "kavel_simulator/kavel3_instrument.h"

// The default visibility keeps these symbols exported even when the library is built with hidden
// visibility, and C linkage gives them the unmangled names that a host linked against libusb looks
// up.
#define KAVEL_SIM_EXPORT extern "C" __attribute__((visibility("default")))

using kavel_sim::Lock;
using kavel_sim::detail::bus;
using kavel_sim::detail::SimDevice;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Binds the callbacks of a simulated function to one device model. It holds a plain reference and
// is created on the stack around a single Poll or OnOut call, so a function must not keep the port
// after the call returns.
class PortImpl final : public kavel_sim::Port {
 public:
  explicit PortImpl(SimDevice& device) : device_(device) {}
  uint64_t NowMs() const override { return bus().now(); }
  void QueueIn(std::vector<uint8_t> transfer, uint32_t delayMs) override {
    if (!device_.plugged) return;
    // Ready times are absolute, but transfers stay in call order and the reader looks only at the
    // front. One queued with delay 0 behind one with delay 50 is therefore not delivered before
    // the first.
    device_.in.push_back({bus().now() + delayMs, std::move(transfer)});
    // A high-water mark: ClearIn and unplugging leave it alone, so MostQueuedIn can still report
    // the peak afterwards.
    device_.mostIn = std::max(device_.mostIn, device_.in.size());
  }
  void ClearIn() override { device_.in.clear(); }
  size_t QueuedIn() const override { return device_.in.size(); }
  void Reenumerate(const kavel_sim::DeviceSpec& spec, uint32_t delayMs) override {
    // The copy shares ownership, so the old model and the new one both hold the function that is
    // running this very call. The old device is unplugged first, and the new one gets its own id,
    // queue and counters.
    auto function = device_.function;
    bus().unplug(device_);
    bus().plug(spec, std::move(function), delayMs);
  }

 private:
  SimDevice& device_;
};

// A config descriptor handed out to the host, with the storage its pointers point into.
struct ConfigBlock {
  libusb_config_descriptor config{};
  std::vector<libusb_interface> interfaces;
  std::vector<std::vector<libusb_interface_descriptor>> alts;
  std::vector<std::vector<std::vector<libusb_endpoint_descriptor>>> endpoints;
};

// Owns each descriptor handed to the host, keyed by the address the host will give back. The
// blocks are on the heap, so that address stays put while the map grows. The map itself is never
// destroyed, so calls during process exit still find it.
std::map<const libusb_config_descriptor*, std::unique_ptr<ConfigBlock>>& configBlocks() {
  static auto* blocks = new std::map<const libusb_config_descriptor*, std::unique_ptr<ConfigBlock>>;
  return *blocks;
}

// Builds in two passes: the first fills the vectors and sums the total length, the second links
// them by pointer. One interface with one setting and two endpoints gives 9 + 9 + 7 + 7 = 32
// bytes.
std::unique_ptr<ConfigBlock> buildConfig(const kavel_sim::ConfigSpec& spec, uint8_t index) {
  auto block = std::make_unique<ConfigBlock>();
  const size_t nIf = spec.interfaces.size();
  block->alts.resize(nIf);
  block->endpoints.resize(nIf);
  uint16_t total = LIBUSB_DT_CONFIG_SIZE;
  for (size_t i = 0; i < nIf; ++i) {
    const auto& alts = spec.interfaces[i].altSettings;
    // Sized before the inner loop, so that the eps reference taken below stays valid.
    block->endpoints[i].resize(alts.size());
    for (size_t a = 0; a < alts.size(); ++a) {
      const auto& alt = alts[a];
      auto& eps = block->endpoints[i][a];
      for (const auto& e : alt.endpoints) {
        libusb_endpoint_descriptor ed{};
        ed.bLength = LIBUSB_DT_ENDPOINT_SIZE;
        ed.bDescriptorType = LIBUSB_DT_ENDPOINT;
        ed.bEndpointAddress = e.address;
        ed.bmAttributes = e.attributes;
        ed.wMaxPacketSize = e.maxPacketSize;
        eps.push_back(ed);
        total = static_cast<uint16_t>(total + LIBUSB_DT_ENDPOINT_SIZE);
      }
      libusb_interface_descriptor id{};
      id.bLength = LIBUSB_DT_INTERFACE_SIZE;
      id.bDescriptorType = LIBUSB_DT_INTERFACE;
      id.bInterfaceNumber = alt.interfaceNumber;
      id.bAlternateSetting = alt.alternateSetting;
      id.bNumEndpoints = static_cast<uint8_t>(alt.endpoints.size());
      id.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
      block->alts[i].push_back(id);
      total = static_cast<uint16_t>(total + LIBUSB_DT_INTERFACE_SIZE);
    }
  }
  // Pointers only once every vector has its final size.
  block->interfaces.resize(nIf);
  for (size_t i = 0; i < nIf; ++i) {
    for (size_t a = 0; a < block->alts[i].size(); ++a) {
      // The host sees null together with a count of 0, not whatever data() returns for an empty
      // vector.
      block->alts[i][a].endpoint = block->endpoints[i][a].empty() ? nullptr : block->endpoints[i][a].data();
    }
    block->interfaces[i].altsetting = block->alts[i].empty() ? nullptr : block->alts[i].data();
    block->interfaces[i].num_altsetting = static_cast<int>(block->alts[i].size());
  }
  auto& c = block->config;
  c.bLength = LIBUSB_DT_CONFIG_SIZE;
  c.bDescriptorType = LIBUSB_DT_CONFIG;
  c.wTotalLength = total;
  c.bNumInterfaces = static_cast<uint8_t>(nIf);
  // Configuration values start at 1 because USB reserves 0 for the unconfigured state.
  c.bConfigurationValue = static_cast<uint8_t>(index + 1);
  // Bit 7 must be set in every USB configuration descriptor; with the others clear the device is
  // bus powered.
  c.bmAttributes = 0x80;
  // Counted in units of 2 mA, so 50 stands for 100 mA.
  c.MaxPower = 50;
  c.interface = block->interfaces.empty() ? nullptr : block->interfaces.data();
  return block;
}

// String descriptor indexes: 1 manufacturer, 2 product, 3 serial; 0 when absent.
uint8_t stringIndex(const std::optional<std::string>& s, uint8_t index) { return s ? index : 0; }

// Which interface an endpoint address belongs to in the first configuration, or -1.
int interfaceOfEndpoint(const kavel_sim::DeviceSpec& spec, uint8_t address) {
  if (spec.configs.empty()) return -1;
  for (const auto& itf : spec.configs.front().interfaces) {
    for (const auto& alt : itf.altSettings) {
      for (const auto& e : alt.endpoints) {
        // The number comes from the descriptor, not from the position in the list, so it can be
        // looked up directly in the claims map.
        if (e.address == address) return alt.interfaceNumber;
      }
    }
  }
  return -1;
}

// Has static storage because libusb_get_version returns its address and callers never free it.
const libusb_version kVersion = {1, 0, 26, 0, "", "kavel_simulator"};

}  // namespace

KAVEL_SIM_EXPORT int libusb_init(libusb_context** ctx) {
  Guard g(Lock());
  // Returns before anything is counted or written, so a failed call needs no libusb_exit.
  if (bus().initFails) return LIBUSB_ERROR_OTHER;
  kavel_sim::PlugFromEnvironment();
  ++bus().liveContexts;
  auto* c = new libusb_context;
  if (ctx) {
    *ctx = c;
  } else {
    static libusb_context* defaultContext = nullptr;
    // Callers that pass no ctx share one default context. The first such call keeps the object
    // made above; later ones delete theirs and take back the count, so two calls still add only
    // one to liveContexts.
    if (defaultContext) {
      delete c;
      --bus().liveContexts;
    } else {
      defaultContext = c;
    }
  }
  return LIBUSB_SUCCESS;
}

KAVEL_SIM_EXPORT void libusb_exit(libusb_context* ctx) {
  Guard g(Lock());
  if (ctx) {
    delete ctx;
    --bus().liveContexts;
  }
}

KAVEL_SIM_EXPORT const libusb_version* libusb_get_version(void) { return &kVersion; }

KAVEL_SIM_EXPORT const char* libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_SUCCESS:
      return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO:
      return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
      return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS:
      return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE:
      return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
      return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
      return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
      return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
      return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
      return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED:
      return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM:
      return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return "LIBUSB_ERROR_NOT_SUPPORTED";
    // Also covers LIBUSB_ERROR_OTHER itself, so unknown codes share its name.
    default:
      return "LIBUSB_ERROR_OTHER";
  }
}

KAVEL_SIM_EXPORT libusb_device* libusb_ref_device(libusb_device* dev) {
  Guard g(Lock());
  ++dev->refs;
  return dev;
}

KAVEL_SIM_EXPORT void libusb_unref_device(libusb_device* dev) {
  if (!dev) return;
  Guard g(Lock());
  if (--dev->refs == 0) {
    // The model points back with a raw pointer, since the device object already owns a share of
    // the model and a second share would form a cycle. It is cleared before the delete, which may
    // release the last owner of the model.
    if (dev->device && dev->device->object == dev) dev->device->object = nullptr;
    delete dev;
    --bus().liveDeviceObjects;
  }
}

KAVEL_SIM_EXPORT ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  Guard g(Lock());
  auto& b = bus();
  if (b.deviceListFails) return LIBUSB_ERROR_NO_MEM;
  // Devices act on the clock first (a restart they scheduled).
  const auto snapshot = b.devices;
  // Poll may re-enumerate its device, which appends to b.devices. Walking a copy keeps the
  // iteration valid, and its shared pointers keep each model alive meanwhile.
  for (const auto& d : snapshot) {
    if (d->plugged && d->function) {
      PortImpl port(*d);
      d->function->Poll(port);
    }
  }
  const uint64_t now = b.now();
  std::vector<libusb_device*> present;
  // Walks the live list, not the snapshot, so a device plugged during the polls is listed if it is
  // already present.
  for (const auto& d : b.devices) {
    if (d->presentAt(now) && d->object) present.push_back(d->object);
  }
  // The extra zeroed slot is the null terminator at which libusb_free_device_list stops. An empty
  // bus still returns a list, which the host must free.
  auto** out = static_cast<libusb_device**>(calloc(present.size() + 1, sizeof(libusb_device*)));
  if (!out) return LIBUSB_ERROR_NO_MEM;
  for (size_t i = 0; i < present.size(); ++i) {
    // Each entry carries its own reference, so a listed device object outlives an unplug until the
    // host gives the reference back.
    ++present[i]->refs;
    out[i] = present[i];
  }
  *list = out;
  return static_cast<ssize_t>(present.size());
}

KAVEL_SIM_EXPORT void libusb_free_device_list(libusb_device** list, int unref_devices) {
  if (!list) return;
  if (unref_devices) {
    // With unref_devices at 0 only the array is freed, and the caller still owes one unref for
    // each entry.
    for (libusb_device** p = list; *p; ++p) libusb_unref_device(*p);
  }
  free(list);
}

KAVEL_SIM_EXPORT int libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
  Guard g(Lock());
  // Reads the model without asking whether the device is present, so the descriptor stays
  // available for an unplugged device while a reference is held.
  const auto& s = dev->device->spec;
  *desc = libusb_device_descriptor{};
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  // Binary-coded decimal: 0x0200 is USB 2.0.
  desc->bcdUSB = 0x0200;
  desc->bMaxPacketSize0 = 64;
  desc->idVendor = s.vendorId;
  desc->idProduct = s.productId;
  desc->bcdDevice = 0x0100;
  // These three numbers must match the branches in libusb_get_string_descriptor_ascii. A serial
  // marked unreadable is still announced here and fails only when it is read.
  desc->iManufacturer = stringIndex(s.manufacturer, 1);
  desc->iProduct = stringIndex(s.product, 2);
  desc->iSerialNumber = stringIndex(s.serial, 3);
  desc->bNumConfigurations = static_cast<uint8_t>(s.configs.size());
  return LIBUSB_SUCCESS;
}

KAVEL_SIM_EXPORT int libusb_get_config_descriptor(libusb_device* dev, uint8_t config_index,
                                                  struct libusb_config_descriptor** config) {
  Guard g(Lock());
  const auto& s = dev->device->spec;
  if (config_index >= s.configs.size()) return LIBUSB_ERROR_NOT_FOUND;
  auto block = buildConfig(s.configs[config_index], config_index);
  *config = &block->config;
  // The key is read while block still owns the descriptor: std::move is only a cast, and ownership
  // passes inside emplace.
  configBlocks().emplace(&block->config, std::move(block));
  ++bus().liveConfigs;
  return LIBUSB_SUCCESS;
}

KAVEL_SIM_EXPORT void libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
  if (!config) return;
  Guard g(Lock());
  // For a pointer that is not in the map erase returns 0, and the count stays as it is.
  if (configBlocks().erase(config)) --bus().liveConfigs;
}

KAVEL_SIM_EXPORT int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  Guard g(Lock());
  auto& d = *dev->device;
  if (!d.presentAt(bus().now())) return LIBUSB_ERROR_NO_DEVICE;
  if (d.spec.openFails) return LIBUSB_ERROR_ACCESS;
  // All checks come before this line, so a failed open changes no count. The handle's reference
  // keeps the device object, and through it the model, alive until libusb_close.
  ++dev->refs;
  *handle = new libusb_device_handle{dev, false};
  ++d.openHandles;
  // Counts every successful open; closing lowers openHandles but not this.
  ++d.openCount;
  ++bus().liveHandles;
  return LIBUSB_SUCCESS;
}

KAVEL_SIM_EXPORT void libusb_close(libusb_device_handle* handle) {
  if (!handle) return;
  Guard g(Lock());
  auto& d = *handle->dev->device;
  // Claims store raw handle pointers. One left behind would make the interface look busy to later
  // handles.
  for (auto it = d.claims.begin(); it != d.claims.end();) {
    it = it->second == handle ? d.claims.erase(it) : std::next(it);
  }
  --d.openHandles;
  --bus().liveHandles;
  // Saved because the handle is deleted first. The unref comes last, since it may destroy the
  // device object and the model that d refers to.
  libusb_device* dev = handle->dev;
  delete handle;
  libusb_unref_device(dev);
}

// Returns a borrowed pointer: no reference is added, so a host that needs it beyond libusb_close
// must take one itself.
KAVEL_SIM_EXPORT libusb_device* libusb_get_device(libusb_device_handle* handle) { return handle->dev; }

KAVEL_SIM_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t desc_index,
                                                        unsigned char* data, int length) {
  Guard g(Lock());
  if (desc_index == 0) return LIBUSB_ERROR_INVALID_PARAM;
  auto& d = *handle->dev->device;
  if (!d.presentAt(bus().now())) return LIBUSB_ERROR_NO_DEVICE;
  const std::optional<std::string>* text = nullptr;
  if (desc_index == 1) text = &d.spec.manufacturer;
  if (desc_index == 2) text = &d.spec.product;
  if (desc_index == 3) text = d.spec.serialUnreadable ? nullptr : &d.spec.serial;
  // An index above 3, an absent string and an unreadable serial all look like a request the device
  // stalled.
  if (!text || !*text) return LIBUSB_ERROR_PIPE;
  if (length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  // libusb writes at most length - 1 characters and a terminating zero; non-ASCII becomes '?'.
  const std::string& s = **text;
  int n = 0;
  // A buffer of 5 takes 4 characters and the zero, and 4 is returned. The cap of 126 is what fits
  // a string descriptor: 255 bytes at most, less 2 of header, at 2 bytes per character.
  for (; n < length - 1 && n < static_cast<int>(s.size()) && n < 126; ++n) {
    const auto c = static_cast<unsigned char>(s[static_cast<size_t>(n)]);
    // Replacement works byte by byte, so a two-byte UTF-8 character becomes two question marks.
    data[n] = c < 0x80 ? c : '?';
  }
  data[n] = 0;
  return n;
}

KAVEL_SIM_EXPORT int libusb_set_auto_detach_kernel_driver(libusb_device_handle* handle, int enable) {
  Guard g(Lock());
  handle->autoDetach = enable != 0;
  return LIBUSB_SUCCESS;
}

KAVEL_SIM_EXPORT int libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
  Guard g(Lock());
  auto& d = *handle->dev->device;
  if (!d.presentAt(bus().now())) return LIBUSB_ERROR_NO_DEVICE;
  bool exists = false;
  if (!d.spec.configs.empty()) {
    for (const auto& itf : d.spec.configs.front().interfaces) {
      // Compares the declared interface number, not the list position, and looks only at the first
      // configuration, as interfaceOfEndpoint does.
      for (const auto& alt : itf.altSettings) exists |= alt.interfaceNumber == interface_number;
    }
  }
  if (!exists) return LIBUSB_ERROR_NOT_FOUND;
  if (d.spec.interfaceHeldElsewhere) return LIBUSB_ERROR_BUSY;
  auto it = d.claims.find(interface_number);
  // Claiming again through the same handle succeeds and changes nothing.
  if (it != d.claims.end() && it->second != handle) return LIBUSB_ERROR_BUSY;
  d.claims[interface_number] = handle;
  return LIBUSB_SUCCESS;
}

KAVEL_SIM_EXPORT int libusb_release_interface(libusb_device_handle* handle, int interface_number) {
  Guard g(Lock());
  auto& d = *handle->dev->device;
  auto it = d.claims.find(interface_number);
  // A handle can release only its own claim; another handle's claim stays in place.
  if (it == d.claims.end() || it->second != handle) return LIBUSB_ERROR_NOT_FOUND;
  d.claims.erase(it);
  return d.plugged ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

KAVEL_SIM_EXPORT int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                          unsigned char* data, int length, int* transferred,
                                          unsigned int timeout) {
  Guard g(Lock());
  // Cleared first, so early returns and time-outs report 0 bytes.
  if (transferred) *transferred = 0;
  auto& b = bus();
  auto device = handle->dev->device;  // keeps the model alive if the function re-enumerates it
  auto& d = *device;
  if (!d.presentAt(b.now())) return LIBUSB_ERROR_NO_DEVICE;
  if (length < 0) return LIBUSB_ERROR_INVALID_PARAM;
  const int itf = interfaceOfEndpoint(d.spec, endpoint);
  if (itf < 0) return LIBUSB_ERROR_NOT_FOUND;
  auto claim = d.claims.find(itf);
  // Only a claim by another handle blocks the transfer; an unclaimed interface lets it through.
  if (claim != d.claims.end() && claim->second != handle) return LIBUSB_ERROR_BUSY;

  // Bit 7 of the address gives the direction: 0x01 is OUT, 0x81 is IN.
  if ((endpoint & LIBUSB_ENDPOINT_IN) == 0) {
    if (!d.function) {
      if (transferred) *transferred = length;
      return LIBUSB_SUCCESS;
    }
    PortImpl port(d);
    // The function handles the data within this call and may queue its answers through the port.
    // The time-out plays no part in OUT transfers.
    const auto outcome = d.function->OnOut(port, {data, static_cast<size_t>(length)});
    if (outcome.status < 0) return outcome.status;
    // A negative count from the function means everything was taken; any other value is passed on,
    // which allows short writes.
    if (transferred) *transferred = outcome.transferred < 0 ? length : outcome.transferred;
    return LIBUSB_SUCCESS;
  }

  if (d.function) {
    PortImpl port(d);
    // Gives the function a chance to queue more data before the queue is examined. It may also
    // unplug itself here, hence the second presence check.
    d.function->Poll(port);
    if (!d.presentAt(b.now())) return LIBUSB_ERROR_NO_DEVICE;
  }
  // IN: the first queued transfer that is ready before the time-out ends; idle waits only move
  // the virtual clock. A time-out of 0 means no limit, which here cannot wait for anything new.
  const uint64_t now = b.now();
  // At 1000 with a time-out of 200, a transfer ready at 1150 is delivered now. One ready at 1250
  // times out, the clock moves on by 200, and the next such read gets it.
  if (d.in.empty() || (timeout != 0 && d.in.front().readyAt > now + timeout)) {
    b.advance(timeout);
    std::this_thread::yield();
    return LIBUSB_ERROR_TIMEOUT;
  }
  if (b.gateClosed) {
    // Wait for a pass without holding the lock: the test looks at the host meanwhile.
    std::unique_lock<std::recursive_mutex> wait(Lock(), std::adopt_lock);
    // Together with gatePasses this lets TransferWaitingAtGate tell whether a transfer is really
    // held.
    ++b.gateWaiting;
    // The transfer stays in the queue during the wait, so QueuedIn still counts it.
    kavel_sim::detail::gateChanged().wait(wait, [&] { return !b.gateClosed || b.gatePasses > 0; });
    --b.gateWaiting;
    if (b.gatePasses > 0) --b.gatePasses;
    // The outer guard already owns the lock and will unlock it. Without the release, wait would
    // unlock it as well on leaving the block.
    wait.release();
    // While the lock was free the device may have been unplugged or its queue cleared, so both are
    // checked again before front() is used.
    if (!d.presentAt(b.now())) return LIBUSB_ERROR_NO_DEVICE;
    if (d.in.empty()) return LIBUSB_ERROR_TIMEOUT;
  }
  kavel_sim::detail::InTransfer t = std::move(d.in.front());
  d.in.pop_front();
  // The read takes as long as the transfer needed: one ready at 1150 leaves the clock at 1150, not
  // at the end of the time-out.
  b.advanceTo(t.readyAt);
  const int n = std::min(length, static_cast<int>(t.bytes.size()));
  if (n > 0) std::memcpy(data, t.bytes.data(), static_cast<size_t>(n));
  if (transferred) *transferred = n;
  // The transfer has left the queue whole. If 100 bytes meet a buffer of 64, then 64 are copied
  // and reported, the other 36 are lost, and the result is an overflow.
  return static_cast<int>(t.bytes.size()) > length ? LIBUSB_ERROR_OVERFLOW : LIBUSB_SUCCESS;
}

// Clock hooks for the host: a process that finds these runs its pauses on the virtual clock.
KAVEL_SIM_EXPORT uint64_t quorvel_virtual_clock_now_ms(void) { return kavel_sim::NowMs(); }

KAVEL_SIM_EXPORT void quorvel_virtual_clock_sleep_ms(uint32_t ms) {
  // Returns without a real pause; the yield gives other threads a turn, since a host loop around
  // this call would otherwise spin.
  kavel_sim::AdvanceMs(ms);
  std::this_thread::yield();
}
