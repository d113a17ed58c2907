/*
 * Exercises the cloud document client against a back end, and its value codec and reply parser on
 * their own. Plain Json goes into update and comes back from get, while commit takes a body
 * already in the typed wire form, such as {"integerValue": "143"}, built by hand or with the
 * codec. The client tests share the fixture's main_ client set; those that need a uid call signUp
 * first, because currentUser() is dereferenced without a check. Coroutine results are awaited in
 * place, so a failure arrives as an exception, which a test either expects directly or turns into
 * a status with statusOf to look at its code.
 */
#include "local_cloud_fixture.h"

#include "cloud/cloud_items.h"
#include "cloud/document_value_codec.h"
#include "zorp_exception/zorp_exception.h"

#include <QElapsedTimer>
#include <QTest>

#include <limits>

namespace quorvel::cloud::test {
namespace {

// Consumes the task and folds both outcomes into one status: an exception goes through
// ZorpException::handle, and normal completion gives a default-constructed status, which the tests
// read as success. The awaited result is dropped, so use await directly where the value matters.
template <typename T>
ResponseStatusModel statusOf(QCoro::Task<T>&& task) {
  try {
    await(std::move(task));
  } catch (...) {
    // current_exception() must be called inside the handler, as only there does it refer to the
    // exception being handled.
    return ZorpException::handle(std::current_exception());
  }
  return {};
}

using DocumentClientTest = LocalCloudTest;

// Round trip of plain values through the typed form. Integers travel as decimal text and reals as
// JSON numbers, so 2.0 has to come back as a real and "143" as a text, not as the integer beside
// it.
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
  // The equality above is not enough: Json compares an integer and a real by value, so 2 would
  // equal 2.0. These checks pin the stored type.
  EXPECT_TRUE(back["int"].is_number_integer());
  EXPECT_TRUE(back["whole"].is_number_float());
  EXPECT_TRUE(back["text"].is_string());
  // Empty containers may come without their "values"/"fields".
  EXPECT_EQ(DocumentValueCodec::decodeValue({{"arrayValue", Json::object()}}), Json::array());
  EXPECT_EQ(DocumentValueCodec::decodeValue({{"mapValue", Json::object()}}), Json::object());
  // An integer's text must be a whole number, and a value kind the codec doesn't know is an error,
  // not a null.
  EXPECT_THROW(DocumentValueCodec::decodeValue({{"integerValue", "1.5"}}), zorp::TypeError);
  EXPECT_THROW(DocumentValueCodec::decodeValue({{"unknownValue", 1}}), zorp::TypeError);
}

TEST(DocumentValueCodecTest, EveryValueKindReadIsWrittenBackAsItWas) {
  // Used twice below, alone and inside a map, so that the nested path is covered with the same
  // value.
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
    // The comparison is made on the wire form, not on decoded values, because a decoded NaN would
    // not equal itself. The dump names the failing entry.
    EXPECT_EQ(DocumentValueCodec::encodeValue(DocumentValueCodec::decodeValue(typed)), typed) << typed.dump();
  }
  // Values made in the program: NaN and the infinities never travel as null.
  EXPECT_EQ(DocumentValueCodec::encodeValue(std::numeric_limits<double>::quiet_NaN()),
            Json({{"doubleValue", "NaN"}}));
  EXPECT_EQ(DocumentValueCodec::encodeValue(-std::numeric_limits<double>::infinity()),
            Json({{"doubleValue", "-Infinity"}}));
  // An object keyed by one of the codec's tag constants stands for a typed value and is encoded as
  // that type, not as a map.
  EXPECT_EQ(DocumentValueCodec::encodeValue(
                Json::object({{DocumentValueCodec::kTimestamp, "2024-05-01T12:00:00Z"}})),
            Json({{"timestampValue", "2024-05-01T12:00:00Z"}}));

  // Three values with no valid wire form: a tagged timestamp holding a number, a tagged geo point
  // with a text latitude and no longitude, and 18446744073709551615, which is above the signed
  // 64-bit maximum of 9223372036854775807.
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

// signUp creates the account but no document under users, so a read straight after it must report
// not-found.
TEST_F(DocumentClientTest, MissingDocumentFailsWithNotFound) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const auto status =
      statusOf(main_.documents->get(QStringLiteral("users"), main_.identity->currentUser()->uid));
  EXPECT_TRUE(status.isFailed());
  EXPECT_TRUE(status.hasCode(ZorpExceptionCodesEnum::grpcNotFound)) << status.codeText().toStdString();
}

// The merge works per top-level field: company is replaced whole, so its cnpj is gone after the
// second update, while name and permissions, which that update doesn't name, stay.
TEST_F(DocumentClientTest, MergeUpdateReplacesOnlyTheNamedTopLevelFields) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  await(main_.documents->update(
      QStringLiteral("users"), uid,
      {{"name", "Ana"}, {"company", {{"name", "A"}, {"cnpj", "1"}}}, {"permissions", 3}}));
  await(main_.documents->update(QStringLiteral("users"), uid, {{"company", {{"name", "B"}}}}));
  const Json doc = await(main_.documents->get(QStringLiteral("users"), uid));
  // Json objects here keep insertion order and compare by it; unordered() takes the order out,
  // since only the content matters.
  EXPECT_EQ(unordered(doc),
            unordered(Json({{"name", "Ana"}, {"company", {{"name", "B"}}}, {"permissions", 3}})));
}

TEST_F(DocumentClientTest, AnEmptyUpdateIsRefusedAndTheDocumentKept) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  await(main_.documents->update(QStringLiteral("users"), uid, {{"name", "Ana"}}));
  EXPECT_THROW(await(main_.documents->update(QStringLiteral("users"), uid, Json::object())),
               zorp::ArgumentError);
  // The read back shows that the refusal left the stored fields alone.
  EXPECT_EQ(await(main_.documents->get(QStringLiteral("users"), uid)), Json({{"name", "Ana"}}));
}

// Two client sets are signed in at once, and bob writes under ana's uid. Ana herself never writes,
// so a document found at the end could only have come from bob.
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

// Each id is empty, contains a slash that would split the path, is a parent segment, or is wrapped
// in double underscores. ArgumentError, not GrpcError, is what shows that the id itself was
// rejected.
TEST_F(DocumentClientTest, IdsFromOutsideAreCheckedBeforeTheyBecomePaths) {
  for (const char* id : {"", "N/A", "a/b", "..", "__x__"}) {
    EXPECT_THROW(await(main_.documents->get(QStringLiteral("devices"), QLatin1String(id))),
                 zorp::ArgumentError)
        << id;
  }
}

// The list call returns all three documents as stored. It is readItems that drops the one whose
// reader throws, and it keeps the others in order.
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
    // Zero padding makes id order match number order: b002 sorts before b010, whereas b10 would
    // sort before b2. The order check below relies on it.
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
  // With true as the last argument the order is ascending, so n2 (100) comes before n1 (300). A
  // document without the ordering field, n3, is left out, hence two results from three documents.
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
  // Equality is case-sensitive: "k3" does not find the "K3" stored above, and no match is an empty
  // result, not an error.
  found = await(main_.documents->queryEqual(QStringLiteral("devices"), QStringLiteral("model"), "k3", 1));
  EXPECT_TRUE(found.empty());
}

TEST_F(DocumentClientTest, CommitAppliesArrayTransforms) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  // Written in the typed form, because commit takes wire values; the reads below get it back as
  // plain {"id": "n1"}.
  const Json element = {{"mapValue", {{"fields", {{"id", {{"stringValue", "n1"}}}}}}}};
  // Builds a commit body with a single transform on the notifications field. The kind becomes the
  // key that holds the values, so the same element can be appended or removed.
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
  // The repeat is deliberate: an element equal to one already present is not added again, so the
  // array still holds one.
  await(main_.documents->commit(body("appendMissingElements")));
  EXPECT_EQ(await(main_.documents->get(QStringLiteral("user_notifications"), uid))["notifications"],
            Json::array({{{"id", "n1"}}}));
  // Removing the last element leaves the field in place as an empty array.
  await(main_.documents->commit(body("removeAllFromArray")));
  EXPECT_EQ(await(main_.documents->get(QStringLiteral("user_notifications"), uid))["notifications"],
            Json::array());
}

TEST_F(DocumentClientTest, FunctionReplyOutsideTwoHundredsIsAFailure) {
  signUp(main_, QStringLiteral("ana@example.com"));
  injectFault(QStringLiteral("/deleteAccount"), 403);
  const Json body = {{"data", {{"reason", "Other"}, {"suggestion", ""}}}};
  // The injected 403 applies to one call only. The same call made again succeeds, so the order of
  // these two lines matters.
  EXPECT_TRUE(statusOf(main_.documents->callFunction(QStringLiteral("deleteAccount"), body)).isFailed());
  EXPECT_TRUE(statusOf(main_.documents->callFunction(QStringLiteral("deleteAccount"), body)).isSuccess());
}

TEST_F(DocumentClientTest, ListenerPublishesOncePerChange) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  await(main_.documents->update(QStringLiteral("user_notifications"), uid, {{"n", 1}}));
  // The document exists before listening starts, so the first event carries its current state, not
  // a later change.
  auto listener = main_.documents->listen(QStringLiteral("user_notifications"), uid);
  std::vector<Json> events;
  QObject::connect(listener.get(), &DocumentListener::changed,
                   [&](const Json& data) { events.push_back(data); });
  // qWaitFor keeps the event loop running, which lets the listener work while the test waits. It
  // returns as soon as the condition holds, or false after 5 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 5000));
  QTest::qWait(200);  // several polls of an unchanged document
  // Still one event after the pause: polls that find the same content must stay silent.
  EXPECT_EQ(events.size(), 1u);
  await(main_.documents->update(QStringLiteral("user_notifications"), uid, {{"n", 2}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 5000));
  EXPECT_EQ(events.back()["n"], 2);
}

// Only a ceiling against a runaway on a loaded two-core machine under the sanitizers: the speed itself is
// shown by the cloud benchmark. Here such a document costs tens of milliseconds.
constexpr qint64 kManyFieldsBoundMs = 30'000;

// Replies of many fields are read in time linear in their size, at the top level and in a map, and keep
// the order they came in; a key given twice keeps its first place and its last value, as the library does.
TEST(DocumentReplyParserTest, RepliesOfManyFieldsAreReadInLinearTime) {
  // The parser has no field ceiling of its own here: 20,001 fields, one more than the back end
  // accepts in a document, must still be read.
  for (const int count : {10'000, 20'000, 20'001}) {
    for (const bool inMap : {false, true}) {
      Json fields = Json::object();
      // Appending straight to the member list skips the search for an equal key that a normal
      // insert makes, which would make the setup quadratic. The keys must therefore be distinct,
      // as they are here.
      auto& members = fields.get_ref<Json::object_t&>();
      for (int i = count; i > 0; --i)  // the reverse of key order: the reply's order is kept
        members.emplace_back("f" + std::to_string(i), Json{{"nullValue", nullptr}});
      const Json reply = {{"name", "projects/p/databases/(default)/documents/devices/KV1"},
                          {"fields", inMap ? Json{{"m", {{"mapValue", {{"fields", fields}}}}}} : fields}};
      // The text is made before the timer starts, so only parsing and decoding are measured.
      const QByteArray text = QByteArray::fromStdString(reply.dump());
      QElapsedTimer timer;
      timer.start();
      const Json parsed = parseBoundedJson(text);
      const Json data = DocumentValueCodec::decodeFields(parsed["fields"]);
      EXPECT_LT(timer.elapsed(), kManyFieldsBoundMs) << count << (inMap ? " in a map" : "");
      const Json& map = inMap ? data["m"] : data;
      ASSERT_EQ(map.size(), size_t(count));
      // Members were added from the highest number down, so with 10,000 fields the first key must
      // be f10000.
      EXPECT_EQ(map.begin().key(), "f" + std::to_string(count));
      EXPECT_TRUE(map["f1"].is_null());
      EXPECT_EQ(parsed, reply);
    }
  }
  Json duplicates =
      parseBoundedJson(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"a":10,"i":11,"b":12})");
  // Twelve members give nine keys: a, b and i keep their places but take the later values 10, 12
  // and 11.
  EXPECT_EQ(duplicates.dump(), R"({"a":10,"b":12,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":11})");
  // A repeated key may also change kind: the number 1 gives way to a whole nested object.
  EXPECT_EQ(parseBoundedJson(R"({"x":1,"x":{"y":[1,{"z":2}]}})").dump(), R"({"x":{"y":[1,{"z":2}]}})");
  // Malformed or empty text gives a discarded value, not an exception, so callers have to check
  // for it.
  EXPECT_TRUE(parseBoundedJson(R"({"a":1,})").is_discarded());
  EXPECT_TRUE(parseBoundedJson("").is_discarded());
  EXPECT_EQ(parseBoundedJson("[1,2,{}]"), Json::array({1, 2, Json::object()}));
}

// The same through the client against the back end: a write of the whole document, a read and a write of
// one field each answer within the bound; a document of more than 20,000 fields is refused as the hosted
// database refuses it.
TEST_F(DocumentClientTest, DocumentsOfManyFieldsAreWrittenAndReadInTheirTime) {
  signUp(main_, QStringLiteral("ana@example.com"));
  for (const int count : {10'000, 20'000, 20'001}) {
    for (const bool inMap : {false, true}) {
      const std::string label = std::to_string(count) + (inMap ? " in a map" : " top-level");
      // Each combination gets its own id, such as KV-10000-map, because an update merges and would
      // otherwise add to an earlier document's fields.
      const QString id = QStringLiteral("KV-%1-%2").arg(count).arg(inMap ? "map" : "top");
      Json map = Json::object();
      auto& members = map.get_ref<Json::object_t&>();
      // The enclosing field m counts too, so a map gets one member fewer: 19,999 members plus m
      // make 20,000.
      for (int i = 0; i < (inMap ? count - 1 : count); ++i)
        members.emplace_back("f" + std::to_string(i), nullptr);
      QElapsedTimer timer;
      timer.start();
      ResponseStatusModel written;
      if (inMap) {
        // Here the update names a single top-level field, m, however many members the map holds.
        written = statusOf(main_.documents->update(QStringLiteral("devices"), id, Json{{"m", map}}));
      } else {
        // So many fields would not fit an update mask in the address: the whole document in one commit.
        const Json body = {
            {"writes",
             Json::array(
                 {{{"update",
                    {{"name", main_.documents->documentName(QStringLiteral("devices"), id).toStdString()},
                     {"fields", DocumentValueCodec::encodeFields(map)}}}}})}};
        written = statusOf(main_.documents->commit(body));
      }
      // Checked before the outcome, so a refusal has to arrive within the bound as well.
      EXPECT_LT(timer.elapsed(), kManyFieldsBoundMs) << label << ": write";
      if (count > 20'000) {
        EXPECT_TRUE(written.isFailed()) << label;
        EXPECT_TRUE(written.hasCode(ZorpExceptionCodesEnum::grpcInvalidArgument))
            << label << ": " << written.codeText().toStdString();
        // A refused write must leave nothing behind, not even a part of the document. There is
        // then nothing to read or extend, so the loop moves on.
        EXPECT_TRUE(statusOf(main_.documents->get(QStringLiteral("devices"), id))
                        .hasCode(ZorpExceptionCodesEnum::grpcNotFound))
            << label;
        continue;
      }
      ASSERT_TRUE(written.isSuccess()) << label;
      timer.restart();
      const Json read = await(main_.documents->get(QStringLiteral("devices"), id));
      EXPECT_LT(timer.elapsed(), kManyFieldsBoundMs) << label << ": read";
      EXPECT_EQ((inMap ? read["m"] : read).size(), inMap ? size_t(count - 1) : size_t(count)) << label;
      timer.restart();
      // The new field extra raises the count by one: 10,000 becomes 10,001 and is accepted, 20,000
      // becomes 20,001 and is refused.
      const auto one = statusOf(main_.documents->update(QStringLiteral("devices"), id, {{"extra", 1}}));
      EXPECT_LT(timer.elapsed(), kManyFieldsBoundMs) << label << ": one-field write";
      // A document at the bound takes no further field.
      EXPECT_EQ(one.isSuccess(), count < 20'000) << label;
    }
  }
}

}  // namespace
}  // namespace quorvel::cloud::test
