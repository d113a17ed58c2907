// Documents of many fields and listings of large collections: what the program's reply parser and the
// embedded back end take for them. Both grew with the square of the fields when objects were searched key
// by key, and a page of a listing with the whole collection. Names that all share one std::hash value
// ("crafted") cost what plain names of the same size cost: the hashed look-ups are keyed per process.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>

#include "../../tests/cloud/answering_google_page.h"
#include "cloud/cloud_http.h"
#include "cloud/document_client.h"
#include "cloud/document_value_codec.h"
#include "cloud/google_desktop_sign_in.h"
#include "cloud/identity_client.h"
#include "cloud/local_route.h"
#include "local_cloud/document_values.h"
#include "local_cloud/local_cloud_backend.h"
#include "quorvel_async/qt_scheduler.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using quorvel::local_cloud::Json;

QByteArray replyOfNullFields(int count) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  auto& members = fields.get_ref<nlohmann::ordered_json::object_t&>();
  for (int i = 0; i < count; ++i) members.emplace_back("f" + std::to_string(i), Json{{"nullValue", nullptr}});
  const nlohmann::ordered_json reply = {{"name", "projects/p/databases/(default)/documents/devices/KV1"},
                                        {"fields", fields}};
  return QByteArray::fromStdString(reply.dump());
}

void BM_ParseAndDecodeReply(benchmark::State& state) {
  const QByteArray reply = replyOfNullFields(int(state.range(0)));
  for (auto _ : state) {
    const auto parsed = quorvel::cloud::parseBoundedJson(reply);
    benchmark::DoNotOptimize(quorvel::cloud::DocumentValueCodec::decodeFields(parsed["fields"]));
  }
  state.SetBytesProcessed(state.iterations() * reply.size());
}
BENCHMARK(BM_ParseAndDecodeReply)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// Names whose hashed text (`keyPrefix` + name) all share one std::hash value. libstdc++ hashes a string
// with a 64-bit Murmur variant under a fixed seed; its step per 8-byte block is invertible, so for any
// free block there is a next block that brings the state back to one chosen value. `namePrefix` fills the
// hashed text up to a block's edge; each name is namePrefix + a free block + its computed block, all
// printable.
constexpr std::uint64_t kMurmurMul = 0xc6a4a7935bd1e995ULL;
constexpr std::uint64_t kStdHashSeed = 0xc70f6907ULL;

constexpr std::uint64_t inverseOf(std::uint64_t odd) {
  std::uint64_t x = odd;  // Newton's steps double the correct low bits
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}
constexpr std::uint64_t kMurmurInverse = inverseOf(kMurmurMul);
constexpr std::uint64_t shiftMix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse
constexpr std::uint64_t mixBlock(std::uint64_t b) { return shiftMix(b * kMurmurMul) * kMurmurMul; }
constexpr std::uint64_t unmixBlock(std::uint64_t y) { return shiftMix(y * kMurmurInverse) * kMurmurInverse; }

std::uint64_t load8(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

bool printable(std::uint64_t block) {
  for (int i = 0; i < 8; ++i) {
    const auto c = static_cast<unsigned char>(block >> (8 * i));
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::vector<std::string> collidingNames(int count, const std::string& keyPrefix,
                                        const std::string& namePrefix) {
  const std::string fixed = keyPrefix + namePrefix;
  const std::size_t length = fixed.size() + 16;
  std::uint64_t h = kStdHashSeed ^ (length * kMurmurMul);
  for (std::size_t i = 0; i + 8 <= fixed.size(); i += 8)
    h = (h ^ mixBlock(load8(fixed.data() + i))) * kMurmurMul;
  const std::uint64_t target = 0x0123456789abcdefULL;
  std::vector<std::string> out;
  out.reserve(count);
  for (std::uint64_t n = 0; int(out.size()) < count; ++n) {
    // The free block: n in base 64 over printable characters.
    std::uint64_t free = 0;
    for (int i = 0; i < 8; ++i) free |= std::uint64_t(0x30 + ((n >> (6 * i)) & 63)) << (8 * i);
    const std::uint64_t after = (h ^ mixBlock(free)) * kMurmurMul;
    const std::uint64_t next = unmixBlock((target * kMurmurInverse) ^ after);
    if (!printable(next)) continue;
    std::string name = namePrefix;
    for (const std::uint64_t block : {free, next})
      for (int i = 0; i < 8; ++i) name += char(block >> (8 * i));
    out.push_back(std::move(name));
  }
  return out;
}

// Plain names of the same length: a letter and a zero-padded number.
std::vector<std::string> plainNames(int count, std::size_t length) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const std::string digits = std::to_string(i);
    out.push_back("f" + std::string(length - 1 - digits.size(), '0') + digits);
  }
  return out;
}

// The names of one benchmark row, made once per process; crafted ones checked to collide, so the rows
// measure what they say (nullopt otherwise).
const std::vector<std::string>* namesFor(int count, bool crafted, const std::string& keyPrefix,
                                         const std::string& namePrefix,
                                         const std::function<std::string(const std::string&)>& hashedText) {
  static std::map<std::tuple<int, bool, std::string>, std::vector<std::string>> made;
  const auto key = std::make_tuple(count, crafted, keyPrefix);
  if (!made.count(key)) {
    made[key] =
        crafted ? collidingNames(count, keyPrefix, namePrefix) : plainNames(count, namePrefix.size() + 16);
  }
  const std::vector<std::string>& names = made[key];
  std::set<std::size_t> hashes;
  for (const auto& n : names) hashes.insert(std::hash<std::string>{}(hashedText(n)));
  if (crafted && hashes.size() != 1) return nullptr;
  return &names;
}

const char* kindOf(const benchmark::State& state) { return state.range(1) ? "crafted" : "plain"; }

// A reply of a document whose field names an outside party chose, parsed and decoded as the client does.
void BM_ClientParseNames(benchmark::State& state) {
  const auto* names =
      namesFor(int(state.range(0)), state.range(1) != 0, "", "", [](const std::string& n) { return n; });
  if (!names) return state.SkipWithError("the crafted names do not share one std::hash value");
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  auto& members = fields.get_ref<nlohmann::ordered_json::object_t&>();
  for (const auto& n : *names) members.emplace_back(n, Json{{"nullValue", nullptr}});
  const QByteArray reply = QByteArray::fromStdString(nlohmann::ordered_json{
      {"name", "projects/p/databases/(default)/documents/devices/KV1"},
      {"fields", fields}}.dump());
  for (auto _ : state) {
    const auto parsed = quorvel::cloud::parseBoundedJson(reply);
    if (parsed["fields"].size() != names->size()) return state.SkipWithError("names lost");
    benchmark::DoNotOptimize(quorvel::cloud::DocumentValueCodec::decodeFields(parsed["fields"]));
  }
  state.SetLabel(kindOf(state));
}
BENCHMARK(BM_ClientParseNames)
    ->ArgsProduct({{20'000, 100'000}, {0, 1}})
    ->ArgNames({"names", "crafted"})
    ->Unit(benchmark::kMillisecond);

// A listing page just under the client's reply cap (64 MiB) of documents of ten short texts.
QByteArray pageAtTheCap() {
  const qint64 cap = quorvel::cloud::CloudHttpLimits{}.maxReplyBytes;
  std::string out = R"({"documents":[)";
  for (int i = 0;; ++i) {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    for (int f = 0; f < 10; ++f)
      fields["field" + std::to_string(f)] = {{"stringValue", "text " + std::to_string(i * 10 + f)}};
    const std::string doc = nlohmann::ordered_json{
        {"name", "projects/p/databases/(default)/documents/reports/r" + std::to_string(i)},
        {"fields", fields}}.dump();
    if (qint64(out.size() + doc.size() + 3) > cap) break;
    if (i > 0) out += ',';
    out += doc;
  }
  out += "]}";
  return QByteArray::fromStdString(out);
}

// Answers every request at once with one body.
class AnsweringRoute final : public quorvel::cloud::LocalRoute {
 public:
  explicit AnsweringRoute(QByteArray body) : body_(std::move(body)) {}
  void send(QByteArray, QUrl, QByteArray, QList<QPair<QByteArray, QByteArray>>,
            std::function<void(quorvel::cloud::HttpResult)> done) override {
    quorvel::cloud::HttpResult r;
    r.status = 200;
    r.body = body_;
    done(std::move(r));
  }

 private:
  QByteArray body_;
};

// A reply at the cap read as the document client reads a listing page: parsed and its documents decoded.
// Arg 0: all of it on the calling thread (as the client did before); arg 1: through the transport, whose
// readers parse it and decode it on their thread. "CPU" is the calling (interface) thread's own time, the
// time it cannot serve the window; "Time" is the wall-clock time of the whole read.
void BM_ReplyAtTheCap(benchmark::State& state) {
  using quorvel::cloud::CloudDocument;
  const QByteArray body = pageAtTheCap();
  const auto decode = [](const nlohmann::ordered_json& page) {
    std::vector<CloudDocument> docs;
    for (const auto& d : page["documents"]) {
      CloudDocument doc;
      doc.id = QString::fromStdString(d.value("name", "")).section(QLatin1Char('/'), -1);
      doc.data = quorvel::cloud::DocumentValueCodec::decodeFields(
          d.value("fields", nlohmann::ordered_json::object()));
      docs.push_back(std::move(doc));
    }
    return docs;
  };
  quorvel::cloud::CloudHttp http;
  http.setLocalRoute(QStringLiteral("http://back.invalid"), std::make_shared<AnsweringRoute>(body));
  std::size_t count = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      count = decode(quorvel::cloud::parseBoundedJson(body)).size();
      continue;
    }
    // As the document client reads it: the raw reply handed over once, parsed and decoded in one job.
    const auto read = [&]() -> QCoro::Task<std::size_t> {
      quorvel::cloud::HttpResult result =
          co_await http.sendRaw("GET", QUrl(QStringLiteral("http://back.invalid/v1/page")));
      std::function<std::vector<CloudDocument>(quorvel::cloud::HttpResult&)> work =
          [decode](quorvel::cloud::HttpResult& reply) {
            return decode(quorvel::cloud::takeReplyJson(reply));
          };
      const auto docs = co_await http.read(std::move(result), std::move(work));
      co_return docs ? docs->size() : 0;
    };
    count = QCoro::waitFor(read());
  }
  if (count == 0) state.SkipWithError("no documents read");
  state.counters["documents"] = double(count);
  state.counters["MiB"] = double(body.size()) / (1024 * 1024);
  state.SetLabel(state.range(0) ? "through the readers" : "on the calling thread");
}
BENCHMARK(BM_ReplyAtTheCap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Answers every request with one status and body.
class StatusRoute final : public quorvel::cloud::LocalRoute {
 public:
  StatusRoute(int status, QByteArray body) : status_(status), body_(std::move(body)) {}
  void send(QByteArray, QUrl, QByteArray, QList<QPair<QByteArray, QByteArray>>,
            std::function<void(quorvel::cloud::HttpResult)> done) override {
    quorvel::cloud::HttpResult r;
    r.status = status_;
    r.body = body_;
    done(std::move(r));
  }

 private:
  int status_;
  QByteArray body_;
};

// Hostile replies just under the cap, each a shape that one of the clients reads.
enum class HostileShape {
  identityTinyValues,
  documentTinyValues,
  errorBesideTinyValues,
  errorDeep,
  errorLongText,
  tokenTinyValues
};

// `head` + `piece` repeated (comma-separated) + `tail`, to the cap.
QByteArray toTheCap(const QByteArray& head, const QByteArray& piece, const QByteArray& tail) {
  const qint64 cap = quorvel::cloud::CloudHttpLimits{}.maxReplyBytes;
  const qint64 count = (cap - head.size() - tail.size() - 16) / (piece.size() + 1);
  QByteArray out;
  out.reserve(cap);
  out += head;
  for (qint64 i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += piece;
  }
  out += tail;
  return out;
}

QByteArray hostileReply(HostileShape shape) {
  const QByteArray notFound = R"({"error":{"code":404,"message":"no such document","status":"NOT_FOUND"},)";
  switch (shape) {
    case HostileShape::identityTinyValues:
      return toTheCap(R"({"localId":"u1","idToken":"a.b.c","refreshToken":"r","expiresIn":"3600","x":[)", "0",
                      "]}");
    case HostileShape::documentTinyValues:
      return toTheCap(
          R"({"name":"projects/p/databases/(default)/documents/users/u1","fields":{"x":{"arrayValue":{"values":[)",
          R"({"nullValue":null})", "]}}}}");
    case HostileShape::errorBesideTinyValues:
      return toTheCap(notFound + R"("x":[)", "0", "]}");
    case HostileShape::errorDeep:
      return toTheCap(notFound + R"("x":[)", QByteArray(120, '[') + QByteArray(120, ']'), "]}");
    case HostileShape::errorLongText: {
      const qint64 cap = quorvel::cloud::CloudHttpLimits{}.maxReplyBytes;
      return R"({"error":{"code":404,"status":"NOT_FOUND","message":")" + QByteArray(cap - 100, 'm') +
             R"("}})";
    }
    case HostileShape::tokenTinyValues:
      return toTheCap(R"({"id_token":"a.b.c","access_token":"t","x":[)", "0", "]}");
  }
  return {};
}

// One call of a client answered with a hostile reply at the cap, through the transport as the program makes
// it: an identity sign-in, a document read, a document read that fails. "CPU" is the calling (interface)
// thread's own time, all it cannot serve the window; "Time" is the wall-clock time of the whole call.
void BM_HostileReplyAtTheCap(benchmark::State& state) {
  const auto shape = HostileShape(state.range(0));
  const QByteArray body = hostileReply(shape);
  const int status = shape == HostileShape::identityTinyValues || shape == HostileShape::documentTinyValues ||
                             shape == HostileShape::tokenTinyValues
                         ? 200
                         : 404;
  quorvel::QtScheduler scheduler;
  quorvel::cloud::MemorySessionStore store;
  quorvel::cloud::CloudHttp http;
  const QString base = QStringLiteral("http://back.invalid");
  http.setLocalRoute(base, std::make_shared<StatusRoute>(status, body));
  const auto settings = quorvel::cloud::CloudSettings::forLocalBackend(base, QStringLiteral("p"));
  quorvel::cloud::IdentityClient identity(settings, store, scheduler, http);
  const auto documents =
      std::make_shared<quorvel::cloud::DocumentClient>(settings, identity, scheduler, http);
  // The Google sign-in on the in-window road, its page answering at once: what is left is the code's
  // exchange at the token endpoint.
  quorvel::cloud::GoogleDesktopSignIn google(settings, {}, http);
  quorvel::cloud::test::answerGooglePageAtOnce(google);
  std::string outcome;
  for (auto _ : state) {
    const auto call = [&]() -> QCoro::Task<std::string> {
      try {
        if (shape == HostileShape::identityTinyValues) {
          co_await identity.signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1"));
          identity.signOut();
          co_return "signed in";
        }
        if (shape == HostileShape::tokenTinyValues) {
          const auto account = co_await google.signIn();
          co_return account && account->idToken == QStringLiteral("a.b.c") ? "exchanged" : "no account";
        }
        co_await documents->getDocument(QStringLiteral("users"), QStringLiteral("u1"));
        co_return "read";
      } catch (const std::exception& e) {
        co_return std::string("failed: ") + std::string(e.what()).substr(0, 60);
      }
    };
    outcome = QCoro::waitFor(call());
  }
  state.counters["MiB"] = double(body.size()) / (1024 * 1024);
  static const char* const kNames[] = {"identity 200 of tiny values",     "document 200 of tiny values",
                                       "database 404 beside tiny values", "database 404 nested 120 deep",
                                       "database 404 of one long text",   "token 200 of tiny values"};
  state.SetLabel(std::string(kNames[state.range(0)]) + " -> " + outcome);
}
BENCHMARK(BM_HostileReplyAtTheCap)
    ->DenseRange(0, 5)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A back end in memory with one signed-up account.
struct Backend {
  std::unique_ptr<quorvel::local_cloud::LocalCloudBackend> backend;
  QByteArray token;

  Backend() {
    quorvel::local_cloud::LocalCloudConfig config;
    config.testMode = true;
    config.embedded = true;
    config.passwordIterations = 1;
    backend = std::make_unique<quorvel::local_cloud::LocalCloudBackend>(config);
    const auto r = call("POST", QStringLiteral("/v1/accounts:signUp"),
                        {{"email", "ana@example.com"}, {"password", "secret1"}, {"returnSecureToken", true}});
    token = QByteArray::fromStdString(r.value("idToken", ""));
  }

  Json call(const char* method, const QString& pathAndQuery, const Json& body = Json()) {
    quorvel::local_cloud::HttpRequest r;
    r.method = method;
    const QUrl url(QStringLiteral("http://x") + pathAndQuery);
    r.path = url.path(QUrl::FullyDecoded);
    r.query = QUrlQuery(url);
    if (!token.isEmpty()) r.headers.push_back({"Authorization", "Bearer " + token});
    if (!body.is_null()) r.body = QByteArray::fromStdString(body.dump());
    return Json::parse(backend->handle(r).body.toStdString(), nullptr, false);
  }
};

const QString kDocuments = QStringLiteral("/v1/projects/quorvel-local/databases/(default)/documents");

void BM_BackendCommitAndReadManyFields(benchmark::State& state) {
  Backend b;
  Json fields = Json::object();
  for (int i = 0; i < state.range(0); ++i) fields["f" + std::to_string(i)] = {{"nullValue", nullptr}};
  const Json commit = {
      {"writes", Json::array({{{"update",
                                {{"name", "projects/quorvel-local/databases/(default)/documents/devices/KV1"},
                                 {"fields", fields}}}}})}};
  for (auto _ : state) {
    b.call("POST", QStringLiteral("/v1beta1/projects/quorvel-local/databases/(default)/documents:commit"),
           commit);
    benchmark::DoNotOptimize(b.call("GET", kDocuments + QStringLiteral("/devices/KV1")));
  }
}
BENCHMARK(BM_BackendCommitAndReadManyFields)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The first page of ten of a collection of 20 documents of 3.6 MB beside `range` small ones, and an
// ordered query with a limit of one.
void BM_BackendFirstPageBesideLargeDocuments(benchmark::State& state) {
  Backend b;
  // Last in id order ("KV-9-" after "KV-1..."): the first page holds small ones only.
  const Json large = {{"a", {{"stringValue", std::string(600'000, '\x01')}}}};
  for (int i = 0; i < 20; ++i)
    b.backend->seedDocument(QStringLiteral("devices"),
                            QStringLiteral("KV-9-%1").arg(i, 2, 10, QLatin1Char('0')), large);
  for (int i = 0; i < state.range(0); ++i) {
    b.backend->seedDocument(QStringLiteral("devices"),
                            QStringLiteral("KV-%1").arg(i, 5, 10, QLatin1Char('0')),
                            {{"n", {{"integerValue", std::to_string(i)}}}});
  }
  const Json ordered = {
      {"structuredQuery",
       {{"from", Json::array({{{"collectionId", "devices"}}})},
        {"orderBy", Json::array({{{"field", {{"fieldPath", "n"}}}, {"direction", "DESCENDING"}}})},
        {"limit", 1}}}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.call("GET", kDocuments + QStringLiteral("/devices?pageSize=10")));
    benchmark::DoNotOptimize(b.call("POST", kDocuments + QStringLiteral(":runQuery"), ordered));
  }
}
BENCHMARK(BM_BackendFirstPageBesideLargeDocuments)->Arg(20'000)->Unit(benchmark::kMillisecond);

// An equality filter on a number, without a limit, beside the same documents: one answers.
void BM_BackendFilteredQueryBesideLargeDocuments(benchmark::State& state) {
  Backend b;
  const Json large = {{"a", {{"stringValue", std::string(600'000, '\x01')}}}};
  for (int i = 0; i < 20; ++i)
    b.backend->seedDocument(QStringLiteral("devices"),
                            QStringLiteral("KV-9-%1").arg(i, 2, 10, QLatin1Char('0')), large);
  for (int i = 0; i < state.range(0); ++i) {
    b.backend->seedDocument(QStringLiteral("devices"),
                            QStringLiteral("KV-%1").arg(i, 5, 10, QLatin1Char('0')),
                            {{"n", {{"integerValue", std::to_string(i)}}}});
  }
  const Json filtered = {
      {"structuredQuery",
       {{"from", Json::array({{{"collectionId", "devices"}}})},
        {"where",
         {{"fieldFilter",
           {{"field", {{"fieldPath", "n"}}}, {"op", "EQUAL"}, {"value", {{"integerValue", "4321"}}}}}}}}}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.call("POST", kDocuments + QStringLiteral(":runQuery"), filtered));
  }
}
BENCHMARK(BM_BackendFilteredQueryBesideLargeDocuments)->Arg(20'000)->Unit(benchmark::kMillisecond);

// Array elements are hashed by their equality key: "s<length>:" and the text. The names are 20 bytes, so
// the key's blocks fall on the name's 4th and 12th byte.
const std::string kElementKeyPrefix = "s20:";
const std::string kElementNamePrefix = "name";

const std::vector<std::string>* elementNames(const benchmark::State& state) {
  return namesFor(int(state.range(0)), state.range(1) != 0, kElementKeyPrefix, kElementNamePrefix,
                  [](const std::string& n) {
                    return quorvel::local_cloud::document_values::equalityKey({{"stringValue", n}});
                  });
}

Json stringValues(const std::vector<std::string>& names, std::size_t from, std::size_t count) {
  Json values = Json::array();
  for (std::size_t i = from; i < std::min(names.size(), from + count); ++i)
    values.push_back({{"stringValue", names[i]}});
  return values;
}

// What one request can carry under the 2 MiB bound on a body: the names go in commits of 20,000.
constexpr std::size_t kNamesPerCommit = 20'000;

const QString kCommit =
    QStringLiteral("/v1beta1/projects/quorvel-local/databases/(default)/documents:commit");
const std::string kDocumentPrefix = "projects/quorvel-local/databases/(default)/documents/";

std::string uidOf(Backend& b) {
  const Json r =
      b.call("POST", QStringLiteral("/v1/accounts:lookup"), Json{{"idToken", b.token.toStdString()}});
  return r["users"][0].value("localId", "");
}

// The owner writes her given list whole (the rules check that it holds no element twice), commit after
// commit of 20,000 names.
void BM_BackendStoreNames(benchmark::State& state) {
  const auto* names = elementNames(state);
  if (!names) return state.SkipWithError("the crafted names do not share one std::hash value");
  Backend b;
  const std::string document = kDocumentPrefix + "user_subscriptions/" + uidOf(b);
  std::vector<Json> commits;
  for (std::size_t from = 0; from < names->size(); from += kNamesPerCommit) {
    Json fields = {
        {"authorizationsGiven", {{"arrayValue", {{"values", stringValues(*names, from, kNamesPerCommit)}}}}}};
    commits.push_back({{"writes", Json::array({{{"update", {{"name", document}, {"fields", fields}}}}})}});
  }
  for (auto _ : state) {
    for (const Json& commit : commits) {
      const Json r = b.call("POST", kCommit, commit);
      if (!r.contains("writeResults")) return state.SkipWithError(r.dump().substr(0, 200).c_str());
    }
  }
  state.SetLabel(kindOf(state));
}
BENCHMARK(BM_BackendStoreNames)
    ->ArgsProduct({{20'000, 100'000}, {0, 1}})
    ->ArgNames({"names", "crafted"})
    ->Unit(benchmark::kMillisecond);

// One commit appends 500 names to a list of `names` others: the back end looks each one up among those
// stored. The list is seeded (past about 50,000 names it is over the hosted bound of 1 MiB, which only a
// seeded store reaches; the commit is then refused, once its append is done), anew each round.
void BM_BackendAppendNames(benchmark::State& state) {
  constexpr int kAppended = 500;
  const auto* names =
      namesFor(int(state.range(0)) + kAppended, state.range(1) != 0, kElementKeyPrefix, kElementNamePrefix,
               [](const std::string& n) {
                 return quorvel::local_cloud::document_values::equalityKey({{"stringValue", n}});
               });
  if (!names) return state.SkipWithError("the crafted names do not share one std::hash value");
  Backend b;
  const std::size_t stored = std::size_t(state.range(0));
  const Json list = {{"names", {{"arrayValue", {{"values", stringValues(*names, 0, stored)}}}}}};
  const Json values = stringValues(*names, stored, kAppended);
  const Json transform = {{"fieldPath", "names"}, {"appendMissingElements", {{"values", values}}}};
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString id = QStringLiteral("KV-%1").arg(round++);
    b.backend->seedDocument(QStringLiteral("devices"), id, list);
    const Json commit = {
        {"writes", Json::array({{{"transform",
                                  {{"document", kDocumentPrefix + "devices/" + id.toStdString()},
                                   {"fieldTransforms", Json::array({transform})}}}}})}};
    state.ResumeTiming();
    const Json r = b.call("POST", kCommit, commit);
    // Taken when the list stays within the bound, refused by it past that: never for another reason.
    if (!r.contains("writeResults") && r.dump().find("exceeds the maximum") == std::string::npos)
      return state.SkipWithError(r.dump().substr(0, 200).c_str());
  }
  state.SetLabel(kindOf(state));
}
BENCHMARK(BM_BackendAppendNames)
    ->ArgsProduct({{20'000, 100'000}, {0, 1}})
    ->ArgNames({"names", "crafted"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
