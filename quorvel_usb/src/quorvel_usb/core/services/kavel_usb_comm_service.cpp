/*
 * Creates the process-wide service on first use and keeps it until destroyInstance() empties the
 * slot, after which instance() builds a new one.
 */
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"

#include <memory>

namespace {

std::unique_ptr<KavelUsbCommService>& slot() {
  static std::unique_ptr<KavelUsbCommService> service;
  return service;
}

}  // namespace

KavelUsbCommService& KavelUsbCommService::instance() {
  auto& service = slot();
  if (!service) {
    service = std::make_unique<KavelUsbCommService>();
  }
  return *service;
}

void KavelUsbCommService::destroyInstance() { slot().reset(); }
