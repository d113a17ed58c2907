/*
 * Drives the local backend with requests from several accounts and judges it mostly by the status
 * code: 200 for an allowed request, 403 for a refused one, 401 for a token that is no valid
 * sign-in, 400 for a malformed name and 404 for an absent document. A typical test signs accounts
 * up, lets the owner write or the backend seed a record, and then repeats the access with another
 * account's token. The steps build on each other, so a prerequisite is often an ASSERT that ends
 * the test, while the checks themselves are EXPECTs. The signing key test at the end works without
 * a backend.
 */
#include "backend_fixture.h"

#include "cloud_terms/email_address.h"
#include "local_cloud/access_rules.h"
#include "local_cloud/json_web_token.h"

#include <QFile>
#include <QTemporaryDir>

namespace quorvel::local_cloud::test {
namespace {

using SecurityTest = BackendTest;

TEST_F(SecurityTest, AUserCannotReadOrWriteAnotherUsersDocuments) {
  const auto [ana, anaToken] = account("ana@example.com");
  const auto [bob, bobToken] = account("bob@example.com");
  const Json fields = {{"fields", {{"name", str("Ana")}}}};
  ASSERT_EQ(call("PATCH", doc(QStringLiteral("users"), ana), fields, anaToken).status, 200);
  // The test writes only Ana's "users" record, yet Bob has to get 403 and not 404 in the other
  // three collections too, so the answer does not tell him whether a document exists.
  for (const char* collection : {"users", "user_notifications", "user_reports", "user_subscriptions"}) {
    EXPECT_EQ(call("PATCH", doc(QLatin1String(collection), ana), fields, bobToken).status, 403) << collection;
    EXPECT_EQ(call("GET", doc(QLatin1String(collection), ana), {}, bobToken).status, 403) << collection;
  }
  EXPECT_EQ(call("GET", doc(QStringLiteral("users"), ana)).status, 403);  // anonymous
  // A token signed with another key is not a sign-in.
  const QByteArray forged =
      JsonWebToken("another key of thirty-two bytes!!")
          .sign({{"user_id", bob.toStdString()}, {"aud", "quorvel-local"}, {"exp", now_ / 1000 + 60}});
  // The target is Bob's own id, the claims name him and the token has 60 seconds left: now_ counts
  // milliseconds and "exp" seconds, so a clock of 5000000 gives 5060. The foreign key is thus what
  // has to be refused, and with 401, whereas a request without a token got 403 above.
  EXPECT_EQ(call("GET", doc(QStringLiteral("users"), bob), {}, forged).status, 401);
}

TEST_F(SecurityTest, CatalogueIsReadableByAllAndWritableByNone) {
  // Seeded in the backend directly, since a PATCH to this collection is refused even for a
  // signed-in account.
  backend_->seedDocument(QStringLiteral("updates"), QStringLiteral("desktop"), {{"type", str("desktop")}});
  const auto [uid, token] = account("ana@example.com");
  EXPECT_EQ(call("GET", doc(QStringLiteral("updates"), QStringLiteral("desktop"))).status, 200);
  EXPECT_EQ(call("PATCH", doc(QStringLiteral("updates"), QStringLiteral("desktop")),
                 {{"fields", Json::object()}}, token)
                .status,
            403);
}

// A report and its entry in its owner's list alike.
TEST_F(SecurityTest, ReportsBelongToTheUserNamedInThem) {
  const auto [ana, anaToken] = account("ana@example.com");
  const auto [bob, bobToken] = account("bob@example.com");
  for (const char* collection : {"reports", "user_report_entries"}) {
    // Both collections run through the same checks, so the trace adds the collection's name to a
    // failure message.
    SCOPED_TRACE(collection);
    const QString report = doc(QLatin1String(collection), QStringLiteral("r1"));
    EXPECT_EQ(call("PATCH", report, {{"fields", {{"userId", str(ana.toStdString())}}}}, bobToken).status,
              403);
    ASSERT_EQ(call("PATCH", report,
                   {{"fields", {{"userId", str(ana.toStdString())}, {"status", str("active")}}}}, anaToken)
                  .status,
              200);
    EXPECT_EQ(call("GET", report, {}, bobToken).status, 403);
    // The mask and the body carry only "status", so the request does not say whose report it is;
    // the owner has to come from the stored document. The same request with Ana's token then
    // passes.
    EXPECT_EQ(call("PATCH", report + "?updateMask.fieldPaths=status",
                   {{"fields", {{"status", str("deleted")}}}}, bobToken)
                  .status,
              403);
    EXPECT_EQ(call("PATCH", report + "?updateMask.fieldPaths=status",
                   {{"fields", {{"status", str("deleted")}}}}, anaToken)
                  .status,
              200);
  }
}

TEST_F(SecurityTest, SharingGrantsMustNameTheCaller) {
  const auto [ana, anaToken] = member("ana@example.com");
  const auto [bob, bobToken] = member("bob@example.com");
  const auto [eve, eveToken] = member("eve@example.com");
  const QString subs = QStringLiteral("user_subscriptions");
  // Gives Ana a record with one instrument, K1, before anything is granted, so that the later
  // reads of it have a document to return.
  backend_->seedDocument(
      subs, ana,
      {{"devices",
        {{"arrayValue",
          {{"values", Json::array({{{"mapValue", {{"fields", {{"serialNumber", str("K1")}}}}}}})}}}}}});
  // Bob cannot add himself to his own "authorizations", neither by patch nor by transform.
  EXPECT_EQ(call("PATCH", doc(subs, bob) + "?updateMask.fieldPaths=authorizations",
                 {{"fields",
                   {{"authorizations",
                     {{"arrayValue", {{"values", Json::array({grant(ana, "ana@example.com")})}}}}}}}},
                 bobToken)
                .status,
            403);
  // The boolean chooses the direction: true adds the element to the named array, false removes it.
  EXPECT_EQ(transform(bobToken, subs, bob, "authorizations", true, grant(ana, "ana@example.com")).status,
            403);
  // Eve cannot grant in Ana's name.
  EXPECT_EQ(transform(eveToken, subs, bob, "authorizations", true, grant(ana, "ana@example.com")).status,
            403);
  EXPECT_EQ(transform(eveToken, subs, ana, "authorizationsGiven", true, grant(eve, "eve@example.com")).status,
            403);
  // Checked after the refused attempts and before the real grant, so it also shows that those
  // attempts left Bob no access.
  EXPECT_EQ(call("GET", doc(subs, ana), {}, bobToken).status, 403);
  // An account whose address is not confirmed grants nobody: its record names it by an unproven address.
  const auto [dan, danToken] = member("dan@example.com", false);
  EXPECT_EQ(transform(danToken, subs, bob, "authorizations", true, grant(dan, "dan@example.com")).status,
            403);

  // Ana grants Bob; Bob reads Ana's instruments.
  ASSERT_EQ(transform(anaToken, subs, bob, "authorizations", true, grant(ana, "ana@example.com")).status,
            200);
  // A grant takes two writes, both by Ana: one in Bob's record naming her, one in her own record
  // naming him.
  ASSERT_EQ(transform(anaToken, subs, ana, "authorizationsGiven", true, grant(bob, "bob@example.com")).status,
            200);
  EXPECT_EQ(call("GET", doc(subs, ana), {}, bobToken).status, 200);
  EXPECT_EQ(call("GET", doc(subs, ana), {}, eveToken).status, 403);

  // Bob may leave Ana's grant; afterwards he reads nothing of hers.
  ASSERT_EQ(transform(bobToken, subs, bob, "authorizations", false, grant(ana, "ana@example.com")).status,
            200);
  // Only Bob's "authorizations" changed here. Ana's "authorizationsGiven" still names him, and
  // that entry alone must not let him read her record.
  EXPECT_EQ(call("GET", doc(subs, ana), {}, bobToken).status, 403);
}

// A grant A->B lives in B's "authorizations" (naming A) and in A's "authorizationsGiven" (naming B); only A
// and B may change either element.
TEST_F(SecurityTest, OnlyTheTwoAccountsOfAGrantMayChangeIt) {
  const auto [ana, anaToken] = member("ana@example.com");
  const auto [bob, bobToken] = member("bob@example.com");
  const auto [eve, eveToken] = member("eve@example.com");
  const QString subs = QStringLiteral("user_subscriptions");
  // The same two values serve for adding and for removing, so a removal names exactly the element
  // that was stored. byAna belongs in Bob's list, toBob in Ana's.
  const Json byAna = grant(ana, "ana@example.com");
  const Json toBob = grant(bob, "bob@example.com");
  ASSERT_EQ(transform(anaToken, subs, bob, "authorizations", true, byAna).status, 200);
  ASSERT_EQ(transform(anaToken, subs, ana, "authorizationsGiven", true, toBob).status, 200);

  // A third account can neither remove nor re-add either side of it, nor any other element.
  EXPECT_EQ(transform(eveToken, subs, bob, "authorizations", false, byAna).status, 403);
  EXPECT_EQ(transform(eveToken, subs, ana, "authorizationsGiven", false, toBob).status, 403);
  EXPECT_EQ(transform(eveToken, subs, bob, "authorizations", true, grant(eve, "eve@example.com")).status, 200)
      << "Eve may grant Bob her own instruments";
  // The element names Ana and the array is not one of the two grant lists, so the permission to
  // grant must not open other fields of the record to Eve.
  EXPECT_EQ(transform(eveToken, subs, ana, "devices", true, byAna).status, 403);
  // Bob may not join Ana's given list on his own (only leave it), nor write in Ana's name elsewhere.
  EXPECT_EQ(
      transform(bobToken, subs, ana, "authorizationsGiven", true, grant(bob, "other@example.com")).status,
      403);
  EXPECT_EQ(transform(bobToken, subs, eve, "authorizations", true, byAna).status, 403);
  ASSERT_EQ(transform(bobToken, subs, ana, "authorizationsGiven", false, toBob).status, 200);
  const auto anas = call("GET", doc(subs, ana), {}, anaToken);
  // An array without elements is expected to come back without a "values" key, so the missing key
  // means that Bob's entry was the last one and is gone.
  EXPECT_FALSE(anas.body["fields"]["authorizationsGiven"]["arrayValue"].contains("values"))
      << anas.body.dump();
  // Ana revokes her side; Bob's access ends.
  ASSERT_EQ(transform(anaToken, subs, bob, "authorizations", false, byAna).status, 200);
  EXPECT_EQ(call("GET", doc(subs, ana), {}, bobToken).status, 403);
}

// Another account is found only through its look-up document, by an address the caller knows: it shows the
// id and the address, and nobody lists, queries or diverts it.
TEST_F(SecurityTest, LookingUpAnotherUserByEmailShowsOnlyIdAndEmail) {
  const auto [ana, anaToken] = account("ana@example.com");
  const auto [bob, bobToken] = account("bob@example.com");
  ASSERT_EQ(
      call("PATCH", doc(QStringLiteral("users"), ana),
           {{"fields",
             {{"id", str(ana.toStdString())}, {"email", str("ana@example.com")}, {"phone", str("555")}}}},
           anaToken)
          .status,
      200);
  // Takes the id and the address separately, so that the calls below can pair one account's id
  // with another's address.
  const auto entry = [](const QString& id, const std::string& email) {
    return Json{{"fields", {{"id", str(id.toStdString())}, {"email", str(email)}}}};
  };
  const QString anas = doc(QStringLiteral("user_emails"),
                           cloud_terms::email_address::lookUpKey(QStringLiteral("Ana@Example.com")));
  const QString bobs = doc(QStringLiteral("user_emails"),
                           cloud_terms::email_address::lookUpKey(QStringLiteral("bob@example.com")));
  // Only the account of the address writes its entry, with its own id and nothing else.
  EXPECT_EQ(call("PATCH", anas, entry(bob, "ana@example.com"), bobToken).status, 403);
  EXPECT_EQ(call("PATCH", bobs, entry(ana, "bob@example.com"), bobToken).status, 403);
  EXPECT_EQ(call("PATCH", bobs, entry(bob, "ana@example.com"), bobToken).status, 403);
  Json extra = entry(bob, "bob@example.com");
  extra["fields"]["phone"] = str("555");
  EXPECT_EQ(call("PATCH", bobs, extra, bobToken).status, 403);
  // Only once her address is confirmed.
  EXPECT_EQ(call("PATCH", anas, entry(ana, "ana@example.com"), anaToken).status, 403);
  // The request refused just above is repeated with the same body and the same token, so the
  // confirmation has to take effect without a new sign-in.
  confirm(anaToken);
  ASSERT_EQ(call("PATCH", anas, entry(ana, "ana@example.com"), anaToken).status, 200);
  const auto found = call("GET", anas, {}, bobToken);
  ASSERT_EQ(found.status, 200);
  // Compares the whole "fields" object, so any additional field, such as the phone 555 from Ana's
  // "users" record, would fail the test.
  EXPECT_EQ(found.body["fields"], entry(ana, "ana@example.com")["fields"]);
  EXPECT_EQ(call("GET", anas).status, 403);  // anonymous
  // No query or list of the records or of the look-ups, whatever its filter, order or limit.
  const auto query = [](const char* collection, const char* field) {
    return Json{
        {"structuredQuery",
         {{"from", Json::array({{{"collectionId", collection}}})},
          {"where",
           {{"fieldFilter",
             {{"field", {{"fieldPath", field}}}, {"op", "EQUAL"}, {"value", str("ana@example.com")}}}}},
          {"limit", 1}}}};
  };
  for (const Json& q : {query("users", "email"), query("users", "phone"), query("user_emails", "email")}) {
    EXPECT_EQ(call("POST", docs(QStringLiteral(":runQuery")), q, bobToken).status, 403) << q.dump();
    // Ana is refused as well, although the query by "email" could only lead to her own record; a
    // query is not judged by what it would return.
    EXPECT_EQ(call("POST", docs(QStringLiteral(":runQuery")), q, anaToken).status, 403) << q.dump();
  }
  EXPECT_EQ(call("GET", docs(QStringLiteral("/users")), {}, bobToken).status, 403);
  EXPECT_EQ(call("GET", docs(QStringLiteral("/user_emails")), {}, bobToken).status, 403);
}

TEST_F(SecurityTest, DeleteAccountRemovesTheAccountItsDocumentsAndItsGrants) {
  const auto [ana, anaToken] = account("ana@example.com");
  const auto [bob, bobToken] = account("bob@example.com");
  const QString subs = QStringLiteral("user_subscriptions");
  call("PATCH", doc(QStringLiteral("users"), ana),
       {{"fields", {{"name", str("Ana")}, {"email", str("ana@example.com")}}}}, anaToken);
  const QString lookUp = doc(QStringLiteral("user_emails"),
                             cloud_terms::email_address::lookUpKey(QStringLiteral("ana@example.com")));
  // Has to precede the look-up write and the grant below, because neither is accepted from an
  // account whose address is not confirmed.
  confirm(anaToken);
  ASSERT_EQ(call("PATCH", lookUp,
                 {{"fields", {{"id", str(ana.toStdString())}, {"email", str("ana@example.com")}}}}, anaToken)
                .status,
            200);
  ASSERT_EQ(transform(anaToken, subs, bob, "authorizations", true, grant(ana, "ana@example.com")).status,
            200);
  // The look-up of an address she had before (a program that could not remove it), and Bob's.
  const QString oldLookUp = cloud_terms::email_address::lookUpKey(QStringLiteral("ana.old@example.com"));
  // Seeded because the address is not the one of Ana's account, so she could not write it herself.
  // The deletion cannot find this entry by her current address; what ties it to her is the "id"
  // field.
  backend_->seedDocument(QStringLiteral("user_emails"), oldLookUp,
                         {{"id", str(ana.toStdString())}, {"email", str("ana.old@example.com")}});
  for (const char* collection : {"reports", "user_report_entries"}) {
    ASSERT_EQ(call("PATCH", doc(QLatin1String(collection), QStringLiteral("r1")),
                   {{"fields", {{"userId", str(ana.toStdString())}}}}, anaToken)
                  .status,
              200);
  }
  const QString bobsLookUp = cloud_terms::email_address::lookUpKey(QStringLiteral("bob@example.com"));
  // The counterpart that has to survive: Bob's entry is in the same collection and must still
  // answer 200 after Ana's deletion.
  backend_->seedDocument(QStringLiteral("user_emails"), bobsLookUp,
                         {{"id", str(bob.toStdString())}, {"email", str("bob@example.com")}});
  EXPECT_EQ(call("POST", QStringLiteral("/deleteAccount"), {{"data", {{"reason", "Other"}}}}).status, 401);
  ASSERT_EQ(call("POST", QStringLiteral("/deleteAccount"),
                 {{"data", {{"reason", "Other"}, {"suggestion", ""}}}}, anaToken)
                .status,
            200);
  // The sign-in must fail because the address is unknown, which shows that the account itself is
  // gone and not only its documents.
  EXPECT_EQ(
      errorMessage(identity("signInWithPassword", {{"email", "ana@example.com"}, {"password", "secret1"}})),
      "EMAIL_NOT_FOUND");
  // The deletion also has to reach into another user's record: Bob's document stays, but the
  // element naming Ana must be gone from it.
  const auto bobs = call("GET", doc(subs, bob), {}, bobToken);
  EXPECT_FALSE(bobs.body["fields"]["authorizations"]["arrayValue"].contains("values"));
  EXPECT_EQ(call("GET", lookUp, {}, bobToken).status, 404) << "her look-up went with her";
  EXPECT_EQ(call("GET", doc(QStringLiteral("user_emails"), oldLookUp), {}, bobToken).status, 404)
      << "and so did the one of her older address";
  EXPECT_EQ(call("GET", doc(QStringLiteral("user_emails"), bobsLookUp), {}, bobToken).status, 200);
  // Bob would get 403 for a report of Ana's that still existed, so 404 shows that it was removed
  // and not merely hidden from him.
  for (const char* collection : {"reports", "user_report_entries"})
    EXPECT_EQ(call("GET", doc(QLatin1String(collection), QStringLiteral("r1")), {}, bobToken).status, 404)
        << "her " << collection << " went with her";
}

TEST_F(SecurityTest, EmptyTransformsWriteNothingIntoAnotherUsersRecord) {
  const auto [ana, anaToken] = account("ana@example.com");
  const auto [eve, eveToken] = account("eve@example.com");
  const QString subs = QStringLiteral("user_subscriptions");
  const QString name =
      QStringLiteral("projects/quorvel-local/databases/(default)/documents/%1/%2").arg(subs, ana);
  const QString commit =
      QStringLiteral("/v1beta1/projects/quorvel-local/databases/(default)/documents:commit");
  // Neither body contains an element to append: the first has an empty "values" list, the second
  // no field transforms at all. A check that goes element by element would find nothing to refuse,
  // so the document named in the write has to decide.
  const Json emptyElements = {
      {"writes",
       Json::array({{{"transform",
                      {{"document", name.toStdString()},
                       {"fieldTransforms",
                        Json::array({{{"fieldPath", "authorizations"},
                                      {"appendMissingElements", {{"values", Json::array()}}}}})}}}}})}};
  const Json noTransforms = {
      {"writes", Json::array({{{"transform",
                                {{"document", name.toStdString()}, {"fieldTransforms", Json::array()}}}}})}};
  EXPECT_EQ(call("POST", commit, emptyElements, eveToken).status, 403);
  EXPECT_EQ(call("POST", commit, noTransforms, eveToken).status, 403);
  // Asked through the local path because the ordinary one answers a stranger with 403 even for an
  // absent record, which would prove nothing here.
  EXPECT_EQ(call("GET", QStringLiteral("/local/documents/%1/%2").arg(subs, ana)).status, 404)
      << "nothing was created";
  EXPECT_EQ(call("POST", commit, emptyElements, anaToken).status, 200);  // on one's own record it is harmless
}

TEST_F(SecurityTest, NamesAndIdsAreBounded) {
  const auto [ana, token] = account("ana@example.com");
  const Json fields = {{"fields", {{"name", str("Ana")}}}};
  // The limit is inclusive: an id of 1500 characters passes, one of 1501 gets 400.
  EXPECT_EQ(
      call("PATCH", doc(QStringLiteral("devices"), QString(1500, QLatin1Char('d'))), fields, token).status,
      200);
  EXPECT_EQ(
      call("PATCH", doc(QStringLiteral("devices"), QString(1501, QLatin1Char('d'))), fields, token).status,
      400);
  // The length is needed: without it the string would end at the NUL and hold only "a", a valid
  // name.
  const std::string nul("a\0b", 3);
  // A NUL in a top-level name, a NUL in a name inside a map value, and a name one character too
  // long. The second requires the check to descend into nested maps.
  const Json badFields[] = {
      {{"fields", {{nul, str("x")}}}},
      {{"fields", {{"map", {{"mapValue", {{"fields", {{nul, str("x")}}}}}}}}}},
      {{"fields", {{std::string(1501, 'f'), str("x")}}}},
  };
  for (const auto& body : badFields) {
    EXPECT_EQ(call("PATCH", doc(QStringLiteral("devices"), QStringLiteral("k1")), body, token).status, 400)
        << body.dump();
  }
  // The body is valid this time; the bad name is in the mask, a backquoted path that decodes to a,
  // NUL, b.
  EXPECT_EQ(call("PATCH",
                 doc(QStringLiteral("devices"), QStringLiteral("k1")) + "?updateMask.fieldPaths=%60a%00b%60",
                 fields, token)
                .status,
            400);
}

TEST_F(SecurityTest, TokensHaveOneSpellingOnly) {
  const auto [ana, token] = account("ana@example.com");
  // The baseline: 404 means that the token was accepted and that Ana merely has no record yet, so
  // a 401 below is due to the spelling.
  ASSERT_EQ(call("GET", doc(QStringLiteral("users"), ana), {}, token).status, 404);
  const QList<QByteArray> parts = token.split('.');
  // A lenient base64 decoder would read the same bytes from these spellings, since padding adds no
  // data and + and / stand for the same values as - and _ in the URL alphabet.
  const QByteArray variants[] = {
      token + "=",  // padded signature
      token + "==",
      parts[0] + "=." + parts[1] + '.' + parts[2],  // padded header
      parts[0] + '.' + parts[1] + '.' + QByteArray(parts[2]).replace('-', '+').replace('_', '/'),
  };
  for (const auto& variant : variants) {
    // The last variant equals the token when its signature has neither - nor _, and the unchanged
    // token is rightly accepted.
    if (variant == token) continue;
    EXPECT_EQ(call("GET", doc(QStringLiteral("users"), ana), {}, variant).status, 401)
        << variant.toStdString();
  }
}

TEST_F(SecurityTest, EmailCodesExpire) {
  const auto [uid, token] = account("ana@example.com");
  identity("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", token.toStdString()}});
  identity("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "ana@example.com"}});
  const auto messages = call("GET", QStringLiteral("/local/outbox")).body["messages"];
  // Guards the indexing below: message 0 is the address confirmation and message 1 the password
  // reset, in the order requested.
  ASSERT_EQ(messages.size(), 2u);
  // Moves the clock by 3601 seconds in milliseconds, one second more than an hour.
  now_ += 3601'000;
  EXPECT_EQ(errorMessage(identity("update", {{"oobCode", messages[0]["oobCode"]}})), "INVALID_OOB_CODE");
  EXPECT_EQ(errorMessage(
                identity("resetPassword", {{"oobCode", messages[1]["oobCode"]}, {"newPassword", "secret2"}})),
            "INVALID_OOB_CODE");
}

TEST(SigningKeyTest, KeyFileIsPrivateAndKeptAcrossStarts) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("signing.key"));
  const QByteArray first = JsonWebToken::loadOrCreateKey(path);
  // The comparison is exact, so any permission for the group or for others fails. Qt reports the
  // owner's rights a second time as those of the current user, hence the pairs.
  EXPECT_EQ(QFile::permissions(path),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  // The second call finds the file and must return its key; a new one would invalidate every token
  // signed before a restart.
  EXPECT_EQ(JsonWebToken::loadOrCreateKey(path), first);
  const JsonWebToken jwt(first);
  const QByteArray token = jwt.sign({{"exp", 100}});
  // The expiry is exclusive: with "exp" 100 the token holds at 99 and no longer at 100.
  EXPECT_TRUE(jwt.verify(token, 99));
  EXPECT_FALSE(jwt.verify(token, 100));
  QByteArray tampered = token;
  // Puts B where there is an A and A anywhere else, so the token differs whatever it held.
  // Verifying at time 0 rules out expiry as the reason for the refusal.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(jwt.verify(tampered, 0));
}

}  // namespace
}  // namespace quorvel::local_cloud::test
