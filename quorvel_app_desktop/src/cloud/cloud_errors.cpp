#include "cloud/cloud_errors.h"

#include "zorp_exception/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvel::cloud {

namespace {

using Json = nlohmann::ordered_json;

struct Row {
  const char* rest;
  const char* code;
};
// INVALID_IDP_RESPONSE is the reply to a provider credential the service cannot use; it stands for the
// invalid-credential-type code, which no other REST message produces.
constexpr Row kIdentityRows[] = {
    {"EMAIL_EXISTS", "email-already-in-use"},
    {"INVALID_EMAIL", "invalid-email"},
    {"EMAIL_NOT_FOUND", "user-not-found"},
    {"USER_NOT_FOUND", "user-not-found"},
    {"INVALID_PASSWORD", "wrong-password"},
    {"INVALID_LOGIN_CREDENTIALS", "wrong-password"},
    {"OPERATION_NOT_ALLOWED", "operation-not-allowed"},
    {"PASSWORD_LOGIN_DISABLED", "operation-not-allowed"},
    {"WEAK_PASSWORD", "weak-password"},
    {"USER_DISABLED", "user-disabled"},
    // The embedded back end without its test outbox: it has no way to send mail.
    {"EMAIL_DELIVERY_UNAVAILABLE", "email-delivery-unavailable"},
    {"TOO_MANY_ATTEMPTS_TRY_LATER", "too-many-requests"},
    {"FEDERATED_USER_ID_ALREADY_LINKED", "credential-already-in-use"},
    {"INVALID_IDP_RESPONSE", "zq9k-invalid-credential-type"},
    {"MISSING_PASSWORD", "missing-password"},
    {"INVALID_ID_TOKEN", "invalid-id-token"},
    {"TOKEN_EXPIRED", "user-token-expired"},
    // The sign-in-method look-up's answer to a malformed address.
    {"INVALID_IDENTIFIER", "invalid-email"},
};

constexpr std::array<const char*, 17> kGrpcNames = {
    "OK",        "CANCELLED",       "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS",  "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
    "ABORTED",   "OUT_OF_RANGE",    "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
    "DATA_LOSS", "UNAUTHENTICATED",
};

}  // namespace

std::string identityCodeFor(const std::string& restMessage) {
  // The part before " : " is the code; the rest is a human explanation.
  std::string head = restMessage.substr(0, restMessage.find(" : "));
  while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) head.pop_back();
  for (const auto& row : kIdentityRows) {
    if (head == row.rest) return row.code;
  }
  std::string dashed;
  for (char c : head)
    dashed += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return dashed.empty() ? "unknown" : dashed;
}

namespace {

zorp::ProxyException::Kind proxyKind(ProxyFailure::Kind kind) {
  switch (kind) {
    case ProxyFailure::Kind::credentials:
      return zorp::ProxyException::Kind::credentials;
    case ProxyFailure::Kind::closed:
      return zorp::ProxyException::Kind::closed;
    case ProxyFailure::Kind::unreachable:
      return zorp::ProxyException::Kind::unreachable;
    case ProxyFailure::Kind::gateway:
      return zorp::ProxyException::Kind::gateway;
    case ProxyFailure::Kind::silent:
      return zorp::ProxyException::Kind::silent;
    case ProxyFailure::Kind::none:
    case ProxyFailure::Kind::refused:
      break;
  }
  return zorp::ProxyException::Kind::refused;
}

// A service's message as the error keeps it: the log and the notice need no more than its start, however
// long the reply's text.
std::string boundedMessage(std::string text) {
  constexpr std::size_t kKept = 1000;
  if (text.size() <= kKept) return text;
  std::size_t end = kKept;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // a whole character
  text.resize(end);
  return text + "...";
}

[[noreturn]] void throwProxyFailure(const ProxyFailure& failure, const std::string& detail) {
  throw zorp::ProxyException(proxyKind(failure.kind), failure.proxy.toStdString(), failure.status, detail,
                             failure.waitedMs);
}

// A bare answer (none of the service's own error bodies) that came through a proxy: the proxy's. 502 and 504
// are its failure to reach the service, anything else its refusal.
ProxyFailure bareProxyAnswer(const HttpResult& result) {
  const bool gateway = result.status == 502 || result.status == 504;
  return {gateway ? ProxyFailure::Kind::gateway : ProxyFailure::Kind::refused, result.proxy, result.status};
}

}  // namespace

void throwIdentityError(const HttpResult& result) {
  if (result.status == 0) {
    if (result.proxyFailure) throwProxyFailure(result.proxyFailure, result.transportError.toStdString());
    throw zorp::FirebaseAuthException("network-request-failed", result.transportError.toStdString());
  }
  const auto parsed = replyJson(result);
  const Json& body = *parsed;
  std::string message = "HTTP " + std::to_string(result.status);
  const bool serviceError = body.is_object() && body.contains("error") && body["error"].is_object() &&
                            body["error"].value("message", Json()).is_string();
  if (!serviceError && !result.proxy.isEmpty()) {
    // The service always says why in its own words: a bare refusal on the way through a proxy is the
    // proxy's.
    const ProxyFailure failure = bareProxyAnswer(result);
    qWarning("cloud: %s", qPrintable(describeProxyFailure(failure)));
    throwProxyFailure(failure, message);
  }
  if (serviceError) message = boundedMessage(body["error"]["message"].get<std::string>());
  std::string code = identityCodeFor(message);
  const Json status = serviceError ? body["error"].value("status", Json()) : Json();
  const std::string statusName = status.is_string() ? status.get<std::string>() : std::string();
  // A service that is down or busy for a while is no refusal of the request: tried again later, it may
  // pass. Any 5xx is one, whatever words it comes with (its messages are prose as often as codes), and so
  // is a reply whose status says so.
  if (result.status >= 500 || statusName == "UNAVAILABLE" || statusName == "INTERNAL" ||
      statusName == "DEADLINE_EXCEEDED")
    code = "service-unavailable";
  else if (code != "too-many-requests" && (result.status == 429 || statusName == "RESOURCE_EXHAUSTED"))
    code = "too-many-requests";
  throw zorp::FirebaseAuthException(code, message);
}

bool isSignInRefusal(const std::string& code) {
  return code == "user-disabled" || code == "user-not-found" || code == "invalid-refresh-token" ||
         code == "user-token-expired";
}

int grpcCodeForName(const std::string& name) {
  const auto it = std::find(kGrpcNames.begin(), kGrpcNames.end(), name);
  return it == kGrpcNames.end() ? -1 : static_cast<int>(it - kGrpcNames.begin());
}

void throwDatabaseError(const HttpResult& result) {
  if (result.status == 0) throw zorp::GrpcError(14, result.transportError.toStdString());
  const auto parsed = replyJson(result);
  // runQuery reports its error as the first element of a list.
  const Json& body = parsed->is_array() && !parsed->empty() ? (*parsed)[0] : *parsed;
  // The database always says why in its own words: an error object whose status names a gRPC code.
  const Json* error =
      body.is_object() && body.contains("error") && body["error"].is_object() ? &body["error"] : nullptr;
  const Json status = error ? error->value("status", Json()) : Json();
  const int named = status.is_string() ? grpcCodeForName(status.get<std::string>()) : -1;
  // NOT_FOUND decides that a document is missing, and the user's record is made anew on it: only the
  // database's own answer with its own status counts.
  const bool databases = named > 0 && (named != 5 || result.status == 404);
  if (!databases) {
    // Anything else (a gateway's or a proxy's page, an empty body, a stranger's words) is the way failing,
    // never the database's judgement of the call: not a missing document, nor a refusal of this account.
    std::string message = "HTTP " + std::to_string(result.status) + " without the database's answer";
    if (!result.proxy.isEmpty() && !error) {
      const ProxyFailure failure = bareProxyAnswer(result);
      qWarning("cloud: %s", qPrintable(describeProxyFailure(failure)));
      message = describeProxyFailure(failure).toStdString();
    }
    throw zorp::GrpcError(14, message);
  }
  std::string message = "HTTP " + std::to_string(result.status);
  if (error->value("message", Json()).is_string())
    message = boundedMessage((*error)["message"].get<std::string>());
  throw zorp::GrpcError(named, message);
}

DocumentBoundError::DocumentBoundError(Bound bound, std::int64_t amount, std::int64_t limit,
                                       const std::string& document)
    : zorp::GrpcError(3, "Document '" + document + "' would have " + std::to_string(amount) +
                             (bound == Bound::fields ? " fields" : " bytes") + ", more than the maximum of " +
                             std::to_string(limit)),
      bound_(bound),
      amount_(amount),
      limit_(limit) {}

}  // namespace quorvel::cloud
