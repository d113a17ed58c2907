#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zc/fair_mutex.h"

struct libusb_context;
struct libusb_device_handle;

namespace zc {

struct ProductFilter {
  uint16_t productId = 0;
  std::string productName;
};

struct Endpoints {
  uint8_t interfaceNumber = 0;
  uint8_t inAddress = 0;
  uint8_t outAddress = 0;
};

// One open, claimed instrument. Move-only; destroying it releases the interface and closes.
class Device {
 public:
  Device(std::string id, libusb_device_handle* handle, const Endpoints& endpoints);
  Device(Device&& other) noexcept;
  Device& operator=(Device&& other) noexcept;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device();

  const std::string& id() const { return id_; }
  libusb_device_handle* handle() const { return handle_; }
  uint8_t inAddress() const { return endpoints_.inAddress; }
  uint8_t outAddress() const { return endpoints_.outAddress; }

 private:
  void reset();

  std::string id_;
  libusb_device_handle* handle_ = nullptr;
  Endpoints endpoints_;
};

// The plugin's only owner of USB resources: scans for instruments, keeps one record per open
// instrument and carries out bulk transfers by device id. Thread-safe, with two kinds of lock, both
// served in arrival order:
// - the list lock, held by every scan and by every lookup, never across a transfer, so a scan or
//   another instrument's command waits for no transfer (a download reads packet after packet);
// - one exchange lock per device id, held by each transfer and, through `Exchange`, across a
//   command and its reply or a whole task, so no other thread's frames come in between.
// A transfer keeps its record alive: a record that a scan replaces meanwhile is closed when the
// transfer returns, never under it.
class DeviceManager {
 public:
  // Throws std::runtime_error("Unable to initialize libusb.") when libusb does not start.
  DeviceManager(std::string manufacturer, std::vector<ProductFilter> filters);
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // One conversation with one instrument: from construction to destruction only this thread's
  // transfers reach the id; others wait their turn in order.
  class Exchange {
   public:
    Exchange(DeviceManager& devices, const std::string& id);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

   private:
    std::shared_ptr<FairMutex> lock_;
  };

  bool UpdateDevices();
  std::optional<std::vector<std::string>> ListDevices();
  // Bytes moved, or nullopt when the id is not listed or the transfer failed.
  std::optional<int> Read(const std::string& id, uint8_t* buffer, uint16_t length, unsigned timeoutMs);
  std::optional<int> Write(const std::string& id, const uint8_t* data, uint16_t length, unsigned timeoutMs);
  void CloseAll();
  // Threads queued for the id's exchange (the one under way not counted).
  uint64_t WaitingFor(const std::string& id);

  static std::optional<Endpoints> FindEndpoints(libusb_device_handle* handle);

 private:
  std::optional<int> transfer(const std::string& id, bool in, uint8_t* buffer, uint16_t length,
                              unsigned timeoutMs);
  std::shared_ptr<FairMutex> exchangeLock(const std::string& id);

  std::string manufacturer_;
  std::vector<ProductFilter> filters_;
  libusb_context* context_ = nullptr;
  std::vector<std::shared_ptr<Device>> devices_;
  FairMutex listMutex_;
  // The exchange locks by id, made on first use and kept (ids are few and records are never
  // removed either).
  std::mutex exchangesMutex_;
  std::map<std::string, std::shared_ptr<FairMutex>> exchanges_;
  // Transfers holding a record outside the list lock; CloseAll waits for them before libusb goes.
  std::mutex inFlightMutex_;
  std::condition_variable inFlightDone_;
  int inFlight_ = 0;
  // The last scan met an instrument that the user may not open (it was said then).
  bool accessRefusedBefore_ = false;
};

// The text of one string descriptor (at most 63 characters), or nullopt when it cannot be read.
std::optional<std::string> ReadStringDescriptor(libusb_device_handle* handle, uint8_t index);

}  // namespace zc
