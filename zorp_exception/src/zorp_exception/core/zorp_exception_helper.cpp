/*
 * Turns an exception into a failed status and submits a report of it. handle rethrows the pointer
 * to find the kind: a proxy failure is finished on the spot, an identity or cloud failure is
 * looked up by its string code, and the rest goes to _handleException, which rethrows once more to
 * choose by type. Those last paths end in submitted, which builds the status first because the
 * report needs it.
 */
#include "zorp_exception/core/zorp_exception_helper.h"

#include <cerrno>
#include <filesystem>
#include <ios>
#include <system_error>
#include <utility>

#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {
using C = ZorpExceptionCodesEnum;

// One pair of a service's string code and the code used here.
struct CodeRow {
  const char* errorCode;
  C::Value code;
};
// Searched from the top by exact, case-sensitive text, so a code spelled in another way counts as
// unknown.
constexpr CodeRow kFirebaseCodes[] = {
    {"email-already-in-use", C::firebaseAuthEmailInUse},
    {"invalid-email", C::firebaseAuthInvalidEmail},
    {"user-not-found", C::firebaseAuthUserNotFound},
    {"wrong-password", C::firebaseAuthWrongPassword},
    {"operation-not-allowed", C::firebaseAuthOperationNotAllowed},
    {"weak-password", C::firebaseAuthWeakPassword},
    {"user-disabled", C::firebaseAuthUserDisabled},
    {"network-request-failed", C::firebaseAuthNetworkFailed},
    {"too-many-requests", C::firebaseAuthTooManyRequests},
    {"credential-already-in-use", C::firebaseAuthCredentialAlreadyInUse},
    {"zq9k-invalid-credential-type", C::firebaseAuthInvalidCredentialType},
    {"missing-password", C::firebaseAuthMissingPassword},
    {"invalid-id-token", C::firebaseAuthInvalidIdToken},
    {"user-token-expired", C::firebaseAuthTokenExpired},
    {"account-exists-with-different-credential", C::firebaseAuthAccountExistsWithDifferentCredential},
    {"email-delivery-unavailable", C::firebaseAuthEmailDeliveryUnavailable},
    // The identity service down or busy (a 5xx without a reason of its own): said as an unavailable service.
    {"service-unavailable", C::grpcUnavailable},
};

// The code of a file failure by the system's reason.
C fileSystemCode(int osError) {
  // Works on errno values: ENOSPC gives ioExceptionDiskFull, while an unlisted one such as EISDIR
  // gives the general file-system code.
  switch (osError) {
    case EACCES:
    case EPERM:
    case EROFS:
      return C::ioExceptionReadOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return C::ioExceptionDiskFull;
    case ENOENT:
    case ENOTDIR:
      return C::ioExceptionFileMissing;
    default:
      return C::ioExceptionFileSystemException;
  }
}

ResponseStatusModel submitted(C code, const QString& text) {
  ResponseStatusModel status = ResponseStatusModel::failed(code);
  ZorpException::submitError(text, code, status, text);
  return status;
}

}  // namespace

// isAuth matters only when the table has no match: "user-disabled" gives the same code either way,
// but an unknown string gives firebaseAuthNotMapped with true and exceptionNotMapped with false.
ZorpExceptionCodesEnum ZorpExceptionHelper::_firebaseCode(const std::string& errorCode, bool isAuth) {
  for (const auto& row : kFirebaseCodes) {
    if (errorCode == row.errorCode) return row.code;
  }
  return isAuth ? C::firebaseAuthNotMapped : C::exceptionNotMapped;
}

ResponseStatusModel ZorpExceptionHelper::_handleFirebaseAuthException(const std::string& errorCode,
                                                                      const QString& text) {
  return submitted(_firebaseCode(errorCode, true), text);
}

ResponseStatusModel ZorpExceptionHelper::_handleFirebaseException(const std::string& errorCode,
                                                                  const QString& text) {
  return submitted(_firebaseCode(errorCode, false), text);
}

// A null pointer throws nothing here and keeps the starting code, exceptionNotMapped.
ResponseStatusModel ZorpExceptionHelper::_handleException(std::exception_ptr error, const QString& text) {
  C code = C::exceptionNotMapped;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const zorp::TimeoutException&) {
    code = C::exceptionTimeout;
  } catch (const zorp::FileSystemException& ex) {
    code = fileSystemCode(ex.osError());
  } catch (const std::filesystem::filesystem_error& ex) {
    // An error number has a meaning only within its category, so numbers of other categories are
    // not compared with errno values. Both arms must be of type C, since the enum class converts
    // both ways and a bare enumerator would make the choice ambiguous.
    code = ex.code().category() == std::generic_category() || ex.code().category() == std::system_category()
               ? fileSystemCode(ex.code().value())
               : C(C::ioExceptionFileSystemException);
  } catch (const zorp::SocketException&) {
    code = C::socketException;
  } catch (const zorp::IoException&) {
    // Kept below the file and socket clauses, so that a type derived from this one still reaches
    // its own clause.
    code = C::ioExceptionNotMapped;
  } catch (const std::ios_base::failure&) {
    code = C::ioExceptionNotMapped;
  } catch (...) {
    // Anything else, also a thrown object that is no exception at all (a plain text, a number).
    code = C::exceptionNotMapped;
  }
  return submitted(code, text);
}

// The clauses run from special to general; std::exception must come last of the typed ones, or it
// would take those derived from it.
ResponseStatusModel ZorpExceptionHelper::handle(std::exception_ptr error) {
  QString text;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const zorp::ProxyException& ex) {
    // The shown text names the proxy and is fixed in the locale of this moment, while the report
    // gets the raw what() text.
    ResponseStatusModel status = ResponseStatusModel::failed(C::firebaseAuthNetworkFailed, _proxyText(ex));
    ZorpException::submitError(QString::fromUtf8(ex.what()), C::firebaseAuthNetworkFailed, status,
                               QString::fromUtf8(ex.what()));
    return status;
  } catch (const zorp::FirebaseAuthException& ex) {
    return _handleFirebaseAuthException(ex.code(), QString::fromUtf8(ex.what()));
  } catch (const zorp::FirebaseException& ex) {
    return _handleFirebaseException(ex.code(), QString::fromUtf8(ex.what()));
  } catch (const std::exception& ex) {
    // Only the text is kept here; the code is chosen after the try block. For a thrown object
    // outside std::exception the text stays empty.
    text = QString::fromUtf8(ex.what());
  } catch (...) {
  }
  return _handleException(error, text);
}
