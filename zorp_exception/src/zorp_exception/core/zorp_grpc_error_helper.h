/*
 * Maps a gRPC status number to a failure code and reports the failure.
 */
#pragma once

#include "zorp_exception/errors.h"
#include "zorp_exception/models/response_status_model.h"

class ZorpGrpcErrorHelper {
 public:
  static ResponseStatusModel handle(const zorp::GrpcError& error);
  static ZorpExceptionCodesEnum codeFor(int grpcStatusCode);
};
