#pragma once

#include "zorp_exception/models/response_status_model.h"

namespace quorvel_usb {

class ErrorHelper {
 public:
  // The failure value of every instrument read and write: failed, message "Success", exceptionDefault.
  static ResponseStatusModel usbResponse() {
    return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  }
  // The default success status.
  static ResponseStatusModel success() { return ResponseStatusModel{}; }
};

}  // namespace quorvel_usb
