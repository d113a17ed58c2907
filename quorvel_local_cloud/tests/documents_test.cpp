#include "backend_fixture.h"

#include "local_cloud/document_values.h"

namespace quorvel::local_cloud::test {
namespace {

using DocumentsTest = BackendTest;

TEST_F(DocumentsTest, MissingDocumentIsNotFound) {
  const auto [uid, token] = account("ana@example.com");
  const auto r = call("GET", doc(QStringLiteral("users"), uid), {}, token);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body["error"].value("status", ""), "NOT_FOUND");
}

TEST_F(DocumentsTest, PatchWithMaskReplacesOnlyTheNamedTopLevelFields) {
  const auto [uid, token] = account("ana@example.com");
  const Json first = {{"fields",
                       {{"name", str("Ana")},
                        {"company", {{"mapValue", {{"fields", {{"name", str("A"), }, {"cnpj", str("1")}}}}}}},
                        {"count", {{"integerValue", "7"}}}}}};
  ASSERT_EQ(call("PATCH", doc(QStringLiteral("users"), uid), first, token).status, 200);  // creates it
  const Json second = {{"fields", {{"company", {{"mapValue", {{"fields", {{"name", str("B")}}}}}}}}}};
  const auto r = call("PATCH", doc(QStringLiteral("users"), uid) + "?updateMask.fieldPaths=company&updateMask.fieldPaths=gone",
                      second, token);
  ASSERT_EQ(r.status, 200);
  const auto read = call("GET", doc(QStringLiteral("users"), uid), {}, token);
  EXPECT_EQ(read.body["fields"]["name"], str("Ana"));
  EXPECT_EQ(read.body["fields"]["count"], Json({{"integerValue", "7"}}));
  EXPECT_EQ(read.body["fields"]["company"], second["fields"]["company"]);  // whole map replaced, "cnpj" gone
  EXPECT_FALSE(read.body["fields"].contains("gone"));
}

TEST_F(DocumentsTest, UpdateTimesGrowWithEveryWriteEvenWithinOneMillisecond) {
  const auto [uid, token] = account("ana@example.com");
  std::string last;
  for (int i = 0; i < 3; ++i) {
    const auto r = call("PATCH", doc(QStringLiteral("user_notifications"), uid), {{"fields", {{"n", {{"integerValue", std::to_string(i)}}}}}}, token);
    EXPECT_GT(r.body.value("updateTime", ""), last);
    last = r.body.value("updateTime", "");
  }
}

TEST_F(DocumentsTest, ListIsOrderedByIdAndPaged) {
  for (const char* id : {"c", "a", "b"}) backend_->seedDocument(QStringLiteral("banner_news"), QLatin1String(id), {{"t", str(id)}});
  auto r = call("GET", docs(QStringLiteral("/banner_news?pageSize=2")));
  ASSERT_EQ(r.body["documents"].size(), 2u);
  EXPECT_EQ(r.body["documents"][0]["fields"]["t"], str("a"));
  EXPECT_EQ(r.body["documents"][1]["fields"]["t"], str("b"));
  EXPECT_EQ(r.body.value("nextPageToken", ""), "2");
  r = call("GET", docs(QStringLiteral("/empty_catalogue_is_closed")));
  EXPECT_EQ(r.status, 403);
}

TEST_F(DocumentsTest, QueryFiltersOrdersAndLimits) {
  const auto news = [&](const char* id, Json createdAt) {
    Json fields = {{"title", str(id)}};
    if (!createdAt.is_null()) fields["createdAt"] = createdAt;
    backend_->seedDocument(QStringLiteral("news"), QLatin1String(id), fields);
  };
  news("late", {{"integerValue", "300"}});
  news("early", {{"integerValue", "100"}});
  news("real", {{"doubleValue", 200.5}});
  news("undated", Json());
  const Json ordered = {{"structuredQuery",
                         {{"from", Json::array({{{"collectionId", "news"}}})},
                          {"orderBy", Json::array({{{"field", {{"fieldPath", "createdAt"}}}, {"direction", "ASCENDING"}}})}}}};
  auto r = call("POST", docs(QStringLiteral(":runQuery")), ordered);
  ASSERT_EQ(r.body.size(), 3u);  // the document without the field is left out
  EXPECT_EQ(r.body[0]["document"]["fields"]["title"], str("early"));
  EXPECT_EQ(r.body[1]["document"]["fields"]["title"], str("real"));
  EXPECT_EQ(r.body[2]["document"]["fields"]["title"], str("late"));

  const Json none = {{"structuredQuery",
                      {{"from", Json::array({{{"collectionId", "news"}}})},
                       {"where", {{"fieldFilter", {{"field", {{"fieldPath", "title"}}}, {"op", "EQUAL"}, {"value", str("x")}}}}},
                       {"limit", 1}}}};
  r = call("POST", docs(QStringLiteral(":runQuery")), none);
  ASSERT_EQ(r.body.size(), 1u);  // only a read time when nothing matches
  EXPECT_FALSE(r.body[0].contains("document"));
  EXPECT_TRUE(r.body[0].contains("readTime"));
}

TEST(DocumentValuesTest, EqualityAndOrderFollowTheDatabase) {
  using namespace document_values;
  const Json i1 = {{"integerValue", "1"}};
  const Json d1 = {{"doubleValue", 1.0}};
  const Json s1 = {{"stringValue", "1"}};
  EXPECT_TRUE(equal(i1, d1));
  EXPECT_FALSE(equal(i1, s1));
  const Json m1 = {{"mapValue", {{"fields", {{"id", s1}, {"email", {{"stringValue", "e"}}}}}}}};
  const Json m2 = {{"mapValue", {{"fields", {{"email", {{"stringValue", "e"}}}, {"id", s1}}}}}};
  EXPECT_TRUE(equal(m1, m2));  // key order does not matter
  EXPECT_LT(compare({{"nullValue", nullptr}}, {{"booleanValue", false}}), 0);
  EXPECT_LT(compare({{"booleanValue", true}}, i1), 0);
  EXPECT_LT(compare(d1, s1), 0);
  EXPECT_LT(compare(s1, {{"arrayValue", Json::object()}}), 0);
  EXPECT_LT(compare({{"integerValue", "9"}}, {{"integerValue", "10"}}), 0);  // numerically, not as text
  EXPECT_FALSE(isValid({{"integerValue", "1.5"}}));
  EXPECT_FALSE(isValid({{"stringValue", 3}}));
  EXPECT_TRUE(isValid({{"arrayValue", Json::object()}}));
}

TEST_F(DocumentsTest, AppendAddsOnlyMissingElementsAndRemoveDropsAllEqual) {
  const auto [uid, token] = account("ana@example.com");
  const Json entry = {{"mapValue", {{"fields", {{"id", str("n1")}, {"read", {{"booleanValue", false}}}}}}}};
  // A transform on a missing document creates it.
  ASSERT_EQ(transform(token, QStringLiteral("user_notifications"), uid, "notifications", true, entry).status, 200);
  ASSERT_EQ(transform(token, QStringLiteral("user_notifications"), uid, "notifications", true, entry).status, 200);
  auto r = call("GET", doc(QStringLiteral("user_notifications"), uid), {}, token);
  EXPECT_EQ(r.body["fields"]["notifications"]["arrayValue"]["values"].size(), 1u);
  ASSERT_EQ(transform(token, QStringLiteral("user_notifications"), uid, "notifications", false, entry).status, 200);
  r = call("GET", doc(QStringLiteral("user_notifications"), uid), {}, token);
  EXPECT_FALSE(r.body["fields"]["notifications"]["arrayValue"].contains("values"));
}

}  // namespace
}  // namespace quorvel::local_cloud::test
