#pragma once

#include <QString>
#include <exception>

#include "zorp_exception/errors.h"
#include "zorp_exception/models/response_status_model.h"

class ZorpExceptionHelper {
 public:
  // The text to show for a record; the empty text means "show nothing of its own". Texts come from the
  // current locale at the moment of the call.
  static QString getMessage(const ResponseStatusModel& response);
  // The translated name of a status.
  static QString responseStatusEnumToString(ResponseStatusEnum status);
  // The text of an application code.
  static QString _handleAppExceptionCodes(AppResponseCodesEnum code);
  // The text of a failure code, before the "Error:" rule.
  static QString _zorpCodeText(ZorpExceptionCodesEnum code);
  // The text of a proxy's failure, naming the proxy, in the current locale.
  static QString _proxyText(const zorp::ProxyException& failure);

  // The exception branch of ZorpException::handle: identity-service failures, other cloud-service
  // failures, every other exception. `error` must hold an exception that is neither a program fault nor a
  // gRPC failure.
  static ResponseStatusModel handle(std::exception_ptr error);

  static ZorpExceptionCodesEnum _firebaseCode(const std::string& errorCode, bool isAuth);

 private:
  static ResponseStatusModel _handleFirebaseAuthException(const std::string& errorCode, const QString& text);
  static ResponseStatusModel _handleFirebaseException(const std::string& errorCode, const QString& text);
  static ResponseStatusModel _handleException(std::exception_ptr error, const QString& text);
};
