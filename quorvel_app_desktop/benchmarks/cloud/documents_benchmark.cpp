// Documents of many fields and listings of large collections: what the program's reply parser and the
// embedded back end take for them. Both grew with the square of the fields when objects were searched key
// by key, and a page of a listing with the whole collection.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUrl>

#include "cloud/cloud_http.h"
#include "cloud/document_value_codec.h"
#include "local_cloud/local_cloud_backend.h"

#include <memory>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
