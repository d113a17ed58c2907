#include "backend_fixture.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <string>

namespace quorvel::local_cloud::test {
namespace {

using LargeDocumentsTest = BackendTest;

constexpr const char* kCommitPath = "/v1beta1/projects/quorvel-local/databases/(default)/documents:commit";

// Only a ceiling against a runaway on a loaded two-core machine under the sanitizers: the speed itself is
// shown by the cloud benchmark; what a page reads is shown by the store's byte counter.
constexpr qint64 kBoundMs = 30'000;

Json nullFields(int count) {
  Json fields = Json::object();
  for (int i = 0; i < count; ++i) fields["f" + std::to_string(i)] = {{"nullValue", nullptr}};
  return fields;
}

// Documents of many fields, at the top level or in one map field (which counts as a field itself, as the
// hosted database counts): a commit of the whole document, a read and a write of one field each answer
// within the bound, and the document of more than 20,000 fields is refused as the hosted database refuses
// it, before the store is written.
TEST_F(LargeDocumentsTest, ManyFieldsCostTheirSizeAndMoreThanTwentyThousandAreRefused) {
  const auto [uid, token] = account("ana@example.com");
  struct Case {
    int fields;    // as the hosted database counts them
    bool inMap;    // all but one in the map field "m"
    bool refused;  // more than 20,000
  } cases[] = {{10'000, false, false}, {20'000, false, false}, {20'001, false, true}, {10'000, true, false},
               {20'000, true, false},  {20'001, true, true},   {40'000, false, true}};
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.fields) + (c.inMap ? " in a map" : " top-level");
    const QString id = QStringLiteral("KV-%1-%2").arg(c.fields).arg(c.inMap ? "map" : "top");
    const std::string name =
        "projects/quorvel-local/databases/(default)/documents/devices/" + id.toStdString();
    const Json fields =
        c.inMap ? Json{{"m", {{"mapValue", {{"fields", nullFields(c.fields - 1)}}}}}} : nullFields(c.fields);
    QElapsedTimer timer;
    timer.start();
    const auto committed =
        call("POST", QLatin1String(kCommitPath),
             {{"writes", Json::array({{{"update", {{"name", name}, {"fields", fields}}}}})}}, token);
    EXPECT_LT(timer.elapsed(), kBoundMs) << label << ": commit";
    if (c.refused) {
      EXPECT_EQ(committed.status, 400) << label;
      EXPECT_EQ(committed.body["error"].value("status", ""), "INVALID_ARGUMENT") << label;
      EXPECT_EQ(errorMessage(committed), "Document '" + name + "' cannot be written because it has " +
                                             std::to_string(c.fields) +
                                             " fields, more than the maximum of 20000.")
          << label;
      EXPECT_EQ(call("GET", doc(QStringLiteral("devices"), id), Json(), token).status, 404) << label;
      continue;
    }
    ASSERT_EQ(committed.status, 200) << label << ": " << committed.body.dump().substr(0, 300);

    timer.restart();
    const auto read = call("GET", doc(QStringLiteral("devices"), id), Json(), token);
    EXPECT_LT(timer.elapsed(), kBoundMs) << label << ": read";
    ASSERT_EQ(read.status, 200) << label;
    EXPECT_EQ(document_values::fieldCount(read.body["fields"]), c.fields) << label;
    // Served in key order, as the hosted database serves a map.
    EXPECT_EQ(read.body["fields"].begin().key(), c.inMap ? "m" : "f0") << label;

    // One more field: a document at the bound takes none, one under it takes it.
    timer.restart();
    const auto one = call("PATCH", doc(QStringLiteral("devices"), id) + "?updateMask.fieldPaths=extra",
                          {{"fields", {{"extra", str("x")}}}}, token);
    EXPECT_LT(timer.elapsed(), kBoundMs) << label << ": one-field write";
    EXPECT_EQ(one.status, c.fields < 20'000 ? 200 : 400) << label << ": " << one.body.dump().substr(0, 300);
    // A write of a field it has goes, whatever its count.
    if (!c.inMap) {
      timer.restart();
      const auto same = call("PATCH", doc(QStringLiteral("devices"), id) + "?updateMask.fieldPaths=f1",
                             {{"fields", {{"f1", str("y")}}}}, token);
      EXPECT_LT(timer.elapsed(), kBoundMs) << label << ": one-field write";
      EXPECT_EQ(same.status, 200) << label;
    }
  }
}

// The store's connection of the test's back end (there is one at a time).
QSqlDatabase storeOfTheBackEnd() {
  const QStringList names = QSqlDatabase::connectionNames();
  EXPECT_EQ(names.size(), 1) << names.join(QLatin1Char(',')).toStdString();
  return QSqlDatabase::database(names.value(0));
}

// Writes `count` documents of 3.6 MB ("<prefix>00", "<prefix>01", ...) into the collection, as the back
// end writes them (the JSON text of the fields and its size), by one statement. A text of control
// characters counts a byte each toward the hosted bound and takes six to keep ("\u0001"): within both
// bounds.
void seedLargeDocuments(const char* collection, const char* prefix, int count) {
  QSqlQuery seed(storeOfTheBackEnd());
  seed.prepare(QStringLiteral(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?), "
      "d(id, f) AS (SELECT ? || printf('%02d', i), json_object('a', json_object('stringValue', "
      "replace(hex(zeroblob(600000)), '00', char(1)))) FROM n) "
      "INSERT INTO documents (collection, doc_id, fields, create_time, update_time, stored_bytes) "
      "SELECT ?, id, f, 1, 1, length(CAST(f AS BLOB)) FROM d"));
  seed.addBindValue(count);
  seed.addBindValue(QString::fromLatin1(prefix));
  seed.addBindValue(QString::fromLatin1(collection));
  EXPECT_TRUE(seed.exec()) << seed.lastError().text().toStdString();
}

// Writes `count` small documents "KV-00000", "KV-00001", ... into "devices" by one statement, each with
// the integer "n" and the string "serial" of its number.
void seedSmallDevices(int count) {
  QSqlQuery seed(storeOfTheBackEnd());
  seed.prepare(QStringLiteral(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?), "
      "d(id, f) AS (SELECT printf('KV-%05d', i), json_object('n', json_object('integerValue', CAST(i AS "
      "TEXT)), 'serial', json_object('stringValue', CAST(i AS TEXT))) FROM n) "
      "INSERT INTO documents (collection, doc_id, fields, create_time, update_time, stored_bytes) "
      "SELECT 'devices', id, f, 1, 1, length(CAST(f AS BLOB)) FROM d"));
  seed.addBindValue(count);
  ASSERT_TRUE(seed.exec()) << seed.lastError().text().toStdString();
}

// A commit the bound on what it makes the store read and write refuses is refused before the store reads
// any document it names.
TEST_F(LargeDocumentsTest, ACommitPastItsBoundIsRefusedBeforeAnyDocumentIsRead) {
  const auto [uid, token] = account("ana@example.com");
  seedLargeDocuments("devices", "KV", 4);
  Json writes = Json::array();
  for (int i = 0; i < 4; ++i) {
    writes.push_back(
        {{"update",
          {{"name", "projects/quorvel-local/databases/(default)/documents/devices/KV0" + std::to_string(i)},
           {"fields", {{"n", str("x")}}}}},
         {"updateMask", {{"fieldPaths", Json::array({"n"})}}}});
  }
  const auto stats = [&] { return call("GET", QStringLiteral("/local/stats")).body; };
  const Json before = stats();
  const auto r = call("POST", QLatin1String(kCommitPath), {{"writes", writes}}, token);
  EXPECT_EQ(r.status, 400) << r.body.dump().substr(0, 300);
  const Json after = stats();
  EXPECT_EQ(after.value("documentsRead", 0LL), before.value("documentsRead", 0LL));
  EXPECT_EQ(after.value("bytesWritten", 0LL), before.value("bytesWritten", 0LL));
}

// A listing reads what its page holds, and an ordered query with a limit what its answer holds, whatever
// else the collection holds: here 20 documents of 3.6 MB and 20,000 small ones. They are written straight
// into the store by one statement each: through the API, or one by one, they would take longer than the
// rest of the test under the sanitizers.
TEST_F(LargeDocumentsTest, APageReadsWhatItHoldsWhateverElseIsStored) {
  const auto [uid, token] = account("ana@example.com");
  // The large ones first in id order ("KV-0-" before "KV-00").
  seedLargeDocuments("devices", "KV-0-", 20);
  ASSERT_NO_FATAL_FAILURE(seedSmallDevices(20'000));
  const auto stats = [&] { return call("GET", QStringLiteral("/local/stats")).body; };
  const auto readSince = [&](const Json& before, const char* what) {
    return stats().value(what, 0LL) - before.value(what, 0LL);
  };
  constexpr qint64 kSmallBytes = 100;  // the stored fields of one small document, at most
  const std::string prefix = "projects/quorvel-local/databases/(default)/documents/devices/";
  const auto list = [&](const std::string& pageToken) {
    QString path = QStringLiteral("/devices?pageSize=10");
    if (!pageToken.empty()) path += QStringLiteral("&pageToken=") + QString::fromStdString(pageToken);
    return call("GET", docs(path), Json(), token);
  };

  // The first page: the large documents that fit a page's bound, and no more read.
  Json before = stats();
  QElapsedTimer timer;
  timer.start();
  auto page = list("");
  EXPECT_LT(timer.elapsed(), kBoundMs);
  ASSERT_EQ(page.status, 200);
  const auto held = page.body["documents"].size();
  EXPECT_GE(held, 1u);
  EXPECT_LT(held, 10u);
  EXPECT_EQ(page.body["documents"][0].value("name", ""), prefix + "KV-0-00");
  EXPECT_FALSE(page.body.value("nextPageToken", "").empty());
  EXPECT_LE(readSince(before, "documentsRead"), qint64(held));
  EXPECT_LE(readSince(before, "bytesRead"), 2 * document_values::kMaxStoredBytes);

  // A page of small ones (the token names the document a page ends with) reads ten small documents, and
  // so does the next.
  std::string next = QByteArray("KV-0-19")
                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                         .toStdString();
  for (const char* first : {"KV-00000", "KV-00010"}) {
    before = stats();
    timer.restart();
    page = list(next);
    EXPECT_LT(timer.elapsed(), kBoundMs);
    ASSERT_EQ(page.status, 200);
    ASSERT_EQ(page.body["documents"].size(), 10u);
    EXPECT_EQ(page.body["documents"][0].value("name", ""), prefix + first);
    EXPECT_LE(readSince(before, "documentsRead"), 10);
    EXPECT_LE(readSince(before, "bytesRead"), 10 * kSmallBytes);
    next = page.body.value("nextPageToken", "");
  }

  // An ordered query with a limit reads its answer and the ordering field of the others.
  const Json ordered = {
      {"structuredQuery",
       {{"from", Json::array({{{"collectionId", "devices"}}})},
        {"orderBy", Json::array({{{"field", {{"fieldPath", "n"}}}, {"direction", "DESCENDING"}}})},
        {"limit", 1}}}};
  before = stats();
  timer.restart();
  const auto last = call("POST", docs(QStringLiteral(":runQuery")), ordered, token);
  EXPECT_LT(timer.elapsed(), kBoundMs);
  ASSERT_EQ(last.status, 200);
  ASSERT_EQ(last.body.size(), 1u);
  EXPECT_EQ(last.body[0]["document"]["fields"]["serial"], str("19999"));
  EXPECT_LE(readSince(before, "documentsRead"), 1);
  EXPECT_LE(readSince(before, "bytesRead"), 20'000 * 40 + kSmallBytes);

  // A filter of another field reads the rows in id order until the answer is full.
  const Json filtered = {
      {"structuredQuery",
       {{"from", Json::array({{{"collectionId", "devices"}}})},
        {"where",
         {{"fieldFilter", {{"field", {{"fieldPath", "serial"}}}, {"op", "EQUAL"}, {"value", str("7")}}}}},
        {"limit", 1}}}};
  before = stats();
  const auto seven = call("POST", docs(QStringLiteral(":runQuery")), filtered, token);
  ASSERT_EQ(seven.status, 200);
  ASSERT_EQ(seven.body.size(), 1u);
  EXPECT_EQ(seven.body[0]["document"]["fields"]["n"], Json({{"integerValue", "7"}}));
  EXPECT_LE(readSince(before, "documentsRead"), 1);
}

// An ordered query with a limit and an equality filter, on any field, read the documents of their answer
// and about as many keys, whatever else the collection holds (here large documents without the field and
// 5,000 small ones): the store keeps every top-level field's ordering key beside the document, also for
// rows written straight into it.
TEST_F(LargeDocumentsTest, AnOrderedOrFilteredQueryReadsItsAnswerWhateverElseIsStored) {
  const auto [uid, token] = account("ana@example.com");
  seedLargeDocuments("devices", "KV-0-", 4);
  ASSERT_NO_FATAL_FAILURE(seedSmallDevices(5'000));
  const auto stats = [&] { return call("GET", QStringLiteral("/local/stats")).body; };
  constexpr qint64 kSmallBytes = 100;  // the stored fields of one small document, at most
  const auto query = [&](Json structured, const char* answer) {
    structured["from"] = Json::array({{{"collectionId", "devices"}}});
    const Json before = stats();
    const auto r = call("POST", docs(QStringLiteral(":runQuery")), {{"structuredQuery", structured}}, token);
    ASSERT_EQ(r.status, 200) << structured.dump();
    ASSERT_EQ(r.body.size(), 1u) << structured.dump();
    EXPECT_EQ(r.body[0]["document"]["fields"]["serial"], str(answer)) << structured.dump();
    const Json after = stats();
    EXPECT_LE(after.value("documentsRead", 0LL) - before.value("documentsRead", 0LL), 1) << structured.dump();
    EXPECT_LE(after.value("bytesRead", 0LL) - before.value("bytesRead", 0LL), 3 * kSmallBytes)
        << structured.dump();
  };
  const auto order = [](const char* direction) {
    return Json::array({{{"field", {{"fieldPath", "n"}}}, {"direction", direction}}});
  };
  const auto where = [](const char* field, Json value) {
    return Json{{"fieldFilter", {{"field", {{"fieldPath", field}}}, {"op", "EQUAL"}, {"value", value}}}};
  };
  query({{"orderBy", order("ASCENDING")}, {"limit", 1}}, "0");
  query({{"orderBy", order("DESCENDING")}, {"limit", 1}}, "4999");
  query({{"where", where("serial", str("7"))}}, "7");
  // Numbers equal across integers and doubles.
  query({{"where", where("n", {{"doubleValue", 4321.0}})}}, "4321");
  query({{"where", where("n", {{"integerValue", "42"}})}, {"orderBy", order("DESCENDING")}}, "42");
}

// An ordered query answers in the database's order at every limit and in both directions, for values of
// every kind, among them those whose ordering keys tie (integers no double holds, texts that share their
// first bytes, arrays, maps, times) and values equal across kinds of number.
TEST_F(LargeDocumentsTest, AnOrderedQueryAnswersInTheDatabasesOrderAtEveryLimit) {
  const auto [uid, token] = account("ana@example.com");
  const std::string longText(80, 'x');
  const std::vector<Json> values = {
      {{"nullValue", nullptr}},
      {{"booleanValue", true}},
      {{"booleanValue", false}},
      {{"doubleValue", "NaN"}},
      {{"doubleValue", "-Infinity"}},
      {{"doubleValue", "Infinity"}},
      {{"doubleValue", -0.0}},
      {{"integerValue", "0"}},
      {{"doubleValue", 0.5}},
      {{"integerValue", "9007199254740993"}},
      {{"integerValue", "9007199254740992"}},
      {{"doubleValue", 9007199254740992.0}},
      {{"integerValue", "9223372036854775807"}},
      {{"integerValue", "-9223372036854775807"}},
      {{"timestampValue", "2024-01-01T00:00:00Z"}},
      {{"timestampValue", "2023-12-31T23:30:00-01:00"}},
      {{"timestampValue", "2024-01-01T00:00:00.000000001Z"}},
      str(""),
      str("a"),
      str(std::string("a\0b", 3)),
      str("ab"),
      str("\xc3\xa9"),
      str(longText + "b"),
      str(longText + "a"),
      str(longText),
      {{"bytesValue", "AAEC"}},
      {{"referenceValue", "projects/quorvel-local/databases/(default)/documents/devices/x"}},
      {{"geoPointValue", {{"latitude", 1.0}, {"longitude", 2.0}}}},
      {{"geoPointValue", {{"latitude", -1.0}, {"longitude", 2.0}}}},
      {{"arrayValue", {{"values", Json::array({str("b")})}}}},
      {{"arrayValue", {{"values", Json::array({str("a"), str("c")})}}}},
      {{"arrayValue", Json::object()}},
      {{"mapValue", {{"fields", {{"k", str("b")}}}}}},
      {{"mapValue", {{"fields", {{"k", str("a")}}}}}},
  };
  QSqlQuery seed(storeOfTheBackEnd());
  std::vector<std::pair<Json, std::string>> expected;
  for (size_t i = 0; i < values.size(); ++i) {
    // Ids against the order of the values, so that ties are told apart by them.
    const std::string id = "d" + std::to_string(100 - i);
    const Json fields = {{"v", values[i]}, {"id", str(id)}};
    seed.prepare(
        QStringLiteral("INSERT INTO documents (collection, doc_id, fields, create_time, update_time, "
                       "stored_bytes) VALUES ('devices', ?, ?, 1, 1, ?)"));
    const std::string text = document_values::storedForm(fields);
    seed.addBindValue(QString::fromStdString(id));
    seed.addBindValue(QString::fromStdString(text));
    seed.addBindValue(qint64(text.size()));
    ASSERT_TRUE(seed.exec()) << seed.lastError().text().toStdString();
    expected.emplace_back(values[i], id);
  }
  for (const bool descending : {false, true}) {
    std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
      const int c = document_values::compare(a.first, b.first);
      if (c != 0) return descending ? c > 0 : c < 0;
      return a.second < b.second;
    });
    for (size_t limit = 1; limit <= values.size(); ++limit) {
      const Json q = {{"structuredQuery",
                       {{"from", Json::array({{{"collectionId", "devices"}}})},
                        {"orderBy", Json::array({{{"field", {{"fieldPath", "v"}}},
                                                  {"direction", descending ? "DESCENDING" : "ASCENDING"}}})},
                        {"limit", limit}}}};
      const auto r = call("POST", docs(QStringLiteral(":runQuery")), q, token);
      ASSERT_EQ(r.status, 200);
      ASSERT_EQ(r.body.size(), limit);
      for (size_t i = 0; i < limit; ++i) {
        EXPECT_EQ(r.body[i]["document"]["fields"]["id"], str(expected[i].second))
            << "limit " << limit << (descending ? " descending" : "") << " at " << i;
      }
    }
    // Each value is found by an equality filter, and only the values equal to it.
    if (descending) continue;
    for (const auto& [value, id] : expected) {
      const Json q = {
          {"structuredQuery",
           {{"from", Json::array({{{"collectionId", "devices"}}})},
            {"where",
             {{"fieldFilter", {{"field", {{"fieldPath", "v"}}}, {"op", "EQUAL"}, {"value", value}}}}}}}};
      const auto r = call("POST", docs(QStringLiteral(":runQuery")), q, token);
      ASSERT_EQ(r.status, 200);
      size_t equal = 0;
      for (const auto& [other, otherId] : expected) equal += document_values::equal(value, other) ? 1 : 0;
      size_t found = 0;
      for (const auto& answer : r.body) found += answer.contains("document") ? 1 : 0;
      EXPECT_EQ(found, equal) << value.dump();
      for (const auto& answer : r.body) {
        if (!answer.contains("document")) continue;
        const Json v =
            answer.value("document", Json::object()).value("fields", Json::object()).value("v", Json());
        EXPECT_TRUE(document_values::equal(v, value)) << value.dump() << " " << answer.dump();
      }
    }
  }
}

// A store made before the ordering keys were kept gets them when it is opened, for its documents.
TEST(DocumentStoreTest, AnOlderStoreGetsTheKeysOfItsDocumentsWhenOpened) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral(
        "CREATE TABLE documents (collection TEXT NOT NULL, doc_id TEXT NOT NULL, fields TEXT NOT NULL, "
        "create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, PRIMARY KEY (collection, doc_id))")));
    ASSERT_TRUE(q.exec(QStringLiteral(
        "INSERT INTO documents VALUES ('c', 'a', '{\"n\":{\"integerValue\":\"2\"}}', 1, 1), ('c', 'b', "
        "'{\"n\":{\"doubleValue\":1.5}}', 1, 1), ('c', 'z', '{\"m\":{\"nullValue\":null}}', 1, 1)")));
    DocumentStore store(db);
    ASSERT_TRUE(store.createSchema());
    std::vector<QString> seen;
    const auto visit = [&](const QString& id, const std::string&, bool) {
      seen.push_back(id);
      return true;
    };
    ASSERT_TRUE(store.scanOrdered(QStringLiteral("c"), QStringLiteral("n"), false, visit));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    // Opened again, the keys are kept and not made twice; a removal takes its keys along.
    ASSERT_TRUE(store.createSchema());
    ASSERT_TRUE(store.remove(QStringLiteral("c"), QStringLiteral("b")));
    seen.clear();
    ASSERT_TRUE(store.scanOrdered(QStringLiteral("c"), QStringLiteral("n"), true, visit));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("a")}));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("older"));
}

}  // namespace
}  // namespace quorvel::local_cloud::test
