#pragma once

#include <QString>
#include <exception>
#include <utility>
#include <variant>

#include "zorp_exception/enums/app_response_codes_enum.h"
#include "zorp_exception/enums/response_status_enum.h"
#include "zorp_exception/enums/zorp_exception_codes_enum.h"

// The common type of the two code enumerations: a code field holds a value of either.
using ZorpExceptionCodesInterface = std::variant<ZorpExceptionCodesEnum, AppResponseCodesEnum>;

// The outcome of every operation that can fail. The literal message "Success" means "no text of its own";
// the text shown for a record is picked only when it is shown (ZorpExceptionHelper::getMessage).
struct ResponseStatusModel {
  static inline const QString kSuccessMessage = QStringLiteral("Success");

  ResponseStatusEnum status = ResponseStatusEnum::success;
  QString message = kSuccessMessage;
  ZorpExceptionCodesInterface code = ZorpExceptionCodesEnum::exceptionDefault;
  // A thrown object, where a caller stores one; the error package leaves it empty.
  std::exception_ptr error;

  // A record made from an application code: that code's status, the message "Success" and that code.
  static ResponseStatusModel fromAppCode(AppResponseCodesEnum appCode) {
    return {.status = appCode.status(), .message = kSuccessMessage, .code = appCode, .error = nullptr};
  }
  static ResponseStatusModel failed(ZorpExceptionCodesEnum failureCode, QString text = kSuccessMessage) {
    return {.status = ResponseStatusEnum::failed,
            .message = std::move(text),
            .code = failureCode,
            .error = nullptr};
  }

  bool isSuccess() const { return status == ResponseStatusEnum::success; }
  bool isFailed() const { return status == ResponseStatusEnum::failed; }
  bool hasAppCode() const { return std::holds_alternative<AppResponseCodesEnum>(code); }
  bool hasCode(ZorpExceptionCodesEnum c) const {
    const auto* z = std::get_if<ZorpExceptionCodesEnum>(&code);
    return z != nullptr && *z == c;
  }
  bool hasCode(AppResponseCodesEnum c) const {
    const auto* a = std::get_if<AppResponseCodesEnum>(&code);
    return a != nullptr && *a == c;
  }
  // "ZorpExceptionCodesEnum.socketException" or "AppResponseCodesEnum.testDeleted".
  QString codeText() const;

  bool operator==(const ResponseStatusModel& other) const = default;
};

// Where an operation also yields data.
template <typename T>
using ResponseWith = std::pair<ResponseStatusModel, T>;
