#pragma once

#include "quorvel_usb/core/interfaces/quorvel_usb_platform_interface.h"

// The generic platform interface over the channel "quorvel_usb".
class QuorvelUsbMethodChannel : public QuorvelUsbPlatformInterface {
 public:
  QCoro::Task<std::optional<QStringList>> zorpCommListDevices() override;
};
