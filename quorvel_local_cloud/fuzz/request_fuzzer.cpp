// Outside bytes as requests to the local back end. The first byte picks the endpoint (low four bits) and
// whether the caller is signed in (bit 4); the rest is the body. Whatever the body, the back end answers and
// never throws. Run with -dict=request.dict to reach the deeper shapes quickly.
#include "local_cloud/local_cloud_backend.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using quorvel::local_cloud::HttpRequest;
using quorvel::local_cloud::LocalCloudBackend;
using quorvel::local_cloud::LocalCloudConfig;

struct Endpoint {
  const char* method;
  const char* path;
  const char* query;
};

// Exactly sixteen entries, so any value of the low four bits is a valid index and needs no range
// check; reordering them changes what stored inputs reach. A path ending in "/" gets the signed-in
// account's uid appended.
constexpr Endpoint kEndpoints[16] = {
    {"POST", "/v1/accounts:signUp", ""},
    {"POST", "/v1/accounts:signInWithPassword", ""},
    {"POST", "/v1/accounts:signInWithIdp", ""},
    {"POST", "/v1/accounts:createAuthUri", ""},
    {"POST", "/v1/accounts:sendOobCode", ""},
    {"POST", "/v1/accounts:lookup", ""},
    {"POST", "/v1/accounts:update", ""},
    {"POST", "/v1/accounts:resetPassword", ""},
    {"POST", "/v1/token", ""},
    {"POST", "/v1/projects/quorvel-local/databases/(default)/documents:runQuery", ""},
    {"POST", "/v1beta1/projects/quorvel-local/databases/(default)/documents:commit", ""},
    {"PATCH", "/v1/projects/quorvel-local/databases/(default)/documents/user_subscriptions/", ""},
    {"PATCH", "/v1/projects/quorvel-local/databases/(default)/documents/reports/r1",
     "updateMask.fieldPaths=status"},
    {"GET", "/v1/projects/quorvel-local/databases/(default)/documents/devices", "pageSize=2&pageToken=1"},
    {"POST", "/o/oauth2/auth", ""},
    {"POST", "/o/oauth2/token", ""},
};

struct State {
  // One back end serves all inputs, so what one input writes is still there for the next.
  std::unique_ptr<LocalCloudBackend> backend;
  QByteArray idToken;
  QString uid;
};

// Never destroyed: it would outlive the database drivers at exit.
State& state() {
  static State* s = new State;
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Static, because the application object must outlive this function: inputs are handled after it
  // returns.
  static QCoreApplication app(*argc, *argv);
  LocalCloudConfig config;
  // One iteration keeps hashing cheap, and 0 below lifts the per-minute limit, which would
  // otherwise soon turn inputs away. With dataDir left empty the database stays in memory.
  config.passwordIterations = 1;
  config.passwordHashesPerMinute = 0;
  // A fixed clock makes a result independent of when an input is run.
  config.nowMs = [] { return std::int64_t{1'700'000'000'000}; };
  State& s = state();
  s.backend = std::make_unique<LocalCloudBackend>(config);
  if (!s.backend->isOpen()) std::abort();
  HttpRequest signUp;
  signUp.method = "POST";
  signUp.path = QStringLiteral("/v1/accounts:signUp");
  signUp.body = R"({"email":"fuzz@example.com","password":"secret1"})";
  const auto reply = quorvel::local_cloud::Json::parse(s.backend->handle(signUp).body.toStdString());
  s.idToken = QByteArray::fromStdString(reply.value("idToken", ""));
  s.uid = QString::fromStdString(reply.value("localId", ""));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no endpoint to pick, and size - 1 below would wrap around.
  if (size == 0) return 0;
  State& s = state();
  // For example, 0x1b gives index 11, the user_subscriptions PATCH, signed in; the top three bits
  // are ignored, so 0x3b does the same.
  const Endpoint& e = kEndpoints[data[0] & 0x0f];
  HttpRequest r;
  r.method = e.method;
  r.path = QString::fromLatin1(e.path);
  // The document then is the caller's own, which takes the owner's branch of the access rules.
  if (r.path.endsWith(QLatin1Char('/'))) r.path += s.uid;
  r.query = QUrlQuery(QString::fromLatin1(e.query));
  r.peer = QStringLiteral("127.0.0.1");
  if (data[0] & 0x10) r.headers.push_back({"Authorization", "Bearer " + s.idToken});
  // An input of one byte gives an empty body.
  r.body = QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const auto reply = s.backend->handle(r);
  // Aborting makes the fuzzer report the input and keep it.
  if (reply.status < 100 || reply.status > 599) std::abort();
  return 0;
}
