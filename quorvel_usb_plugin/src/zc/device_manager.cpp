/*
 * Finds the instruments through libusb, keeps an open record for each and runs transfers on them
 * by id. A scan replaces a record once it has opened and claimed the device again; a transfer
 * holds its own reference, so its record may be replaced meanwhile. One lock per id orders the
 * exchanges, another guards the list and the context, a third the count of transfers under way.
 * Where they nest, they are taken in that order.
 */
#include "zc/device_manager.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace zc {

namespace {
constexpr uint16_t kVendorId = 0x0483;
}

// Takes over the handle, whose interface must already be claimed: reset releases that interface
// and closes the handle.
Device::Device(std::string id, libusb_device_handle* handle, const Endpoints& endpoints)
    : id_(std::move(id)), handle_(handle), endpoints_(endpoints) {}

Device::Device(Device&& other) noexcept
    : id_(std::move(other.id_)), handle_(other.handle_), endpoints_(other.endpoints_) {
  // Leaves the source without a handle, so that only one of the two releases and closes it.
  other.handle_ = nullptr;
}

Device& Device::operator=(Device&& other) noexcept {
  // Without this check, assigning a record to itself would close the handle it is meant to keep.
  if (this != &other) {
    reset();
    id_ = std::move(other.id_);
    handle_ = other.handle_;
    endpoints_ = other.endpoints_;
    other.handle_ = nullptr;
  }
  return *this;
}

Device::~Device() { reset(); }

void Device::reset() {
  if (handle_) {
    libusb_release_interface(handle_, endpoints_.interfaceNumber);
    libusb_close(handle_);
    handle_ = nullptr;
  }
}

// Yields at most 63 characters. Fails also for index 0, by which a USB device says it has no such
// string, so an instrument without a serial number is not taken on.
std::optional<std::string> ReadStringDescriptor(libusb_device_handle* handle, uint8_t index) {
  unsigned char buffer[64] = {};
  const int n = libusb_get_string_descriptor_ascii(handle, index, buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  buffer[sizeof buffer - 1] = 0;
  return std::string(reinterpret_cast<const char*>(buffer));
}

DeviceManager::DeviceManager(std::string manufacturer, std::vector<ProductFilter> filters)
    : manufacturer_(std::move(manufacturer)), filters_(std::move(filters)) {
  if (libusb_init(&context_) < 0) {
    context_ = nullptr;
    throw std::runtime_error("Unable to initialize libusb.");
  }
  const libusb_version* v = libusb_get_version();
  std::cout << "Using libusb version: " << v->major << "." << v->minor << "." << v->micro << "." << v->nano
            << "\n"
            << std::flush;
}

DeviceManager::~DeviceManager() { CloseAll(); }

// May be called more than once: the first call takes the context away and later ones return at
// once. With list and context gone, new transfers find no device and scans fail, so the count of
// transfers under way can only fall.
void DeviceManager::CloseAll() {
  std::vector<std::shared_ptr<Device>> closing;
  libusb_context* context = nullptr;
  {
    std::lock_guard lock(listMutex_);
    if (!context_) return;
    closing.swap(devices_);
    context = std::exchange(context_, nullptr);
  }
  {
    // No handle may outlive the context: a transfer under way closes its record when it returns.
    std::unique_lock lock(inFlightMutex_);
    inFlightDone_.wait(lock, [&] { return inFlight_ == 0; });
  }
  // Closes the remaining handles, which has to happen before libusb_exit.
  closing.clear();
  libusb_exit(context);
}

// Keeps the lock alive through its own pointer. UpdateFirmware holds an Exchange while its
// transfers take another for the same id on the same thread, so FairMutex has to let its holder
// lock again.
DeviceManager::Exchange::Exchange(DeviceManager& devices, const std::string& id)
    : lock_(devices.exchangeLock(id)) {
  lock_->lock();
}

DeviceManager::Exchange::~Exchange() { lock_->unlock(); }

// The lock belongs to the id, not to the device record, so it stays the same when a scan replaces
// the record. The map's mutex is released before the caller waits, so waiting for one instrument
// does not hold up the others.
std::shared_ptr<FairMutex> DeviceManager::exchangeLock(const std::string& id) {
  std::lock_guard lock(exchangesMutex_);
  auto& entry = exchanges_[id];
  if (!entry) entry = std::make_shared<FairMutex>();
  return entry;
}

uint64_t DeviceManager::WaitingFor(const std::string& id) { return exchangeLock(id)->waiting(); }

// Returns the first alternate setting, over all configurations and interfaces, that has both an
// inward and an outward endpoint.
std::optional<Endpoints> DeviceManager::FindEndpoints(libusb_device_handle* handle) {
  libusb_device* device = libusb_get_device(handle);
  libusb_device_descriptor desc{};
  if (libusb_get_device_descriptor(device, &desc) < 0) return std::nullopt;
  for (uint8_t c = 0; c < desc.bNumConfigurations; ++c) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, c, &config) < 0 || !config) continue;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
      const libusb_interface& itf = config->interface[i];
      for (int a = 0; a < itf.num_altsetting; ++a) {
        const libusb_interface_descriptor& alt = itf.altsetting[a];
        if (alt.bNumEndpoints < 2) continue;
        // Fresh for each setting, so the pair cannot be put together from two different ones.
        std::optional<uint8_t> in;
        std::optional<uint8_t> out;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
          const libusb_endpoint_descriptor& ep = alt.endpoint[e];
          // The transfer type is in the low two bits: bulk (2) and interrupt (3) have 0x02 set,
          // control (0) and isochronous (1) do not.
          if ((ep.bmAttributes & 0x02) == 0) continue;  // bulk or interrupt only
          // The top bit of the address gives the direction: 0x81 reads from the device, 0x01
          // writes to it.
          if (ep.bEndpointAddress & 0x80) {
            if (!in) in = ep.bEndpointAddress;
          } else if (!out) {
            out = ep.bEndpointAddress;
          }
          if (in && out) {
            Endpoints found{alt.bInterfaceNumber, *in, *out};
            libusb_free_config_descriptor(config);
            return found;
          }
        }
      }
    }
    libusb_free_config_descriptor(config);
  }
  return std::nullopt;
}

// False means that the manager is closed or USB could not be listed; trouble with a single device
// only skips that device.
bool DeviceManager::UpdateDevices() {
  std::lock_guard lock(listMutex_);
  if (!context_) return false;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  if (count < 0) return false;
  bool accessRefused = false;

  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = list[i];
    libusb_device_descriptor desc{};
    // If this fails, the zeroed descriptor does not match the vendor check and the device is
    // skipped.
    libusb_get_device_descriptor(device, &desc);
    if (desc.idVendor != kVendorId) continue;
    // Ids are compared before opening, so unrelated devices are left alone; the product name can
    // be read only from an open device.
    const bool idMatches = std::any_of(filters_.begin(), filters_.end(),
                                       [&](const auto& f) { return f.productId == desc.idProduct; });
    if (!idMatches) continue;

    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    if (opened == LIBUSB_ERROR_ACCESS && !accessRefused) {
      accessRefused = true;
      // Said once while it lasts (scans come every 2.5 s): the usual cause on Linux is a missing udev rule.
      if (!accessRefusedBefore_) {
        char usbId[16];
        std::snprintf(usbId, sizeof usbId, "%04x:%04x", desc.idVendor, desc.idProduct);
        std::cerr << "quorvel_usb_plugin: an instrument (USB " << usbId
                  << ") was found but may not be opened: permission denied (LIBUSB_ERROR_ACCESS). "
                     "Install the udev rule quorvel_usb_plugin/udev/70-quorvel-kavel.rules (see the README), "
                     "then plug the instrument in again."
                  << std::endl;
      }
    }
    if (opened < 0 || !handle) continue;
    // While `handle` is not null it is still owned here, and each way out has to close it.
    try {
      const auto manufacturer = ReadStringDescriptor(handle, desc.iManufacturer);
      const auto product = ReadStringDescriptor(handle, desc.iProduct);
      const auto serial = ReadStringDescriptor(handle, desc.iSerialNumber);
      // Only listed products are taken on, whoever made them.
      const bool listed = product && std::any_of(filters_.begin(), filters_.end(),
                                                 [&](const auto& f) { return f.productName == *product; });
      if (!manufacturer || !product || !serial || !listed) {
        libusb_close(handle);
        continue;
      }
      const auto endpoints = FindEndpoints(handle);
      if (!endpoints) {
        libusb_close(handle);
        continue;
      }
      // Gives ids such as "KAVEL:0012"; CommandParser relies on the colon to find the product
      // part.
      std::string id = *product + ":" + *serial;
      // Has to precede the claim, which then detaches a kernel driver that holds the interface.
      // Its result is not needed, as the claim decides.
      libusb_set_auto_detach_kernel_driver(handle, 1);
      // When the claim fails, the new handle is closed below and the list stays unchanged, so an
      // earlier record of this id remains in use.
      if (libusb_claim_interface(handle, endpoints->interfaceNumber) < 0) {
        throw std::runtime_error("Unable to claim Device's required interface.");
      }
      auto record = std::make_shared<Device>(std::move(id), handle, *endpoints);
      handle = nullptr;  // owned by the record from here on
      // Drops only the list's reference; a transfer still using the old record keeps it open until
      // it returns.
      std::erase_if(devices_, [&](const auto& d) { return d->id() == record->id(); });
      devices_.push_back(std::move(record));
    } catch (const std::exception&) {
      if (handle) libusb_close(handle);
    }
  }
  // The 1 also gives up the list's device references; open handles hold their own, so the records
  // stay valid.
  libusb_free_device_list(list, 1);
  // A scan without a refusal clears this, so a later refusal is reported again.
  accessRefusedBefore_ = accessRefused;
  return true;
}

std::optional<std::vector<std::string>> DeviceManager::ListDevices() {
  if (!UpdateDevices()) return std::nullopt;
  std::lock_guard lock(listMutex_);
  std::vector<std::string> ids;
  ids.reserve(devices_.size());
  for (const auto& d : devices_) ids.push_back(d->id());
  return ids;
}

std::optional<int> DeviceManager::transfer(const std::string& id, bool in, uint8_t* buffer, uint16_t length,
                                           unsigned timeoutMs) {
  // Waits its turn before touching the list, so a waiting thread does not block scans, and the
  // lookup finds the record that is current once the turn comes.
  Exchange exchange(*this, id);
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(listMutex_);
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->id() == id; });
    if (it == devices_.end() || !(*it)->handle()) return std::nullopt;
    device = *it;
    // Counted while the list lock is still held: CloseAll empties the list under that lock, so it
    // either sees this transfer in the count or the lookup finds nothing.
    std::lock_guard counted(inFlightMutex_);
    ++inFlight_;
  }
  int transferred = 0;
  // Runs with neither the list lock nor the count lock held, so a slow instrument does not stall
  // transfers of others.
  const int rc = libusb_bulk_transfer(device->handle(), in ? device->inAddress() : device->outAddress(),
                                      buffer, length, &transferred, timeoutMs);
  // Has to come before the count drops, since CloseAll ends the libusb context once it reaches 0.
  device.reset();  // closes a record that a scan replaced meanwhile
  {
    // Notified under the lock: CloseAll may end the manager as soon as it sees the count drop.
    std::lock_guard counted(inFlightMutex_);
    --inFlight_;
    inFlightDone_.notify_all();
  }
  // A time-out counts as failure as well, even when some bytes had already moved.
  if (rc < 0) return std::nullopt;
  return transferred;
}

std::optional<int> DeviceManager::Read(const std::string& id, uint8_t* buffer, uint16_t length,
                                       unsigned timeoutMs) {
  return transfer(id, true, buffer, length, timeoutMs);
}

std::optional<int> DeviceManager::Write(const std::string& id, const uint8_t* data, uint16_t length,
                                        unsigned timeoutMs) {
  // libusb takes one non-const buffer for both directions; an outward transfer only reads it.
  return transfer(id, false, const_cast<uint8_t*>(data), length, timeoutMs);
}

}  // namespace zc
