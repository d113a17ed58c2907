// The texts of the records: picked from the current locale only when a record is shown.
#include "i18n/translations.h"
#include "zorp_exception/core/zorp_exception_helper.h"

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new code without a text.
QString ZorpExceptionHelper::_handleAppExceptionCodes(AppResponseCodesEnum code) {
  const auto& texts = t().warnings.zorpException;
  using A = AppResponseCodesEnum;
  switch (code) {
    case A::appUpdateAvailable:
      return texts.appUpdateAvailable;
    case A::appSystemUnderMaintenance:
      return texts.appSystemUnderMaintenance({.time = QStringLiteral("23:50")});
    case A::appNoInternetConnection:
      return texts.appNoInternetConnection;
    case A::appLanguageChange:
      return texts.appLanguageChange;
    case A::appConnectionRestored:
      return texts.appConnectionRestored;
    // These three have no text of their own, and the empty result tells the caller to show
    // nothing.
    case A::fileInvalidAppFolder:
    case A::fileInvalidFile:
    case A::fileInvalidFolder:
      return {};
    case A::testNotFound:
      return texts.testNotFound;
    case A::testDeleted:
      return texts.testDeleted;
    case A::testFailedToLoad:
      return texts.testFailedToLoad;
    case A::deviceNotAvailable:
      return texts.deviceNotAvailable;
    case A::deviceNotReadyToSendData:
      return texts.deviceNotReadyToSendData;
    case A::deviceConnected:
      return texts.deviceConnected;
    case A::deviceConnectedNeedFirmwareUpdate:
      return texts.deviceConnectedNeedFirmwareUpdate;
    case A::deviceConnectionRestored:
      return texts.deviceConnectionRestored;
    case A::deviceDisconnected:
      return texts.deviceDisconnected;
    case A::deviceHistoryMode:
      return texts.deviceHistoryMode;
    case A::accountSupportCreated:
      return texts.supportCreated;
    case A::reportGeneratedFile:
      return texts.reportGenerated;
    case A::reportInvalidPathForFile:
      return texts.reportInvalidPathFor;
    case A::httpFailedToDownload:
      return texts.httpFailedToDownload;
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

// Several codes share one text, and a code not listed falls to unexpectedError, as coreIndexError
// does. A new code therefore compiles without a text of its own and shows the general one.
QString ZorpExceptionHelper::_zorpCodeText(ZorpExceptionCodesEnum code) {
  const auto& texts = t().warnings.zorpException;
  const auto& login = t().warnings.login;
  using C = ZorpExceptionCodesEnum;
  switch (code) {
    case C::exceptionDefault:
    case C::socketException:
      return texts.errorNotMapped;
    case C::exceptionTimeout:
      return texts.timeout;
    case C::firebaseAuthEmailInUse:
      return login.validatorEmailInUse;
    // One text for all three, so the user cannot tell from it whether the account was missing or
    // the password was wrong.
    case C::firebaseAuthInvalidEmail:
    case C::firebaseAuthUserNotFound:
    case C::firebaseAuthWrongPassword:
      return login.validatorErrorEmail;
    case C::firebaseAuthOperationNotAllowed:
      return texts.operationNotAllowed;
    case C::firebaseAuthWeakPassword:
      return login.validatorPasswordError;
    case C::firebaseAuthUserDisabled:
      return texts.userDisabled;
    case C::firebaseAuthNetworkFailed:
      return texts.networkFailed;
    case C::firebaseAuthTooManyRequests:
      return texts.tooManyRequests;
    case C::firebaseAuthNotMapped:
      return texts.authNotMapped;
    case C::firebaseAuthMissingPassword:
      return texts.missingPassword;
    case C::firebaseAuthInvalidIdToken:
      return texts.invalidIdToken;
    case C::firebaseAuthTokenExpired:
      return texts.tokenExpired;
    case C::firebaseAuthAccountExistsWithDifferentCredential:
      return texts.accountExistsWithDifferentCredential;
    case C::firebaseAuthEmailDeliveryUnavailable:
      return texts.emailDeliveryUnavailable;
    // A code's name means nothing to the user: every other code says what kind of thing failed.
    case C::ioExceptionReadOnly:
      return texts.fileReadOnly;
    case C::ioExceptionDiskFull:
      return texts.fileDiskFull;
    case C::ioExceptionFileMissing:
      return texts.fileMissing;
    case C::ioExceptionFileSystemException:
    case C::ioExceptionNotMapped:
      return texts.fileFailed;
    // Also reached by the identity service's "service-unavailable", which the string table maps to
    // grpcUnavailable.
    case C::grpcUnavailable:
    case C::grpcDeadLineExceeded:
    case C::grpcCancelled:
    case C::grpcAborted:
      return texts.serviceUnavailable;
    case C::grpcPermissionDenied:
    case C::grpcUnauthenticated:
      return texts.permissionDenied;
    default:
      return texts.unexpectedError;
  }
}

// Chooses the text by the kind of failure and fills in the proxy, plus a status or a waiting time
// where the kind has one.
QString ZorpExceptionHelper::_proxyText(const zorp::ProxyException& failure) {
  const auto& texts = t().warnings.zorpException;
  const QString proxy = QString::fromStdString(failure.proxy());
  using K = zorp::ProxyException::Kind;
  switch (failure.kind()) {
    case K::credentials:
      return texts.proxyCredentials({.proxy = proxy});
    case K::refused:
      // Zero stands for no status to name. A refusal with status 407 shows "407" in the text, and
      // one with 0 uses the wording without a number.
      if (failure.status() != 0)
        return texts.proxyRefusedWith({.proxy = proxy, .status = QString::number(failure.status())});
      return texts.proxyRefused({.proxy = proxy});
    case K::closed:
      return texts.proxyClosed({.proxy = proxy});
    case K::unreachable:
      return texts.proxyUnreachable({.proxy = proxy});
    case K::gateway:
      // The same rule as for a refusal: the status is named only when it is not zero.
      if (failure.status() != 0)
        return texts.proxyGatewayWith({.proxy = proxy, .status = QString::number(failure.status())});
      return texts.proxyGateway({.proxy = proxy});
    case K::silent:
      // Dividing by 1000.0 keeps the fraction: 2500 ms shows as "2.5" and 30000 ms as "30".
      return texts.proxySilent({.proxy = proxy, .seconds = QString::number(failure.waitedMs() / 1000.0)});
  }
  // A kind outside the enumerators still gets the general network text.
  return texts.networkFailed;
}

// The order of the checks decides which text wins. An application code comes first and its own
// text is used, whatever message the record holds. For other records a message of their own goes
// before the text of the code, which is how a proxy's text reaches the user unchanged.
QString ZorpExceptionHelper::getMessage(const ResponseStatusModel& response) {
  if (const auto* appCode = std::get_if<AppResponseCodesEnum>(&response.code)) {
    return _handleAppExceptionCodes(*appCode);
  }
  // kSuccessMessage serves as the mark for "no message given", also in a failed record, so it must
  // not be shown as a text.
  const bool noText = response.message == ResponseStatusModel::kSuccessMessage;
  // A success ends here and never reaches the failure texts below.
  if (response.status == ResponseStatusEnum::success) return noText ? QString() : response.message;
  if (!noText) return response.message;
  const auto* zorpCode = std::get_if<ZorpExceptionCodesEnum>(&response.code);
  // A record without a failure code is treated as exceptionDefault. The fallback is wrapped in the
  // enum class so that both arms have one type.
  const QString text =
      _zorpCodeText(zorpCode ? *zorpCode : ZorpExceptionCodesEnum(ZorpExceptionCodesEnum::exceptionDefault));
  // A text with "Error:" anywhere in it is held back, and the caller gets the empty text. The rule
  // covers only texts chosen by code; a record's own message has already been returned above.
  return text.contains(QStringLiteral("Error:")) ? QString() : text;
}

// info leaves the switch by break, so it shares the last line with any value outside the
// enumerators.
QString ZorpExceptionHelper::responseStatusEnumToString(ResponseStatusEnum status) {
  const auto& texts = t().warnings.zorpException;
  switch (status) {
    case ResponseStatusEnum::success:
      return texts.success;
    case ResponseStatusEnum::failed:
      return texts.failed;
    case ResponseStatusEnum::warning:
      return texts.warning;
    case ResponseStatusEnum::info:
      break;
  }
  return texts.info;
}
