/*
 * Translates gRPC status numbers into failure codes and names, and reports gRPC failures. Two
 * tables of 17 entries are indexed by the number itself, 0 to 16, so their order must stay the
 * standard's. handle takes the code from codeFor, builds the status and submits both with the
 * error's text.
 */
#include "zorp_exception/core/zorp_grpc_error_helper.h"

#include <array>

#include "zorp_exception/zorp_exception.h"

namespace {
using C = ZorpExceptionCodesEnum;
// Indexed by the gRPC standard's status numbering.
constexpr std::array<C::Value, 17> kByStatus = {
    C::grpcNotMapped,         C::grpcCancelled,          C::grpcUnknown,       C::grpcInvalidArgument,
    C::grpcDeadLineExceeded,  C::grpcNotFound,           C::grpcAlreadyExists, C::grpcPermissionDenied,
    C::grpcResourceExhausted, C::grpcFailedPreCondition, C::grpcAborted,       C::grpcOutOfRange,
    C::grpcUnimplemented,     C::grpcInternal,           C::grpcUnavailable,   C::grpcDataLoss,
    C::grpcUnauthenticated,
};
// Place 14 holds "UNAVAILABLE", matching grpcUnavailable at the same place above.
constexpr std::array<const char*, 17> kNames = {
    "OK",        "CANCELLED",       "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS",  "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
    "ABORTED",   "OUT_OF_RANGE",    "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
    "DATA_LOSS", "UNAUTHENTICATED",
};
}  // namespace

// The range check comes before the cast, as a negative number would become a huge index.
std::string zorp::GrpcError::codeName(int code) {
  return code >= 0 && code < static_cast<int>(kNames.size()) ? kNames[static_cast<std::size_t>(code)]
                                                             : "UNKNOWN_CODE";
}

// Both 17 and -1 give grpcNotMapped, and so does 0, since OK is no failure.
ZorpExceptionCodesEnum ZorpGrpcErrorHelper::codeFor(int grpcStatusCode) {
  if (grpcStatusCode < 0 || grpcStatusCode >= static_cast<int>(kByStatus.size())) return C::grpcNotMapped;
  return kByStatus[static_cast<std::size_t>(grpcStatusCode)];
}

ResponseStatusModel ZorpGrpcErrorHelper::handle(const zorp::GrpcError& error) {
  const ZorpExceptionCodesEnum code = codeFor(error.code());
  ResponseStatusModel status = ResponseStatusModel::failed(code);
  const QString text = QString::fromUtf8(error.what());
  ZorpException::submitError(text, code, status, text);
  return status;
}
