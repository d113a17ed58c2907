#include "local_cloud_fixture.h"

#include "cloud/cloud_items.h"
#include "cloud/document_value_codec.h"
#include "zorp_exception/zorp_exception.h"

#include <QTest>

#include <limits>

namespace quorvel::cloud::test {
namespace {

template <typename T>
ResponseStatusModel statusOf(QCoro::Task<T>&& task) {
  try {
    await(std::move(task));
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
  return {};
}

using DocumentClientTest = LocalCloudTest;

TEST(DocumentValueCodecTest, KeepsIntegersRealsTextsAndContainersApart) {
  const Json map = {{"int", 143},
                    {"text", "143"},
                    {"real", 1.5},
                    {"whole", 2.0},
                    {"flag", true},
                    {"none", nullptr},
                    {"list", Json::array({1, "a", Json::object()})},
                    {"nested", {{"k", Json::array()}}}};
  const Json typed = DocumentValueCodec::encodeFields(map);
  EXPECT_EQ(typed["int"], Json({{"integerValue", "143"}}));
  EXPECT_EQ(typed["whole"], Json({{"doubleValue", 2.0}}));
  const Json back = DocumentValueCodec::decodeFields(typed);
  EXPECT_EQ(back, map);
  EXPECT_TRUE(back["int"].is_number_integer());
  EXPECT_TRUE(back["whole"].is_number_float());
  EXPECT_TRUE(back["text"].is_string());
  // Empty containers may come without their "values"/"fields".
  EXPECT_EQ(DocumentValueCodec::decodeValue({{"arrayValue", Json::object()}}), Json::array());
  EXPECT_EQ(DocumentValueCodec::decodeValue({{"mapValue", Json::object()}}), Json::object());
  EXPECT_THROW(DocumentValueCodec::decodeValue({{"integerValue", "1.5"}}), zorp::TypeError);
  EXPECT_THROW(DocumentValueCodec::decodeValue({{"unknownValue", 1}}), zorp::TypeError);
}

TEST(DocumentValueCodecTest, EveryValueKindReadIsWrittenBackAsItWas) {
  const Json geo = {{"geoPointValue", {{"latitude", -23.5}, {"longitude", 46.25}}}};
  const std::vector<Json> wire = {
      {{"timestampValue", "2024-05-01T12:00:00.123456Z"}},
      {{"referenceValue", "projects/p/databases/(default)/documents/users/u1"}},
      {{"bytesValue", "AAEC/w=="}},
      geo,
      {{"doubleValue", "NaN"}},
      {{"doubleValue", "Infinity"}},
      {{"doubleValue", "-Infinity"}},
      {{"integerValue", "-9223372036854775808"}},
      {{"stringValue", "2024-05-01T12:00:00Z"}},  // a text that looks like a time stays a text
      {{"mapValue", {{"fields", {{"at", {{"timestampValue", "2024-05-01T12:00:00Z"}}}, {"where", geo}}}}}},
      {{"arrayValue", {{"values", Json::array({{{"bytesValue", "AA=="}}, {{"nullValue", nullptr}}})}}}},
  };
  for (const auto& typed : wire) {
    EXPECT_EQ(DocumentValueCodec::encodeValue(DocumentValueCodec::decodeValue(typed)), typed) << typed.dump();
  }
  // Values made in the program: NaN and the infinities never travel as null.
  EXPECT_EQ(DocumentValueCodec::encodeValue(std::numeric_limits<double>::quiet_NaN()),
            Json({{"doubleValue", "NaN"}}));
  EXPECT_EQ(DocumentValueCodec::encodeValue(-std::numeric_limits<double>::infinity()),
            Json({{"doubleValue", "-Infinity"}}));
  EXPECT_EQ(DocumentValueCodec::encodeValue(
                Json::object({{DocumentValueCodec::kTimestamp, "2024-05-01T12:00:00Z"}})),
            Json({{"timestampValue", "2024-05-01T12:00:00Z"}}));

  for (const Json& bad : {Json::object({{DocumentValueCodec::kTimestamp, 5}}),
                          Json::object({{DocumentValueCodec::kGeoPoint, {{"latitude", "north"}}}}),
                          Json(std::numeric_limits<std::uint64_t>::max())}) {
    EXPECT_THROW(DocumentValueCodec::encodeValue(bad), zorp::TypeError) << bad.dump();
  }
  // A stored map cannot pass for a tagged value: such field names are the database's own.
  EXPECT_THROW(DocumentValueCodec::decodeValue(
                   {{"mapValue", {{"fields", {{DocumentValueCodec::kBytes, {{"stringValue", "AA=="}}}}}}}}),
               zorp::TypeError);
}

TEST_F(DocumentClientTest, MissingDocumentFailsWithNotFound) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const auto status =
      statusOf(main_.documents->get(QStringLiteral("users"), main_.identity->currentUser()->uid));
  EXPECT_TRUE(status.isFailed());
  EXPECT_TRUE(status.hasCode(ZorpExceptionCodesEnum::grpcNotFound)) << status.codeText().toStdString();
}

TEST_F(DocumentClientTest, MergeUpdateReplacesOnlyTheNamedTopLevelFields) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  await(main_.documents->update(
      QStringLiteral("users"), uid,
      {{"name", "Ana"}, {"company", {{"name", "A"}, {"cnpj", "1"}}}, {"permissions", 3}}));
  await(main_.documents->update(QStringLiteral("users"), uid, {{"company", {{"name", "B"}}}}));
  const Json doc = await(main_.documents->get(QStringLiteral("users"), uid));
  EXPECT_EQ(doc, Json({{"name", "Ana"}, {"company", {{"name", "B"}}}, {"permissions", 3}}));
}

TEST_F(DocumentClientTest, AnEmptyUpdateIsRefusedAndTheDocumentKept) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  await(main_.documents->update(QStringLiteral("users"), uid, {{"name", "Ana"}}));
  EXPECT_THROW(await(main_.documents->update(QStringLiteral("users"), uid, Json::object())),
               zorp::ArgumentError);
  EXPECT_EQ(await(main_.documents->get(QStringLiteral("users"), uid)), Json({{"name", "Ana"}}));
}

TEST_F(DocumentClientTest, AForgedWriteToAnotherUsersDocumentIsRefused) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString ana = main_.identity->currentUser()->uid;
  auto bob = makeClients();
  signUp(bob, QStringLiteral("bob@example.com"));
  const auto status = statusOf(bob.documents->update(QStringLiteral("users"), ana, {{"name", "Mallory"}}));
  EXPECT_TRUE(status.hasCode(ZorpExceptionCodesEnum::grpcPermissionDenied))
      << status.codeText().toStdString();
  EXPECT_THROW(await(main_.documents->get(QStringLiteral("users"), ana)), zorp::GrpcError);  // never created
}

TEST_F(DocumentClientTest, IdsFromOutsideAreCheckedBeforeTheyBecomePaths) {
  for (const char* id : {"", "N/A", "a/b", "..", "__x__"}) {
    EXPECT_THROW(await(main_.documents->get(QStringLiteral("devices"), QLatin1String(id))),
                 zorp::ArgumentError)
        << id;
  }
}

TEST_F(DocumentClientTest, ListKeepsGoodItemsWhenOneCannotBeRead) {
  seed(QStringLiteral("banner_news"), QStringLiteral("a"), {{"title", "one"}});
  seed(QStringLiteral("banner_news"), QStringLiteral("b"), {{"title", 7}});  // wrong type for the reader
  seed(QStringLiteral("banner_news"), QStringLiteral("c"), {{"title", "three"}});
  const auto docs = await(main_.documents->list(QStringLiteral("banner_news")));
  ASSERT_EQ(docs.size(), 3u);
  const auto titles = readItems<std::string>(docs, [](const CloudDocument& d) {
    return d.data.at("title").get<std::string>();  // throws for the number
  });
  EXPECT_EQ(titles, (std::vector<std::string>{"one", "three"}));
}

TEST_F(DocumentClientTest, ListFollowsThePagesToTheEnd) {
  // More documents than the back end puts on one page.
  for (int i = 0; i < 130; ++i) {
    seed(QStringLiteral("banner_news"), QStringLiteral("b%1").arg(i, 3, 10, QLatin1Char('0')), {{"n", i}});
  }
  const auto docs = await(main_.documents->list(QStringLiteral("banner_news")));
  ASSERT_EQ(docs.size(), 130u);
  for (int i = 0; i < 130; ++i) EXPECT_EQ(docs[size_t(i)].data["n"], i);  // in order, none twice
}

TEST_F(DocumentClientTest, QueriesFilterAndOrder) {
  seed(QStringLiteral("news"), QStringLiteral("n1"), {{"createdAt", 300}});
  seed(QStringLiteral("news"), QStringLiteral("n2"), {{"createdAt", 100}});
  seed(QStringLiteral("news"), QStringLiteral("n3"), {{"title", "undated"}});
  const auto ordered =
      await(main_.documents->queryOrdered(QStringLiteral("news"), QStringLiteral("createdAt"), true));
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].id, QStringLiteral("n2"));
  signUp(main_, QStringLiteral("ana@example.com"));
  await(main_.documents->update(QStringLiteral("devices"), QStringLiteral("KV1"), {{"model", "K3"}}));
  await(main_.documents->update(QStringLiteral("devices"), QStringLiteral("KV2"), {{"model", "K2"}}));
  auto found =
      await(main_.documents->queryEqual(QStringLiteral("devices"), QStringLiteral("model"), "K3", 1));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, QStringLiteral("KV1"));
  found = await(main_.documents->queryEqual(QStringLiteral("devices"), QStringLiteral("model"), "k3", 1));
  EXPECT_TRUE(found.empty());
}

TEST_F(DocumentClientTest, CommitAppliesArrayTransforms) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  const Json element = {{"mapValue", {{"fields", {{"id", {{"stringValue", "n1"}}}}}}}};
  const auto body = [&](const char* kind) {
    return Json{
        {"writes",
         Json::array(
             {{{"transform",
                {{"document",
                  main_.documents->documentName(QStringLiteral("user_notifications"), uid).toStdString()},
                 {"fieldTransforms", Json::array({{{"fieldPath", "notifications"},
                                                   {kind, {{"values", Json::array({element})}}}}})}}}}})}};
  };
  await(main_.documents->commit(body("appendMissingElements")));
  await(main_.documents->commit(body("appendMissingElements")));
  EXPECT_EQ(await(main_.documents->get(QStringLiteral("user_notifications"), uid))["notifications"],
            Json::array({{{"id", "n1"}}}));
  await(main_.documents->commit(body("removeAllFromArray")));
  EXPECT_EQ(await(main_.documents->get(QStringLiteral("user_notifications"), uid))["notifications"],
            Json::array());
}

TEST_F(DocumentClientTest, FunctionReplyOutsideTwoHundredsIsAFailure) {
  signUp(main_, QStringLiteral("ana@example.com"));
  injectFault(QStringLiteral("/deleteAccount"), 403);
  const Json body = {{"data", {{"reason", "Other"}, {"suggestion", ""}}}};
  EXPECT_TRUE(statusOf(main_.documents->callFunction(QStringLiteral("deleteAccount"), body)).isFailed());
  EXPECT_TRUE(statusOf(main_.documents->callFunction(QStringLiteral("deleteAccount"), body)).isSuccess());
}

TEST_F(DocumentClientTest, ListenerPublishesOncePerChange) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  await(main_.documents->update(QStringLiteral("user_notifications"), uid, {{"n", 1}}));
  auto listener = main_.documents->listen(QStringLiteral("user_notifications"), uid);
  std::vector<Json> events;
  QObject::connect(listener.get(), &DocumentListener::changed,
                   [&](const Json& data) { events.push_back(data); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 5000));
  QTest::qWait(200);  // several polls of an unchanged document
  EXPECT_EQ(events.size(), 1u);
  await(main_.documents->update(QStringLiteral("user_notifications"), uid, {{"n", 2}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 5000));
  EXPECT_EQ(events.back()["n"], 2);
}

}  // namespace
}  // namespace quorvel::cloud::test
