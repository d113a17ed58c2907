#pragma once

#include <exception>

#include "zorp_exception/models/response_status_model.h"

// The branch for program faults (zorp::Error and the standard library's logic errors, bad casts, ...).
class ZorpErrorHelper {
 public:
  static ResponseStatusModel handle(std::exception_ptr error);
  // True when the thrown object is a program fault of this branch.
  static bool isError(std::exception_ptr error);
  static ZorpExceptionCodesEnum classify(std::exception_ptr error);
};
