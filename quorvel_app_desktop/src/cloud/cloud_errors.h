#pragma once

#include "cloud/cloud_http.h"
#include "zorp_exception/errors.h"

#include <cstdint>
#include <string>

namespace quorvel::cloud {

// The identity service's REST error message ("EMAIL_EXISTS", "WEAK_PASSWORD : ...") as the client code
// that ZorpException maps ("email-already-in-use", ...). Unknown messages become their own dashed form.
std::string identityCodeFor(const std::string& restMessage);

// The two throw on the readers' thread (CloudHttp::read), where the reply's tree is made and freed; the
// message they keep of the reply is bounded.
//
// Throws the failure of an identity call: zorp::FirebaseAuthException, "network-request-failed" without an
// HTTP answer, zorp::ProxyException when a proxy on the way failed it (no answer of its own, or a bare
// refusal), "service-unavailable" for a 5xx the service gave no reason of its own for.
[[noreturn]] void throwIdentityError(const HttpResult& result);

// The identity service's own refusal of a refresh token (revoked, disabled or deleted account): the one
// failure of a renewal that ends the sign-in. Any other (no answer, a proxy's, a 5xx) is passing.
bool isSignInRefusal(const std::string& code);

// Throws the failure of a document-database call as zorp::GrpcError with the status the database's own
// error body names (NOT_FOUND only with a 404). No HTTP answer, and any answer not in the database's words
// (a gateway's page, an empty body, whatever its HTTP status), is UNAVAILABLE: the way failed, and nothing
// is known of the document.
[[noreturn]] void throwDatabaseError(const HttpResult& result);

// A write that the hosted database would refuse for its size (more fields or bytes in one document than it
// keeps), refused before it is sent so that what the user is told names the bound; the database itself
// would refuse it as INVALID_ARGUMENT in its own words.
class DocumentBoundError : public zorp::GrpcError {
 public:
  enum class Bound { fields, bytes };
  DocumentBoundError(Bound bound, std::int64_t amount, std::int64_t limit, const std::string& document);
  Bound bound() const { return bound_; }
  std::int64_t amount() const { return amount_; }
  std::int64_t limit() const { return limit_; }

 private:
  Bound bound_;
  std::int64_t amount_;
  std::int64_t limit_;
};

// The gRPC status number of a status name ("NOT_FOUND" -> 5), -1 when unknown.
int grpcCodeForName(const std::string& name);

}  // namespace quorvel::cloud
