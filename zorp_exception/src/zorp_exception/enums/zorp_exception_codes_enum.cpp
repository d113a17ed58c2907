/*
 * Holds the names behind the three enum classes and the lookups in both directions. Failure codes
 * and statuses are numbered without gaps, so their value is the index into a name table.
 * Application codes have gaps, so their rows carry the value and are searched for it. The fromName
 * methods scan the same tables and give nullopt for an unknown name, so a name and its way back
 * cannot drift apart.
 */
#include "zorp_exception/enums/zorp_exception_codes_enum.h"

#include "zorp_exception/enums/app_response_codes_enum.h"
#include "zorp_exception/enums/response_status_enum.h"

#include <utility>

namespace {

// The place of a name is the value of its code: "exceptionTimeout" at index 2 belongs to value 2.
// A name put in the wrong place shifts the names after it to other codes without a compile error.
// With too few names the last places would hold null pointers.
constexpr std::array<const char*, ZorpExceptionCodesEnum::kCount> kCodeNames = {
    "exceptionDefault",
    "exceptionGeneral",
    "exceptionTimeout",
    "exceptionNotMapped",
    "firebaseNotMapped",
    "firebaseAuthEmailInUse",
    "firebaseAuthInvalidEmail",
    "firebaseAuthUserNotFound",
    "firebaseAuthWrongPassword",
    "firebaseAuthOperationNotAllowed",
    "firebaseAuthWeakPassword",
    "firebaseAuthUserDisabled",
    "firebaseAuthNetworkFailed",
    "firebaseAuthTooManyRequests",
    "firebaseAuthNotMapped",
    "firebaseAuthCredentialAlreadyInUse",
    "firebaseAuthInvalidCredentialType",
    "coreTypeError",
    "coreIndexError",
    "coreArgumentError",
    "coreRangeError",
    "coreNoSuchMethodError",
    "coreUnsupportedError",
    "coreUnimplementedError",
    "coreStateError",
    "coreConcurrentModificationError",
    "coreOutOfMemoryError",
    "coreStackOverflowError",
    "coreNotMappedError",
    "grpcCancelled",
    "grpcUnknown",
    "grpcInvalidArgument",
    "grpcDeadLineExceeded",
    "grpcNotFound",
    "grpcAlreadyExists",
    "grpcPermissionDenied",
    "grpcResourceExhausted",
    "grpcFailedPreCondition",
    "grpcAborted",
    "grpcOutOfRange",
    "grpcUnimplemented",
    "grpcInternal",
    "grpcUnavailable",
    "grpcDataLoss",
    "grpcUnauthenticated",
    "grpcNotMapped",
    "ioExceptionFileSystemException",
    "ioExceptionNotMapped",
    "socketException",
    "firebaseAuthMissingPassword",
    "firebaseAuthInvalidIdToken",
    "firebaseAuthTokenExpired",
    "firebaseAuthAccountExistsWithDifferentCredential",
    "firebaseAuthEmailDeliveryUnavailable",
    "ioExceptionReadOnly",
    "ioExceptionDiskFull",
    "ioExceptionFileMissing",
};

// Ties an application code to its name and its fixed status, so that the two cannot get out of
// step.
struct AppCodeRow {
  AppResponseCodesEnum::Value value;
  const char* name;
  ResponseStatusEnum::Value status;
};

// The order of the rows is also the order in which AppResponseCodesEnum::values() lists the codes.
// The outer braces belong to std::array and the inner ones to the array inside it.
constexpr std::array<AppCodeRow, AppResponseCodesEnum::kCount> kAppCodes = {{
    {AppResponseCodesEnum::appUpdateAvailable, "appUpdateAvailable", ResponseStatusEnum::info},
    {AppResponseCodesEnum::appSystemUnderMaintenance, "appSystemUnderMaintenance", ResponseStatusEnum::info},
    {AppResponseCodesEnum::appNoInternetConnection, "appNoInternetConnection", ResponseStatusEnum::info},
    {AppResponseCodesEnum::appLanguageChange, "appLanguageChange", ResponseStatusEnum::info},
    {AppResponseCodesEnum::appConnectionRestored, "appConnectionRestored", ResponseStatusEnum::success},
    {AppResponseCodesEnum::fileInvalidAppFolder, "fileInvalidAppFolder", ResponseStatusEnum::failed},
    {AppResponseCodesEnum::fileInvalidFile, "fileInvalidFile", ResponseStatusEnum::failed},
    {AppResponseCodesEnum::fileInvalidFolder, "fileInvalidFolder", ResponseStatusEnum::failed},
    {AppResponseCodesEnum::testNotFound, "testNotFound", ResponseStatusEnum::failed},
    {AppResponseCodesEnum::testDeleted, "testDeleted", ResponseStatusEnum::success},
    {AppResponseCodesEnum::testFailedToLoad, "testFailedToLoad", ResponseStatusEnum::failed},
    {AppResponseCodesEnum::deviceNotAvailable, "deviceNotAvailable", ResponseStatusEnum::failed},
    {AppResponseCodesEnum::deviceNotReadyToSendData, "deviceNotReadyToSendData", ResponseStatusEnum::failed},
    {AppResponseCodesEnum::deviceConnected, "deviceConnected", ResponseStatusEnum::success},
    {AppResponseCodesEnum::deviceConnectedNeedFirmwareUpdate, "deviceConnectedNeedFirmwareUpdate",
     ResponseStatusEnum::failed},
    {AppResponseCodesEnum::deviceConnectionRestored, "deviceConnectionRestored", ResponseStatusEnum::success},
    {AppResponseCodesEnum::deviceDisconnected, "deviceDisconnected", ResponseStatusEnum::info},
    {AppResponseCodesEnum::deviceHistoryMode, "deviceHistoryMode", ResponseStatusEnum::info},
    {AppResponseCodesEnum::accountSupportCreated, "accountSupportCreated", ResponseStatusEnum::success},
    {AppResponseCodesEnum::reportGeneratedFile, "reportGeneratedFile", ResponseStatusEnum::success},
    {AppResponseCodesEnum::reportInvalidPathForFile, "reportInvalidPathForFile", ResponseStatusEnum::failed},
    {AppResponseCodesEnum::httpFailedToDownload, "httpFailedToDownload", ResponseStatusEnum::failed},
}};

// Compares values instead of indexing: testDeleted has the value 11 but stands at index 9. The
// returned reference stays valid, since the table lives as long as the program.
const AppCodeRow& appRow(AppResponseCodesEnum::Value v) {
  for (const auto& row : kAppCodes) {
    if (row.value == v) return row;
  }
  return kAppCodes[0];  // unreachable for a valid value
}

// In the order of ResponseStatusEnum::Value, so index 2 is "warning".
constexpr std::array<const char*, 4> kStatusNames = {"success", "failed", "warning", "info"};

}  // namespace

// Casts each number from 0 to kCount - 1 to a code, which relies on the numbering having no gaps.
std::array<ZorpExceptionCodesEnum, ZorpExceptionCodesEnum::kCount> ZorpExceptionCodesEnum::values() {
  std::array<ZorpExceptionCodesEnum, kCount> all{};
  for (int i = 0; i < kCount; ++i) all[static_cast<std::size_t>(i)] = static_cast<Value>(i);
  return all;
}

// A value beyond the table gets the name of the default code instead of reading past the end.
QString ZorpExceptionCodesEnum::name() const {
  const auto index = static_cast<std::size_t>(value_);
  return index < kCodeNames.size() ? QString::fromLatin1(kCodeNames[index])
                                   : QStringLiteral("exceptionDefault");
}

// fromName does not accept this longer form: it compares with the bare name, so the prefix must be
// cut off first.
QString ZorpExceptionCodesEnum::text() const { return QStringLiteral("ZorpExceptionCodesEnum.") + name(); }

// The match is exact and case-sensitive, and the index found is cast straight back to the value:
// "exceptionTimeout" gives 2.
std::optional<ZorpExceptionCodesEnum> ZorpExceptionCodesEnum::fromName(const QString& name) {
  for (std::size_t i = 0; i < kCodeNames.size(); ++i) {
    if (name == QLatin1String(kCodeNames[i])) return ZorpExceptionCodesEnum(static_cast<Value>(i));
  }
  return std::nullopt;
}

namespace {
// The class has no default constructor, so an array of it cannot be created empty and filled in a
// loop. The pack I, running from 0 to 21, builds all the elements in one initializer instead.
template <std::size_t... I>
constexpr std::array<AppResponseCodesEnum, AppResponseCodesEnum::kCount> allAppCodes(
    std::index_sequence<I...>) {
  return {AppResponseCodesEnum(kAppCodes[I].value)...};
}
}  // namespace

// The array is built at compile time and shared by all callers, so the reference stays valid.
const std::array<AppResponseCodesEnum, AppResponseCodesEnum::kCount>& AppResponseCodesEnum::values() {
  static constexpr auto all = allAppCodes(std::make_index_sequence<kCount>{});
  return all;
}

// The status comes from the row, not from the object: testDeleted counts as success, while
// deviceConnectedNeedFirmwareUpdate counts as failed although the device is connected.
ResponseStatusEnum AppResponseCodesEnum::status() const { return appRow(value_).status; }

QString AppResponseCodesEnum::name() const { return QString::fromLatin1(appRow(value_).name); }

QString AppResponseCodesEnum::text() const { return QStringLiteral("AppResponseCodesEnum.") + name(); }

// Does its own scan instead of using appRow, which takes a value and falls back to the first row;
// here an unknown name must come out as nullopt.
std::optional<AppResponseCodesEnum> AppResponseCodesEnum::fromName(const QString& name) {
  for (const auto& row : kAppCodes) {
    if (name == QLatin1String(row.name)) return AppResponseCodesEnum(row.value);
  }
  return std::nullopt;
}

// Unlike the failure codes, a value outside the table gives an empty name and not a default one.
QString ResponseStatusEnum::name() const {
  const auto index = static_cast<std::size_t>(value_);
  return index < kStatusNames.size() ? QString::fromLatin1(kStatusNames[index]) : QString();
}

// "info" is found at index 3 and becomes the value 3; an empty or unknown name gives nullopt, not
// the default success.
std::optional<ResponseStatusEnum> ResponseStatusEnum::fromName(const QString& name) {
  for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
    if (name == QLatin1String(kStatusNames[i])) return ResponseStatusEnum(static_cast<Value>(i));
  }
  return std::nullopt;
}
