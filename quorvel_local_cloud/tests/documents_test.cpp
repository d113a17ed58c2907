/*
 * Tests how the back end reads, patches, lists, queries and commits documents, and the rules in
 * document_values for comparing, checking and measuring values. Most tests sign up an account,
 * send requests with its token and read the document back to see what was kept. Tests of lists and
 * queries put documents straight into the back end with seedDocument. The tests of bounds also
 * compare the counters of /local/stats before and after a request, so no other request may come
 * between the two readings. The DocumentValuesTest cases call the value functions directly,
 * without a back end.
 */
#include "backend_fixture.h"

#include "local_cloud/document_values.h"

#include <set>

namespace quorvel::local_cloud::test {
namespace {

using DocumentsTest = BackendTest;

// Signing up makes the account but no users document, so the owner gets past the access rules and
// then finds nothing: 404 and not 403.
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
                        {"company",
                         {{"mapValue",
                           {{"fields",
                             {{
                                  "name",
                                  str("A"),
                              },
                              {"cnpj", str("1")}}}}}}},
                        {"count", {{"integerValue", "7"}}}}}};
  ASSERT_EQ(call("PATCH", doc(QStringLiteral("users"), uid), first, token).status, 200);  // creates it
  // The body names only "company". The fields "name" and "count" are in neither the body nor the
  // mask, so they must survive.
  const Json second = {{"fields", {{"company", {{"mapValue", {{"fields", {{"name", str("B")}}}}}}}}}};
  // The mask also names "gone", which the body lacks. A masked field without a value means
  // removal, so it must not turn up in the document, and removing a field that was never there is
  // no error.
  const auto r =
      call("PATCH",
           doc(QStringLiteral("users"), uid) + "?updateMask.fieldPaths=company&updateMask.fieldPaths=gone",
           second, token);
  ASSERT_EQ(r.status, 200);
  const auto read = call("GET", doc(QStringLiteral("users"), uid), {}, token);
  EXPECT_EQ(read.body["fields"]["name"], str("Ana"));
  EXPECT_EQ(read.body["fields"]["count"], Json({{"integerValue", "7"}}));
  EXPECT_EQ(read.body["fields"]["company"], second["fields"]["company"]);  // whole map replaced, "cnpj" gone
  EXPECT_FALSE(read.body["fields"].contains("gone"));
}

// The clock is never moved here, so all three writes fall in the same millisecond of now_ and the
// back end itself has to make each time later than the last. The times are compared as text, which
// agrees with time order only while they are spelled alike.
TEST_F(DocumentsTest, UpdateTimesGrowWithEveryWriteEvenWithinOneMillisecond) {
  const auto [uid, token] = account("ana@example.com");
  std::string last;
  for (int i = 0; i < 3; ++i) {
    const auto r = call("PATCH", doc(QStringLiteral("user_notifications"), uid),
                        {{"fields", {{"n", {{"integerValue", std::to_string(i)}}}}}}, token);
    EXPECT_GT(r.body.value("updateTime", ""), last);
    last = r.body.value("updateTime", "");
  }
}

// The preconditions of a patch and of a commit's write, with the hosted service's answers: a write on a
// document that changed since it was read, or came or went, is refused and changes nothing.
TEST_F(DocumentsTest, PreconditionsOfPatchAndCommitHoldOrRefuseTheWrite) {
  const auto [uid, token] = account("ana@example.com");
  const QString path = doc(QStringLiteral("user_notifications"), uid);
  const QString name =
      QStringLiteral("projects/quorvel-local/databases/(default)/documents/user_notifications/") + uid;
  const QString commit =
      QStringLiteral("/v1beta1/projects/quorvel-local/databases/(default)/documents:commit");
  // Gives null when the document or the field is missing.
  const auto value = [&] { return call("GET", path, {}, token).body["fields"].value("n", Json()); };
  // The patch form of the request: the precondition travels in the query string, next to the mask.
  const auto patch = [&](const std::string& query, int n) {
    return call("PATCH", path + "?updateMask.fieldPaths=n&" + QString::fromStdString(query),
                {{"fields", {{"n", {{"integerValue", std::to_string(n)}}}}}}, token);
  };
  // The same change in the commit form, with the precondition as the JSON object currentDocument.
  // Keeping both forms side by side lets each rule be checked on either path.
  const auto write = [&](const Json& precondition, int n) {
    return call("POST", commit,
                {{"writes", Json::array({{{"update",
                                           {{"name", name.toStdString()},
                                            {"fields", {{"n", {{"integerValue", std::to_string(n)}}}}}}},
                                          {"updateMask", {{"fieldPaths", Json::array({"n"})}}},
                                          {"currentDocument", precondition}}})}},
                token);
  };
  // Nothing is stored yet, so demanding an existing document gives 404 in both forms.
  EXPECT_EQ(patch("currentDocument.exists=true", 1).status, 404);
  EXPECT_EQ(write({{"exists", true}}, 1).status, 404);
  // Here the missing document is what the precondition asks for, so the write creates it with n =
  // 1. The steps below depend on this one.
  const auto created = write({{"exists", false}}, 1);
  ASSERT_EQ(created.status, 200) << created.body.dump();
  EXPECT_EQ(write({{"exists", false}}, 2).body["error"].value("status", ""), "ALREADY_EXISTS");
  EXPECT_EQ(patch("currentDocument.exists=false", 2).status, 409);
  // The time of the first write stands for what a client remembers after reading. It is still
  // current for the second write, which sets n to 2 and so gives the document a new time.
  const std::string first = created.body["writeResults"][0].value("updateTime", "");
  const auto second = write({{"updateTime", first}}, 2);
  ASSERT_EQ(second.status, 200) << second.body.dump();
  // The time read before the second write is stale now, in both forms of the request.
  const auto stale = write({{"updateTime", first}}, 3);
  EXPECT_EQ(stale.status, 400);
  EXPECT_EQ(stale.body["error"].value("status", ""), "FAILED_PRECONDITION");
  EXPECT_EQ(patch("currentDocument.updateTime=" + first, 3).body["error"].value("status", ""),
            "FAILED_PRECONDITION");
  // Still 2: the two refused writes of 3 left no trace.
  EXPECT_EQ(value(), Json({{"integerValue", "2"}}));
  // With the time of the second write the patch form goes through too, so the refusal above came
  // from the stale time and not from the form.
  const std::string current = second.body["writeResults"][0].value("updateTime", "");
  EXPECT_EQ(patch("currentDocument.updateTime=" + current, 4).status, 200);
  EXPECT_EQ(patch("currentDocument.exists=true", 5).status, 200);
  EXPECT_EQ(value(), Json({{"integerValue", "5"}}));
}

// The documents are seeded as c, a, b, so an answer in order of insertion would fail. With a page
// size of 2 the pages are a, b and then c. The requests carry no token, so this collection is
// readable without signing in.
TEST_F(DocumentsTest, ListIsOrderedByIdAndPaged) {
  for (const char* id : {"c", "a", "b"})
    backend_->seedDocument(QStringLiteral("banner_news"), QLatin1String(id), {{"t", str(id)}});
  auto r = call("GET", docs(QStringLiteral("/banner_news?pageSize=2")));
  ASSERT_EQ(r.body["documents"].size(), 2u);
  EXPECT_EQ(r.body["documents"][0]["fields"]["t"], str("a"));
  EXPECT_EQ(r.body["documents"][1]["fields"]["t"], str("b"));
  const std::string next = r.body.value("nextPageToken", "");
  ASSERT_FALSE(next.empty());
  r = call("GET", docs(QStringLiteral("/banner_news?pageSize=2&pageToken=") + QString::fromStdString(next)));
  ASSERT_EQ(r.body["documents"].size(), 1u);
  EXPECT_EQ(r.body["documents"][0]["fields"]["t"], str("c"));
  // The last page leaves the key out altogether; a client stops on its absence.
  EXPECT_FALSE(r.body.contains("nextPageToken"));
  // A page token that cannot be read is an error, and is not taken as a request for the first
  // page.
  EXPECT_EQ(call("GET", docs(QStringLiteral("/banner_news?pageToken=%%%"))).status, 400);
  // A collection the rules do not open is refused, where an empty list would suggest that it may
  // be read.
  r = call("GET", docs(QStringLiteral("/empty_catalogue_is_closed")));
  EXPECT_EQ(r.status, 403);
}

TEST_F(DocumentsTest, QueryFiltersOrdersAndLimits) {
  // A null createdAt leaves the field out of the document instead of storing a null value.
  const auto news = [&](const char* id, Json createdAt) {
    Json fields = {{"title", str(id)}};
    if (!createdAt.is_null()) fields["createdAt"] = createdAt;
    backend_->seedDocument(QStringLiteral("news"), QLatin1String(id), fields);
  };
  // Neither the order of seeding nor the order of ids (early, late, real) is the expected one, so
  // only sorting by the field gives early, real, late. The numbers mix types on purpose of the
  // check: 100 and 300 are integers, 200.5 is a double between them.
  news("late", {{"integerValue", "300"}});
  news("early", {{"integerValue", "100"}});
  news("real", {{"doubleValue", 200.5}});
  news("undated", Json());
  const Json ordered = {
      {"structuredQuery",
       {{"from", Json::array({{{"collectionId", "news"}}})},
        {"orderBy", Json::array({{{"field", {{"fieldPath", "createdAt"}}}, {"direction", "ASCENDING"}}})}}}};
  auto r = call("POST", docs(QStringLiteral(":runQuery")), ordered);
  ASSERT_EQ(r.body.size(), 3u);  // the document without the field is left out
  EXPECT_EQ(r.body[0]["document"]["fields"]["title"], str("early"));
  EXPECT_EQ(r.body[1]["document"]["fields"]["title"], str("real"));
  EXPECT_EQ(r.body[2]["document"]["fields"]["title"], str("late"));

  // The filter matches no title. The reply is still a list, with one element that carries the read
  // time and no document.
  const Json none = {
      {"structuredQuery",
       {{"from", Json::array({{{"collectionId", "news"}}})},
        {"where",
         {{"fieldFilter", {{"field", {{"fieldPath", "title"}}}, {"op", "EQUAL"}, {"value", str("x")}}}}},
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
  // Numbers are equal by value across integer and double. The text "1" stays different, although
  // the integer is also spelled as a JSON string.
  EXPECT_TRUE(equal(i1, d1));
  EXPECT_FALSE(equal(i1, s1));
  const Json m1 = {{"mapValue", {{"fields", {{"id", s1}, {"email", {{"stringValue", "e"}}}}}}}};
  const Json m2 = {{"mapValue", {{"fields", {{"email", {{"stringValue", "e"}}}, {"id", s1}}}}}};
  EXPECT_TRUE(equal(m1, m2));  // key order does not matter
  // Values of different types sort by type first: null, boolean, number, text, array. Each of
  // these four lines compares neighbours in that order, so true comes before 1 and the number 1.0
  // before the text "1".
  EXPECT_LT(compare({{"nullValue", nullptr}}, {{"booleanValue", false}}), 0);
  EXPECT_LT(compare({{"booleanValue", true}}, i1), 0);
  EXPECT_LT(compare(d1, s1), 0);
  EXPECT_LT(compare(s1, {{"arrayValue", Json::object()}}), 0);
  EXPECT_LT(compare({{"integerValue", "9"}}, {{"integerValue", "10"}}), 0);  // numerically, not as text
  // An integer has to be a whole number in its text, and a stringValue has to hold a JSON string.
  // An array without "values" is valid and means an empty one.
  EXPECT_FALSE(isValid({{"integerValue", "1.5"}}));
  EXPECT_FALSE(isValid({{"stringValue", 3}}));
  EXPECT_TRUE(isValid({{"arrayValue", Json::object()}}));
}

TEST_F(DocumentsTest, AppendAddsOnlyMissingElementsAndRemoveDropsAllEqual) {
  const auto [uid, token] = account("ana@example.com");
  const Json entry = {{"mapValue", {{"fields", {{"id", str("n1")}, {"read", {{"booleanValue", false}}}}}}}};
  // A transform on a missing document creates it.
  ASSERT_EQ(transform(token, QStringLiteral("user_notifications"), uid, "notifications", true, entry).status,
            200);
  // The same entry again. It is a map, so the back end must compare it by content to see that it
  // is already there; the array keeps one element.
  ASSERT_EQ(transform(token, QStringLiteral("user_notifications"), uid, "notifications", true, entry).status,
            200);
  auto r = call("GET", doc(QStringLiteral("user_notifications"), uid), {}, token);
  EXPECT_EQ(r.body["fields"]["notifications"]["arrayValue"]["values"].size(), 1u);
  ASSERT_EQ(transform(token, QStringLiteral("user_notifications"), uid, "notifications", false, entry).status,
            200);
  r = call("GET", doc(QStringLiteral("user_notifications"), uid), {}, token);
  // An emptied array comes back without the "values" key, so the key is looked for and not a
  // length of zero.
  EXPECT_FALSE(r.body["fields"]["notifications"]["arrayValue"].contains("values"));
}

// Changing an entry by removing the old form and appending the new one takes two transforms of one
// field. The test sends that pair in four shapes, each of which must be refused as a whole, and
// then one allowed shape: a single update whose transforms touch different fields.
TEST_F(DocumentsTest, OneWriteWithTransformsPerDocumentAndRequest) {
  const auto [uid, token] = account("ana@example.com");
  const std::string name =
      "projects/quorvel-local/databases/(default)/documents/user_notifications/" + uid.toStdString();
  // Both entries have the id n1 and differ in status, so they are not equal as values and
  // appending one does not find the other.
  const Json older = {{"mapValue", {{"fields", {{"id", str("n1")}, {"status", str("unread")}}}}}};
  const Json newer = {{"mapValue", {{"fields", {{"id", str("n1")}, {"status", str("read")}}}}}};
  const auto field = [](const char* kind, const Json& element) {
    return Json{{"fieldPath", "notifications"}, {kind, {{"values", Json::array({element})}}}};
  };
  const auto transformWrite = [&](const char* kind, const Json& element) {
    return Json{
        {"transform", {{"document", name}, {"fieldTransforms", Json::array({field(kind, element)})}}}};
  };
  // With no fields and an empty mask the update itself changes nothing, so any change to the
  // document comes from its transforms.
  const auto updateWrite = [&](Json transforms) {
    return Json{{"update", {{"name", name}, {"fields", Json::object()}}},
                {"updateMask", {{"fieldPaths", Json::array()}}},
                {"updateTransforms", std::move(transforms)}};
  };
  const QString commit =
      QStringLiteral("/v1beta1/projects/quorvel-local/databases/(default)/documents:commit");
  const auto stored = [&] {
    return call("GET", doc(QStringLiteral("user_notifications"), uid), {}, token).body;
  };

  ASSERT_EQ(
      call("POST", commit, {{"writes", Json::array({transformWrite("appendMissingElements", older)})}}, token)
          .status,
      200);
  // The whole reply is kept, not only the fields, so a refused request that altered anything else
  // in it would show as well.
  const Json before = stored();

  struct Case {
    const char* name;
    Json writes;
  };
  // The first three shapes spread the work over two writes of one document; the last puts both
  // transforms into one write but on the same field. In every shape the removal comes first, so a
  // back end that applied writes one by one before refusing would already have lost the older
  // entry.
  const std::vector<Case> refused = {
      {"two transforms", Json::array({transformWrite("removeAllFromArray", older),
                                      transformWrite("appendMissingElements", newer)})},
      {"update after a transform",
       Json::array({transformWrite("removeAllFromArray", older), updateWrite(Json::array())})},
      {"two updates with transforms",
       Json::array({updateWrite(Json::array({field("removeAllFromArray", older)})),
                    updateWrite(Json::array({field("appendMissingElements", newer)}))})},
      {"two transforms of one field in one write",
       Json::array({updateWrite(
           Json::array({field("removeAllFromArray", older), field("appendMissingElements", newer)}))})},
  };
  for (const auto& c : refused) {
    const auto r = call("POST", commit, {{"writes", c.writes}}, token);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(r.body["error"].value("status", ""), "INVALID_ARGUMENT") << c.name;
    // Read again after each case, since every case starts from the same stored document.
    EXPECT_EQ(stored(), before) << c.name << ": nothing of a refused request is written";
  }

  // One update whose transforms change two fields.
  const auto r = call(
      "POST", commit,
      {{"writes", Json::array({updateWrite(
                      Json::array({field("removeAllFromArray", older),
                                   Json{{"fieldPath", "archive"},
                                        {"appendMissingElements", {{"values", Json::array({older})}}}}}))})}},
      token);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  // The two transforms act on separate fields: the entry leaves "notifications" and, in the same
  // write, is added to "archive", which did not exist before.
  EXPECT_FALSE(stored()["fields"]["notifications"]["arrayValue"].contains("values"));
  EXPECT_EQ(stored()["fields"]["archive"]["arrayValue"]["values"], Json::array({older}));

  // An update write is checked by the access rules like a patch.
  const auto [other, otherToken] = account("bia@example.com");
  // The request is well formed and names the first account's document in its body; only the token
  // belongs to someone else. A commit's path names no document, so the access check has to take it
  // from each write.
  EXPECT_EQ(call("POST", commit,
                 {{"writes", Json::array({{{"update", {{"name", name}, {"fields", {{"x", str("y")}}}}},
                                           {"updateMask", {{"fieldPaths", Json::array({"x"})}}}}})}},
                 otherToken)
                .status,
            403);
}

TEST_F(DocumentsTest, ListPagesMayBeShorterThanAskedAndEndWithoutAToken) {
  // Ids are padded to three digits, b000 to b129.
  for (int i = 0; i < 130; ++i) {
    backend_->seedDocument(QStringLiteral("banner_news"),
                           QStringLiteral("b%1").arg(i, 3, 10, QLatin1Char('0')), {{"n", str("x")}});
  }
  // Holds document names, so a document served twice counts once and a skipped one leaves the
  // final count below 130.
  std::set<std::string> seen;
  std::string token;
  int pages = 0;
  // Goes on by the token alone and never by the length of a page: 1000 are asked for, and a page
  // with fewer documents is not the last one unless its token is missing. The first round sends no
  // token, hence the check at the end.
  do {
    QString path = QStringLiteral("/banner_news?pageSize=1000");
    if (!token.empty()) path += QStringLiteral("&pageToken=") + QString::fromStdString(token);
    const auto r = call("GET", docs(path));
    ASSERT_EQ(r.status, 200);
    for (const auto& d : r.body.value("documents", Json::array())) seen.insert(d.value("name", ""));
    token = r.body.value("nextPageToken", "");
    // Stops the loop if the tokens never run out; nine pages are allowed.
    ASSERT_LT(++pages, 10);
  } while (!token.empty());
  // More than one page for 130 documents shows that the back end keeps its own limit below the
  // 1000 asked for.
  EXPECT_GT(pages, 1);
  EXPECT_EQ(seen.size(), 130u);
}

// runQuery answers with a list, so a client reads its errors from a list too. Each case checks the
// HTTP status and the status name inside the single element.
TEST_F(DocumentsTest, QueryErrorsComeAsTheOneElementOfAList) {
  const auto [uid, token] = account("ana@example.com");
  Json badOperator = {{"structuredQuery", {{"from", Json::array({{{"collectionId", "news"}}})}}}};
  badOperator["structuredQuery"]["where"]["fieldFilter"] = {
      {"field", {{"fieldPath", "t"}}}, {"op", "LESS_THAN"}, {"value", str("x")}};
  // A well-formed query on a collection the rules keep closed. It serves two cases: with a good
  // token it gives 403, with a bad one 401, so the token is judged before the rules.
  const Json closed = {
      {"structuredQuery", {{"from", Json::array({{{"collectionId", "support_requests"}}})}}}};
  struct Case {
    const char* name;
    Json body;
    QByteArray token;
    int status;
    const char* grpc;
  };
  const std::vector<Case> cases = {
      {"unserved operator", badOperator, token, 400, "INVALID_ARGUMENT"},
      {"closed collection", closed, token, 403, "PERMISSION_DENIED"},
      {"bad token", closed, "not-a-token", 401, "UNAUTHENTICATED"},
  };
  for (const auto& c : cases) {
    const auto r = call("POST", docs(QStringLiteral(":runQuery")), c.body, c.token);
    EXPECT_EQ(r.status, c.status) << c.name;
    // Must hold before body[0] is used below, so this one is an ASSERT.
    ASSERT_TRUE(r.body.is_array() && r.body.size() == 1) << c.name << ": " << r.body.dump();
    EXPECT_EQ(r.body[0]["error"].value("status", ""), c.grpc) << c.name;
  }
}

// Checks the count of each kind of value twice: directly through storedSize, and through the back
// end by filling a document to exactly 1,048,576 bytes and then to one byte more. A count that is
// off by one in either direction fails one of the two patches.
TEST_F(DocumentsTest, TheSizeBoundCountsEveryValueAsTheHostedDatabaseDoes) {
  const auto [uid, token] = account("ana@example.com");
  constexpr std::int64_t kBound = 1024 * 1024;
  // users/<uid>: each id's bytes + 1, and 16; then the fields "pad" (4) and "v" (2), and 32 for the document.
  const std::int64_t fixed = 6 + (uid.toUtf8().size() + 1) + 16 + 4 + 2 + 32;
  const auto map = [](Json fields) { return Json{{"mapValue", {{"fields", std::move(fields)}}}}; };
  const auto array = [](Json values) { return Json{{"arrayValue", {{"values", std::move(values)}}}}; };
  const Json emptyMap = {{"mapValue", Json::object()}};
  // Text counts its UTF-8 bytes plus 1, so "abc" is 4 and two letters of two bytes are 5. Bytes
  // count decoded: "AAAA" is 3, "AAA=" is 2. A reference counts only the path below the documents
  // root: news 4 + 1, n1 2 + 1, and 16, so 24. A map costs 32 plus its field names and values:
  // with a = true, 2 + 1 + 32 = 35. An array adds nothing of its own, so null and an integer make
  // 1 + 8 = 9.
  struct Case {
    const char* name;
    Json value;
    std::int64_t size;  // as the hosted database counts it
  } cases[] = {
      {"null", {{"nullValue", nullptr}}, 1},
      {"bool", {{"booleanValue", true}}, 1},
      {"integer", {{"integerValue", "123456789"}}, 8},
      {"double", {{"doubleValue", 0.5}}, 8},
      {"timestamp", {{"timestampValue", "2024-01-01T00:00:00.123Z"}}, 8},
      {"text", str("abc"), 4},
      {"text of two-byte letters", str("\xc3\xa9\xc3\xa9"), 5},
      {"bytes", {{"bytesValue", "AAAA"}}, 3},
      {"bytes with padding", {{"bytesValue", "AAA="}}, 2},
      {"reference",
       {{"referenceValue", "projects/quorvel-local/databases/(default)/documents/news/n1"}},
       5 + 3 + 16},
      {"geo point", {{"geoPointValue", {{"latitude", 1.0}, {"longitude", 2.0}}}}, 16},
      {"empty array", {{"arrayValue", Json::object()}}, 0},
      {"array", array(Json::array({Json{{"nullValue", nullptr}}, Json{{"integerValue", "1"}}})), 9},
      {"empty map", emptyMap, 32},
      {"map", map({{"a", {{"booleanValue", true}}}}), 2 + 1 + 32},
      {"map in a map", map({{"m", emptyMap}}), 2 + 32 + 32},
      {"array of empty maps", array(Json::array({emptyMap, emptyMap, emptyMap})), 3 * 32},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document_values::storedSize(c.value), c.size) << c.name;
    // A text pad that fills the document to the bound exactly, then one byte past it.
    for (const std::int64_t over : {0, 1}) {
      // The 1 taken off is the extra byte that the pad counts as a text. With a uid of 28 bytes,
      // for example, fixed is 89, and for null the pad gets 1,048,576 - 89 - 1 - 1 = 1,048,485
      // letters.
      const std::int64_t padText = kBound - fixed - c.size - 1 + over;
      const Json body = {{"fields", {{"pad", str(std::string(size_t(padText), 'p'))}, {"v", c.value}}}};
      // Each patch writes both fields anew, so no case adds to the size of the one before.
      const auto r = call("PATCH", doc(QStringLiteral("users"), uid), body, token);
      EXPECT_EQ(r.status, over ? 400 : 200)
          << c.name << (over ? " past the bound" : " at the bound") << ": " << r.body.dump().substr(0, 200);
    }
  }
  // An array of arrays is no value; a map in between makes it one.
  const Json nested = array(Json::array({Json{{"arrayValue", Json::object()}}}));
  EXPECT_EQ(call("PATCH", doc(QStringLiteral("users"), uid), {{"fields", {{"v", nested}}}}, token).status,
            400);
  // The same inner array is accepted once a map stands between it and the outer one.
  EXPECT_EQ(
      call("PATCH", doc(QStringLiteral("users"), uid),
           {{"fields", {{"v", array(Json::array({map({{"a", Json{{"arrayValue", Json::object()}}}})}))}}}},
           token)
          .status,
      200);
  // A megabyte of empty maps is two of the bound, and is refused before the stored document is even read.
  const auto documentsRead = [&] {
    return call("GET", QStringLiteral("/local/stats")).body.value("documentsRead", -1);
  };
  // Taken right before the patch. The setup above has stored a document, so there is something
  // that could be read.
  const qint64 read = documentsRead();
  Json emptyMaps = Json::array();
  // Each empty map counts 32, so 60,000 make 1,920,000 against a bound of 1,048,576, while in the
  // JSON body one takes only 16 characters with its comma, 960,000 in all.
  for (int i = 0; i < 60'000; ++i) emptyMaps.push_back(emptyMap);
  // A patch with a mask has to be merged with the stored document, which would need a read. The
  // unchanged counter below shows that the value was refused by its own size first.
  const auto flood = call("PATCH", doc(QStringLiteral("users"), uid) + "?updateMask.fieldPaths=v",
                          {{"fields", {{"v", array(std::move(emptyMaps))}}}}, token);
  EXPECT_EQ(flood.status, 400);
  EXPECT_EQ(documentsRead(), read);
}

// Values that count a byte or so toward the hosted bound take about twenty to keep: patches that each add a
// field of them, to another account's instrument record as well, stop before the stored form passes its own
// bound, and no request makes the store read or write more than that bound.
TEST_F(DocumentsTest, WhatIsStoredIsBoundedWhateverTheValuesCount) {
  // Two accounts, because the record of a device can be extended by an account other than the one
  // that created it; the bound has to hold for what they write together.
  const auto [uid, token] = account("ana@example.com");
  const auto [eve, eveToken] = account("eve@example.com");
  // The count and the kept form drift apart for small values: 90,000 nulls count 90,000 bytes, but
  // as JSON text each takes 19 characters with its comma, 1,710,000 in all. Empty maps and the
  // long text run into the counted size instead: a second field of 20,000 maps would make
  // 1,280,000, and a fourth text of 300,001 would make about 1,200,000, both past 1,048,576.
  struct Case {
    const char* name;
    Json value;
    size_t perPatch;  // values in one patch's field: a body well inside the body bound
  } cases[] = {
      {"null", {{"nullValue", nullptr}}, 90'000},
      {"boolean", {{"booleanValue", false}}, 80'000},
      {"empty-text", str(""), 90'000},
      {"empty-map", {{"mapValue", Json::object()}}, 20'000},
      {"number", {{"integerValue", "7"}}, 80'000},
      {"long-text", str(std::string(300'000, 't')), 1},
  };
  const auto stats = [&] { return call("GET", QStringLiteral("/local/stats")).body; };
  for (const auto& c : cases) {
    const QString id = QStringLiteral("KV-") + QLatin1String(c.name);
    Json values = Json::array();
    for (size_t i = 0; i < c.perPatch; ++i) values.push_back(c.value);
    const Json field = {{"arrayValue", {{"values", values}}}};
    // Stays -1 while no patch has been refused; the loop ends at the first refusal or after 40
    // patches.
    int refusedAt = -1;
    for (int i = 0; i < 40 && refusedAt < 0; ++i) {
      // A new field name each time, and a mask that names just that field, so earlier fields stay
      // and the record grows with every patch.
      const std::string name = "f" + std::to_string(i);
      const Json before = stats();
      // Ana writes the record first; then Eve, another account, adds to it.
      const auto r = call("PATCH",
                          doc(QStringLiteral("devices"), id) + QStringLiteral("?updateMask.fieldPaths=") +
                              QString::fromStdString(name),
                          {{"fields", {{name, field}}}}, i == 0 ? token : eveToken);
      const Json after = stats();
      // Checked for each patch, including the refused one: finding out that a record would grow
      // too large must not cost more than the bound either. The 0LL default makes the counters
      // 64-bit.
      EXPECT_LE(after.value("bytesRead", 0LL) - before.value("bytesRead", 0LL),
                document_values::kMaxStoredBytes)
          << c.name << " patch " << i;
      EXPECT_LE(after.value("bytesWritten", 0LL) - before.value("bytesWritten", 0LL),
                document_values::kMaxStoredBytes)
          << c.name << " patch " << i;
      if (r.status != 200) {
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body.dump().substr(0, 300);
        refusedAt = i;
      }
    }
    // Asks for two things at once: the first patch was accepted, and some later one was refused. A
    // loop that ended without a refusal leaves -1 and fails here.
    EXPECT_GT(refusedAt, 0) << c.name;
    // The local route gives the stored record without a token, so the two sizes can be measured on
    // what was really kept.
    const auto stored = call("GET", QStringLiteral("/local/documents/devices/") + id);
    ASSERT_EQ(stored.status, 200) << c.name;
    // Two measures of the same record: the form it is kept in, and the size as the hosted database
    // counts it. Both bounds must hold, whichever of them stopped the patches.
    EXPECT_LE(document_values::storedFormSize(stored.body["fields"]), document_values::kMaxStoredBytes)
        << c.name;
    EXPECT_LE(document_values::documentSize(stored.body.value("name", ""), stored.body["fields"]),
              document_values::kMaxDocumentBytes)
        << c.name;
    // Reading it back parses no more than that either.
    const Json before = stats();
    EXPECT_EQ(call("GET", doc(QStringLiteral("devices"), id), Json(), eveToken).status, 200) << c.name;
    EXPECT_LE(stats().value("bytesRead", 0LL) - before.value("bytesRead", 0LL),
              document_values::kMaxStoredBytes);
  }
}

// Many small writes of one large document in one commit do not each read and rewrite all of it.
TEST_F(DocumentsTest, OneCommitReadsAndWritesABoundedAmount) {
  const auto [uid, token] = account("ana@example.com");
  // Two fields of 90,000 nulls make a record that is small by the hosted count, about 180,000
  // bytes, but large to read and write: over 3 million characters as JSON text.
  Json values = Json::array();
  for (int i = 0; i < 90'000; ++i) values.push_back({{"nullValue", nullptr}});
  for (const char* field : {"a", "b"}) {
    // The mask keeps field "a" when "b" is added, so the record ends up with both.
    ASSERT_EQ(call("PATCH",
                   doc(QStringLiteral("devices"), QStringLiteral("KV1")) + "?updateMask.fieldPaths=" + field,
                   {{"fields", {{field, {{"arrayValue", {{"values", values}}}}}}}}, token)
                  .status,
              200);
  }
  const std::string name = "projects/quorvel-local/databases/(default)/documents/devices/KV1";
  // All the writes go to the one large record and change a single small field, so nearly all the
  // cost is in handling the rest of the record.
  const auto commit = [&](size_t writes) {
    Json list = Json::array();
    for (size_t i = 0; i < writes; ++i) {
      list.push_back(
          {{"update", {{"name", name}, {"fields", {{"n", {{"integerValue", std::to_string(i)}}}}}}},
           {"updateMask", {{"fieldPaths", Json::array({"n"})}}}});
    }
    return call("POST",
                QStringLiteral("/v1beta1/projects/quorvel-local/databases/(default)/documents:commit"),
                {{"writes", list}}, token);
  };
  // Bytes read and written are added up, so work cannot be hidden by moving it from one counter to
  // the other.
  const auto work = [&] {
    const Json s = call("GET", QStringLiteral("/local/stats")).body;
    return s.value("bytesRead", 0LL) + s.value("bytesWritten", 0LL);
  };
  // Several plain updates of one document in a commit are allowed; this shows that the refusal
  // below is not about the shape of the request.
  EXPECT_EQ(commit(2).status, 200);
  // Read after the small commit, so only the large one is measured.
  const qint64 before = work();
  // 400 writes are within the limit of 500, so it is not their number that refuses the request.
  // The status 400 in the next line is the HTTP one and has nothing to do with the count.
  const auto many = commit(400);
  EXPECT_EQ(many.status, 400) << many.body.dump().substr(0, 300);
  // A read and a rewrite of the whole record for each of the 400 writes would go far beyond six
  // times the bound.
  EXPECT_LE(work() - before, 6 * document_values::kMaxStoredBytes);
  EXPECT_EQ(commit(501).status, 400);  // as the hosted service: at most 500 writes
}

// Equality decides two things, whether an append finds the element present and whether a removal
// takes it out. Each case is checked through the equal function and through both transforms, so
// the three cannot disagree.
TEST_F(DocumentsTest, ArrayTransformsFindEqualValuesAsTheDatabaseComparesThem) {
  const auto [uid, token] = account("ana@example.com");
  const auto integer = [](long long i) { return Json{{"integerValue", std::to_string(i)}}; };
  // Takes Json because a double is either a number or one of the texts such as "NaN".
  const auto dbl = [](Json d) { return Json{{"doubleValue", std::move(d)}}; };
  const auto ts = [](const char* t) { return Json{{"timestampValue", t}}; };
  const auto map = [](Json fields) { return Json{{"mapValue", {{"fields", std::move(fields)}}}}; };
  // The case of 2^53 + 1 guards against comparing through double: 9007199254740993 has no exact
  // double and would be rounded to 9007199254740992, which makes the two look equal. The text and
  // the bytes share a spelling but differ in type, so they are not equal.
  struct Case {
    const char* name;
    Json stored;
    Json other;
    bool equal;
  } cases[] = {
      {"1 and 1.0", integer(1), dbl(1.0), true},
      {"0 and -0.0", integer(0), dbl(-0.0), true},
      {"NaN and NaN", dbl("NaN"), dbl("NaN"), true},
      {"2^53 + 1 and the double 2^53", integer(9007199254740993LL), dbl(9007199254740992.0), false},
      {"1 and 1.5", integer(1), dbl(1.5), false},
      {"one instant in two spellings", ts("2024-01-01T00:00:00Z"), ts("2024-01-01T01:00:00.000+01:00"), true},
      {"maps in another key order", map({{"a", integer(1)}, {"b", str("x")}}),
       map({{"b", str("x")}, {"a", dbl(1.0)}}), true},
      {"maps that differ in one value", map({{"a", integer(1)}}), map({{"a", integer(2)}}), false},
      {"text and bytes of one spelling", str("AAAA"), Json{{"bytesValue", "AAAA"}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document_values::equal(c.stored, c.other), c.equal) << c.name;
    // Sets the list back to one element, so no case sees what the last one left.
    ASSERT_EQ(call("PATCH", doc(QStringLiteral("user_notifications"), uid),
                   {{"fields", {{"list", {{"arrayValue", {{"values", Json::array({c.stored})}}}}}}}}, token)
                  .status,
              200);
    ASSERT_EQ(transform(token, QStringLiteral("user_notifications"), uid, "list", true, c.other).status, 200);
    auto r = call("GET", doc(QStringLiteral("user_notifications"), uid), {}, token);
    // With 1 stored, appending 1.0 leaves one element; appending 1.5 leaves two.
    EXPECT_EQ(r.body["fields"]["list"]["arrayValue"]["values"].size(), c.equal ? 1u : 2u) << c.name;
    ASSERT_EQ(transform(token, QStringLiteral("user_notifications"), uid, "list", false, c.other).status,
              200);
    r = call("GET", doc(QStringLiteral("user_notifications"), uid), {}, token);
    // Removing 1.0 then empties the list that holds 1, while removing 1.5 leaves just the 1. The
    // default covers the "values" key that an empty array lacks.
    EXPECT_EQ(r.body["fields"]["list"]["arrayValue"].value("values", Json::array()),
              c.equal ? Json::array() : Json::array({c.stored}))
        << c.name;
  }
}

// Sizes at which comparing every new element with every stored one would take 30,000 x 70,000 =
// 2,100,000,000 steps. The test looks at the result: which elements are left, and in what order.
TEST_F(DocumentsTest, LargeArrayTransformsKeepOrderAndDropEveryEqualValue) {
  const auto [uid, token] = account("ana@example.com");
  const std::string name =
      "projects/quorvel-local/databases/(default)/documents/user_notifications/" + uid.toStdString();
  // The commit goes through the /v1 path here, where other tests use /v1beta1.
  const QString commit = docs(QStringLiteral(":commit"));
  const auto integer = [](long long i) { return Json{{"integerValue", std::to_string(i)}}; };
  // Puts a whole list of elements into one transform, where the fixture's transform sends one.
  const auto write = [&](const char* kind, Json values) {
    const Json transforms = Json::array({{{"fieldPath", "list"}, {kind, {{"values", std::move(values)}}}}});
    return call(
        "POST", commit,
        {{"writes", Json::array({{{"transform", {{"document", name}, {"fieldTransforms", transforms}}}}})}},
        token);
  };
  const auto stored = [&] {
    return call("GET", doc(QStringLiteral("user_notifications"), uid), {}, token)
        .body["fields"]["list"]["arrayValue"]
        .value("values", Json::array());
  };
  // 0 .. 29,999 stored; then 70,000 appended, of which 15,000 (as doubles) are there already.
  Json first = Json::array();
  for (long long i = 0; i < 30'000; ++i) first.push_back(integer(i));
  ASSERT_EQ(write("appendMissingElements", first).status, 200);
  Json more = Json::array();
  // Doubles equal to the stored integers 15,000 to 29,999, so none of them may be added. The
  // 55,000 integers after them are new, which gives 30,000 + 55,000 = 85,000.
  for (long long i = 15'000; i < 30'000; ++i) more.push_back(Json{{"doubleValue", double(i)}});
  for (long long i = 30'000; i < 85'000; ++i) more.push_back(integer(i));
  const auto appended = write("appendMissingElements", more);
  ASSERT_EQ(appended.status, 200) << appended.body.dump().substr(0, 300);
  Json list = stored();
  ASSERT_EQ(list.size(), 85'000u);
  // Samples every 997th place. Element i must be the integer i, which shows that the order held
  // and that a stored integer was not replaced by the double equal to it.
  for (long long i = 0; i < 85'000; i += 997) EXPECT_EQ(list[size_t(i)], integer(i)) << i;
  // Every even value goes, named once as an integer or as a double.
  Json even = Json::array();
  // Multiples of 4 are sent as doubles and the other even numbers as integers, so 0 and 4 go as
  // doubles, 2 and 6 as integers. The stored values are all integers.
  for (long long i = 0; i < 85'000; i += 2)
    even.push_back(i % 4 ? integer(i) : Json{{"doubleValue", double(i)}});
  ASSERT_EQ(write("removeAllFromArray", even).status, 200);
  list = stored();
  // Half of 85,000 is left, the odd numbers in their old order, so place k holds 2k + 1: place 991
  // holds 1983.
  ASSERT_EQ(list.size(), 42'500u);
  for (size_t k = 0; k < list.size(); k += 991)
    EXPECT_EQ(list[k], integer(2 * static_cast<long long>(k) + 1)) << k;
  // More transforms of one document in a request than the hosted service takes are refused before the work.
  Json transforms = Json::array();
  // Each transform has a field of its own, f0 to f500, so the rule against two transforms of one
  // field does not apply and the count of 501 is what refuses the request.
  for (int i = 0; i < 501; ++i) {
    transforms.push_back({{"fieldPath", "f" + std::to_string(i)},
                          {"appendMissingElements", {{"values", Json::array({integer(i)})}}}});
  }
  EXPECT_EQ(call("POST", commit,
                 {{"writes",
                   Json::array({{{"transform", {{"document", name}, {"fieldTransforms", transforms}}}}})}},
                 token)
                .status,
            400);
}

TEST(DocumentValuesTest, TimestampsCompareAsTimesAndDoublesMaySpellTheirSpecialValues) {
  using namespace document_values;
  const auto ts = [](const char* t) { return Json{{"timestampValue", t}}; };
  struct Case {
    const char* earlier;
    const char* later;
  };
  // Pairs in which the first time is the earlier one. They cover fractions of a second, offsets
  // from UTC, nine fraction digits just before a new year, and a time before 1970, whose count of
  // seconds is negative.
  const std::vector<Case> ordered = {
      {"2024-01-01T00:00:00Z", "2024-01-01T00:00:00.5Z"},     // text order would put "Z" after "."
      {"2024-01-01T10:00:00+02:00", "2024-01-01T09:00:00Z"},  // 08:00 UTC
      {"2023-12-31T23:59:59.999999999Z", "2024-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59Z", "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : ordered) {
    // Both directions are checked, so a comparison that gave the same sign for either order would
    // fail.
    EXPECT_LT(compare(ts(c.earlier), ts(c.later)), 0) << c.earlier << " < " << c.later;
    EXPECT_GT(compare(ts(c.later), ts(c.earlier)), 0) << c.later << " > " << c.earlier;
  }
  EXPECT_TRUE(equal(ts("2024-01-01T00:00:00Z"), ts("2024-01-01T01:00:00.000+01:00")));
  // In turn: no time of day, a month 13, no zone, and no timestamp at all. Without a zone the text
  // would not name one instant.
  for (const char* bad : {"2024-01-01", "2024-13-01T00:00:00Z", "2024-01-01T00:00:00", "yesterday"}) {
    EXPECT_FALSE(isValid(ts(bad))) << bad;
  }

  // JSON numbers cannot express these three, so the value holds them as text.
  const Json nan = {{"doubleValue", "NaN"}};
  const Json inf = {{"doubleValue", "Infinity"}};
  const Json minusInf = {{"doubleValue", "-Infinity"}};
  for (const auto& v : {nan, inf, minusInf}) EXPECT_TRUE(isValid(v)) << v.dump();
  // An ordinary number must come as a JSON number; as text it is not valid.
  EXPECT_FALSE(isValid({{"doubleValue", "1.5"}}));
  EXPECT_LT(compare(nan, minusInf), 0);  // NaN sorts before every other number
  // The infinities take their place among integers and doubles alike: below -9, and above 1e308,
  // which is close to the largest double.
  EXPECT_LT(compare(minusInf, {{"integerValue", "-9"}}), 0);
  EXPECT_GT(compare(inf, {{"doubleValue", 1e308}}), 0);
}

}  // namespace
}  // namespace quorvel::local_cloud::test
