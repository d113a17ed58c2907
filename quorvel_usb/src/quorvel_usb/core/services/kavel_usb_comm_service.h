#pragma once

#include "quorvel_usb/core/decorators/kavel_usb_methods_base_getters_decorator.h"
#include "quorvel_usb/core/decorators/kavel_usb_methods_base_setters_decorator.h"

// Reads and writes of third-generation instruments; one process-wide instance.
class KavelUsbCommService : public KavelUsbMethodsSettersDecorator, public KavelUsbMethodsGettersDecorator {
 public:
  static KavelUsbCommService& instance();
  static void destroyInstance();
};
