#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Failure codes of the error package, in declaration order.
class ZorpExceptionCodesEnum {
 public:
  enum Value : std::uint8_t {
    exceptionDefault,
    exceptionGeneral,
    exceptionTimeout,
    exceptionNotMapped,
    firebaseNotMapped,
    firebaseAuthEmailInUse,
    firebaseAuthInvalidEmail,
    firebaseAuthUserNotFound,
    firebaseAuthWrongPassword,
    firebaseAuthOperationNotAllowed,
    firebaseAuthWeakPassword,
    firebaseAuthUserDisabled,
    firebaseAuthNetworkFailed,
    firebaseAuthTooManyRequests,
    firebaseAuthNotMapped,
    firebaseAuthCredentialAlreadyInUse,
    firebaseAuthInvalidCredentialType,
    coreTypeError,
    coreIndexError,
    coreArgumentError,
    coreRangeError,
    coreNoSuchMethodError,
    coreUnsupportedError,
    coreUnimplementedError,
    coreStateError,
    coreConcurrentModificationError,
    coreOutOfMemoryError,
    coreStackOverflowError,
    coreNotMappedError,
    grpcCancelled,
    grpcUnknown,
    grpcInvalidArgument,
    grpcDeadLineExceeded,
    grpcNotFound,
    grpcAlreadyExists,
    grpcPermissionDenied,
    grpcResourceExhausted,
    grpcFailedPreCondition,
    grpcAborted,
    grpcOutOfRange,
    grpcUnimplemented,
    grpcInternal,
    grpcUnavailable,
    grpcDataLoss,
    grpcUnauthenticated,
    grpcNotMapped,
    ioExceptionFileSystemException,
    ioExceptionNotMapped,
    socketException,
    // Added after the first release: kept at the end so the earlier values keep their numbers.
    firebaseAuthMissingPassword,
    firebaseAuthInvalidIdToken,
    firebaseAuthTokenExpired,
    firebaseAuthAccountExistsWithDifferentCredential,
    firebaseAuthEmailDeliveryUnavailable,
    // A file failure whose cause the system told: no permission or a read-only file system, no space
    // left, a file or folder that is not there.
    ioExceptionReadOnly,
    ioExceptionDiskFull,
    ioExceptionFileMissing,
  };
  static constexpr int kCount = ioExceptionFileMissing + 1;

  constexpr ZorpExceptionCodesEnum(Value v = exceptionDefault) : value_(v) {}  // NOLINT
  constexpr operator Value() const { return value_; }                          // NOLINT

  static std::array<ZorpExceptionCodesEnum, kCount> values();
  // The value's own name: "socketException".
  QString name() const;
  // The code's text for log lines and the generic error text: "ZorpExceptionCodesEnum.socketException".
  QString text() const;
  static std::optional<ZorpExceptionCodesEnum> fromName(const QString& name);

 private:
  Value value_;
};
