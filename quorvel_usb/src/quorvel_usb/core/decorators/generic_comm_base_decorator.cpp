/*
 * Asks the platform plugin for the connected instruments and turns its answer into a status and a
 * list, so a failed call reaches the caller as a status, not as an exception.
 */
#include "quorvel_usb/core/decorators/generic_comm_base_decorator.h"

#include "quorvel_usb/core/helpers/error_helper.h"
#include "quorvel_usb/core/interfaces/quorvel_usb_platform_interface.h"

GenericCommBaseDecorator::~GenericCommBaseDecorator() = default;

QCoro::Task<ResponseWith<QStringList>> GenericCommBaseDecorator::getConnectedDevices() {
  bool ok = false;
  QStringList ids;
  try {
    auto coTask0 = QuorvelUsbPlatformInterface::instance().zorpCommListDevices();
    std::optional<QStringList> reply = co_await std::move(coTask0);
    ids = reply.value_or(QStringList());
    // Reached only when nothing above threw; otherwise the failure branch answers.
    ok = true;
  } catch (...) {
  }
  if (!ok) {
    co_return ResponseWith<QStringList>{quorvel_usb::ErrorHelper::usbResponse(), QStringList()};
  }
  co_return ResponseWith<QStringList>{quorvel_usb::ErrorHelper::success(), ids};
}
