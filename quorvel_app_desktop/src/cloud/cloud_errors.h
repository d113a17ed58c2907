#pragma once

#include "cloud/cloud_http.h"

#include <string>

namespace quorvel::cloud {

// The identity service's REST error message ("EMAIL_EXISTS", "WEAK_PASSWORD : ...") as the client code
// that ZorpException maps ("email-already-in-use", ...). Unknown messages become their own dashed form.
std::string identityCodeFor(const std::string& restMessage);

// Throws the failure of an identity call: zorp::FirebaseAuthException, "network-request-failed" without an
// HTTP answer, zorp::ProxyException when a proxy on the way failed it (no answer of its own, or a bare
// refusal), "service-unavailable" for a 5xx the service gave no reason of its own for.
[[noreturn]] void throwIdentityError(const HttpResult& result);

// The identity service's own refusal of a refresh token (revoked, disabled or deleted account): the one
// failure of a renewal that ends the sign-in. Any other (no answer, a proxy's, a 5xx) is passing.
bool isSignInRefusal(const std::string& code);

// Throws the failure of a document-database call as zorp::GrpcError with the status its body names (or the
// one its HTTP status stands for); no HTTP answer is UNAVAILABLE.
[[noreturn]] void throwDatabaseError(const HttpResult& result);

// The gRPC status number of a status name ("NOT_FOUND" -> 5), -1 when unknown.
int grpcCodeForName(const std::string& name);

}  // namespace quorvel::cloud
