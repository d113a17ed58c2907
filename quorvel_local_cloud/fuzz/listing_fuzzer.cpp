// Documents and a listing or query made from outside bytes. The answer must be what a plain sort of the
// same documents gives: a listing pages through every document once, in id
// order, from any cursor; an ordered query gives the documents with the field by value (ties by id); an
// equality filter gives those whose value equals, with its order or in id order; a limit takes the first.
// That holds the index of keys (its 64-byte text prefixes, integers no double holds, NaN, -0) and the
// scans' early stops to the values' own order.
#include "local_cloud/document_values.h"
#include "local_cloud/local_cloud_backend.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorvel::local_cloud::HttpRequest;
using quorvel::local_cloud::Json;
using quorvel::local_cloud::LocalCloudBackend;
using quorvel::local_cloud::LocalCloudConfig;
namespace values = quorvel::local_cloud::document_values;

// Reads the input from the front; zeros once it is spent.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  bool spent() const { return at_ >= size_; }
  // Printable ASCII, or any bytes (`raw`).
  std::string text(std::size_t max, bool raw = false) {
    std::string out;
    const std::size_t n = next() % (max + 1);
    for (std::size_t i = 0; i < n && !spent(); ++i) out += raw ? char(next()) : char(0x20 + next() % 95);
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

const std::string kLongPrefix(64, 'x');  // past the index's text prefix: ties there are decided by the values

Json valueFrom(Bytes& in, int depth = 0) {
  switch (in.next() % 16) {
    case 0:
      return {{"nullValue", nullptr}};
    case 1:
      return {{"booleanValue", (in.next() & 1) != 0}};
    case 2:
      return {{"integerValue", std::to_string(int(in.next() % 7) - 3)}};
    case 3: {
      // Around 2^53 and the ends of 64 bits, where integers and their nearest double part.
      static const long long kEdges[] = {9007199254740992LL, 9007199254740993LL, 9007199254740991LL,
                                         std::numeric_limits<long long>::max(),
                                         std::numeric_limits<long long>::min()};
      return {{"integerValue", std::to_string(kEdges[in.next() % 5])}};
    }
    case 4: {
      static const double kDoubles[] = {-0.0, 0.5, 1.0, -2.5, 9007199254740992.0, 1e300};
      return {{"doubleValue", kDoubles[in.next() % 6]}};
    }
    case 5: {
      static const char* kSpecial[] = {"NaN", "Infinity", "-Infinity"};
      return {{"doubleValue", kSpecial[in.next() % 3]}};
    }
    case 6:
    case 7:
      return {{"stringValue", std::string(1, char('a' + in.next() % 3)) + in.text(3)}};
    case 8:
      return {{"stringValue", kLongPrefix + std::string(1, char('a' + in.next() % 3))}};
    case 9: {
      static const char* kTimes[] = {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00.5Z", "1970-01-01T00:00:00Z",
                                     "2024-05-01T11:00:00-01:00"};
      return {{"timestampValue", kTimes[in.next() % 4]}};
    }
    case 10:
      return {{"bytesValue", (in.next() & 1) ? "AAE=" : "AAI="}};
    case 11:
      return {{"referenceValue", "projects/quorvel-local/databases/(default)/documents/news/" +
                                     std::string(1, char('a' + in.next() % 3))}};
    case 12:
      return {{"geoPointValue", {{"latitude", double(in.next() % 3)}, {"longitude", double(in.next() % 3)}}}};
    case 13: {
      if (depth > 1) return {{"nullValue", nullptr}};
      Json elements = Json::array();
      for (int i = in.next() % 3; i > 0; --i) elements.push_back(valueFrom(in, depth + 1));
      return {{"arrayValue", elements.empty() ? Json::object() : Json{{"values", elements}}}};
    }
    case 14: {
      if (depth > 1) return {{"nullValue", nullptr}};
      Json fields = Json::object();
      for (int i = in.next() % 3; i > 0; --i)
        fields[std::string(1, char('p' + in.next() % 2))] = valueFrom(in, depth + 1);
      return {{"mapValue", fields.empty() ? Json::object() : Json{{"fields", fields}}}};
    }
    default:
      return {{"stringValue", std::string(in.next() % 3, 'a')}};
  }
}

const QString kDocuments = QStringLiteral("/v1/projects/quorvel-local/databases/(default)/documents");

// One back end for many inputs (making one costs a signing key): each input's documents have ids of a
// prefix of its own that sorts after every earlier one, and fields of names of its own, so that neither
// a listing from the prefix nor a query of those fields sees another input's documents. Made anew now and
// then, so that the store stays small.
constexpr int kInputsPerBackend = 2000;

struct Fixture {
  std::unique_ptr<LocalCloudBackend> backend;
  QByteArray token;
  std::string uid;
  int inputs = 0;

  Json call(const char* method, const QString& path, const QUrlQuery& query, const Json& body,
            const QByteArray& bearer) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.query = query;
    r.peer = QStringLiteral("127.0.0.1");
    if (!bearer.isEmpty()) r.headers.push_back({"Authorization", "Bearer " + bearer});
    if (!body.is_null()) r.body = QByteArray::fromStdString(body.dump());
    const auto reply = backend->handle(r);
    if (reply.status < 100 || reply.status > 599) std::abort();
    if (reply.status != 200) return Json();
    return Json::parse(reply.body.toStdString(), nullptr, false);
  }
};

std::string idOf(const Json& document) {
  const std::string name = document.value("name", "");
  return name.substr(name.rfind('/') + 1);
}

[[noreturn]] void mismatch(const char* what, const std::vector<std::string>& expected,
                           const std::vector<std::string>& got) {
  std::string e, g;
  for (const auto& s : expected) e += s + " ";
  for (const auto& s : got) g += s + " ";
  std::fprintf(stderr, "%s: expected [%s] got [%s]\n", what, e.c_str(), g.c_str());
  std::abort();
}

// Never destroyed: it would outlive the database drivers at exit.
Fixture& fixture() {
  static Fixture* f = new Fixture;
  if (f->backend && f->inputs < kInputsPerBackend) return *f;
  LocalCloudConfig config;
  config.passwordIterations = 1;
  config.passwordHashesPerMinute = 0;
  config.nowMs = [] { return std::int64_t{1'700'000'000'000}; };
  f->backend.reset();
  f->backend = std::make_unique<LocalCloudBackend>(config);
  if (!f->backend->isOpen()) std::abort();
  f->inputs = 0;
  HttpRequest signUp;
  signUp.method = "POST";
  signUp.path = QStringLiteral("/v1/accounts:signUp");
  signUp.body = R"({"email":"fuzz@example.com","password":"secret1"})";
  const auto reply = Json::parse(f->backend->handle(signUp).body.toStdString());
  f->token = QByteArray::fromStdString(reply.value("idToken", ""));
  f->uid = reply.value("localId", "");
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t mode = in.next();
  // Reports are read by their owner only, and a query of them filters on the caller's own "userId".
  const bool reports = mode & 0x40;
  const QString collection = reports ? QStringLiteral("reports") : QStringLiteral("news");
  Fixture& f = fixture();
  const int input = f.inputs++;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "i%06d-", input);
  const std::string kFields[] = {"a" + std::to_string(input), "b" + std::to_string(input)};
  // Catalogues are read by anyone: their calls go signed out.
  const QByteArray bearer = reports ? f.token : QByteArray();

  // The documents: ids of a few letters, so that some are written twice (the last write stays).
  std::map<std::string, Json> docs;  // by id, in the store's order (UTF-8 bytes)
  const int count = in.next() % 24;
  for (int i = 0; i < count && !in.spent(); ++i) {
    std::string id = prefix + std::string(1, char('a' + in.next() % 6));
    for (int n = in.next() % 3; n > 0; --n) id += char('a' + in.next() % 6);
    Json fields = Json::object();
    const std::uint8_t present = in.next();
    for (int k = 0; k < 2; ++k) {
      if (present & (1 << k)) fields[kFields[k]] = valueFrom(in);
    }
    if (reports) fields["userId"] = {{"stringValue", (present & 4) ? "someone-else" : f.uid}};
    if (!f.backend->seedDocument(collection, QString::fromStdString(id), fields)) std::abort();
    docs[id] = fields;
  }
  const auto readable = [&](const Json& fields) {
    return !reports || fields["userId"]["stringValue"] == f.uid;
  };

  if ((mode & 3) == 0) {
    // A listing, page by page from the cursor; a made-up cursor is a document id to start after.
    const int pageSize = 1 + in.next() % 5;
    // From just before this input's documents, or from a cursor among them.
    std::string after = std::string(prefix).substr(0, std::strlen(prefix) - 1);
    if (mode & 0x10)
      after = QString::fromUtf8(QByteArray::fromStdString(prefix + in.text(4, true))).toUtf8().toStdString();
    const QString pageTokenFrom = QString::fromLatin1(QByteArray::fromStdString(after).toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QString pageToken = pageTokenFrom;
    std::vector<std::string> expected, got;
    for (const auto& [id, fields] : docs) {
      if (id > after && readable(fields)) expected.push_back(id);
    }
    // Later inputs' documents sort after these: the listing stops at the first of them.
    const auto ours = [&](const std::string& id) { return id.compare(0, std::strlen(prefix), prefix) == 0; };
    for (int page = 0;; ++page) {
      if (page > int(docs.size()) + 2) mismatch("the listing does not end", expected, got);
      QUrlQuery q;
      q.addQueryItem(QStringLiteral("pageSize"), QString::number(pageSize));
      if (!pageToken.isEmpty()) q.addQueryItem(QStringLiteral("pageToken"), pageToken);
      const Json reply = f.call("GET", kDocuments + QLatin1Char('/') + collection, q, Json(), bearer);
      if (reply.is_null()) {
        // Only the listing of another's reports is refused, as the rules refuse it.
        if (!reports) mismatch("a listing refused", expected, got);
        return 0;
      }
      const Json pageDocs = reply.value("documents", Json::array());
      if (int(pageDocs.size()) > pageSize) mismatch("a page past its size", expected, got);
      bool past = false;
      for (const auto& d : pageDocs) {
        if (!ours(idOf(d))) {
          past = true;
          break;
        }
        got.push_back(idOf(d));
      }
      pageToken = QString::fromStdString(reply.value("nextPageToken", ""));
      if (pageToken.isEmpty() || past) break;
    }
    if (got != expected) mismatch("listing", expected, got);
    return 0;
  }

  // A query: an equality filter (mode bit 0), an order (bit 1), a limit (bit 2).
  const bool filtered = mode & 1;
  // All of the account's reports would answer a query without an order of this input's fields.
  const bool ordered = (mode & 2) || reports;
  const std::string filterField = kFields[in.next() & 1];
  const Json filterValue = valueFrom(in);
  const std::string orderField = kFields[in.next() & 1];
  const bool descending = in.next() & 1;
  const int limit = (mode & 4) ? 1 + in.next() % 6 : 0;

  Json query = {{"from", Json::array({{{"collectionId", collection.toStdString()}}})}};
  if (reports) {
    // The filter that the rules ask for; the fuzzed one is left out, one equality filter being served.
    query["where"] = {
        {"fieldFilter",
         {{"field", {{"fieldPath", "userId"}}}, {"op", "EQUAL"}, {"value", {{"stringValue", f.uid}}}}}};
  } else if (filtered) {
    query["where"] = {
        {"fieldFilter", {{"field", {{"fieldPath", filterField}}}, {"op", "EQUAL"}, {"value", filterValue}}}};
  }
  if (ordered) {
    query["orderBy"] = Json::array(
        {{{"field", {{"fieldPath", orderField}}}, {"direction", descending ? "DESCENDING" : "ASCENDING"}}});
  }
  if (limit) query["limit"] = limit;

  std::vector<std::pair<std::string, const Json*>> expectedDocs;
  for (const auto& [id, fields] : docs) {
    if (!readable(fields)) continue;
    if (!reports && filtered &&
        (!fields.contains(filterField) || !values::equal(fields[filterField], filterValue)))
      continue;
    if (ordered && !fields.contains(orderField)) continue;
    expectedDocs.push_back({id, &fields});
  }
  if (ordered) {
    std::stable_sort(expectedDocs.begin(), expectedDocs.end(), [&](const auto& x, const auto& y) {
      const int c = values::compare((*x.second)[orderField], (*y.second)[orderField]);
      return descending ? c > 0 : c < 0;  // equal values keep their id order
    });
  }
  std::vector<std::string> expected;
  for (const auto& [id, fields] : expectedDocs) expected.push_back(id);
  if (limit && int(expected.size()) > limit) expected.resize(std::size_t(limit));

  const Json reply = f.call("POST", kDocuments + QStringLiteral(":runQuery"), QUrlQuery(),
                            Json{{"structuredQuery", query}}, bearer);
  if (!reply.is_array()) mismatch("a query refused", expected, {});
  std::vector<std::string> got;
  for (const auto& row : reply) {
    if (row.contains("document")) got.push_back(idOf(row["document"]));
  }
  if (got != expected) mismatch(ordered ? "ordered query" : "filtered query", expected, got);
  return 0;
}
