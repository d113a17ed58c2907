#pragma once

#include <qcoro/qcorotask.h>
#include <QStringList>
#include <memory>
#include <optional>

// Generic platform interface of the USB plugin: the listing of plugged instruments.
class QuorvelUsbPlatformInterface {
 public:
  virtual ~QuorvelUsbPlatformInterface();

  // The identifiers the plugin lists; empty optional for a null reply. Throws on a failed call.
  virtual QCoro::Task<std::optional<QStringList>> zorpCommListDevices() = 0;

  // Until one is set, a QuorvelUsbMethodChannel made on first use.
  static QuorvelUsbPlatformInterface& instance();
  static void setInstance(std::shared_ptr<QuorvelUsbPlatformInterface> instance);
};
