#include "local_cloud_fixture.h"

#include "cloud/document_value_codec.h"
#include "cloud/repositories/user_notifications_repository.h"
#include "cloud/services/user_notification_service.h"

#include <QTest>

#include <limits>
#include <memory>
#include <vector>

namespace quorvel::cloud::test {
namespace {

using List = UserNotificationService::List;

Json entry(const char* id, std::int64_t createdAt, const char* status = "unread") {
  return {{"id", id},
          {"title", std::string("T-") + id},
          {"message", "m"},
          {"createdAt", createdAt},
          {"status", status}};
}

std::vector<std::int64_t> times(const List& list) {
  std::vector<std::int64_t> out;
  for (const auto& n : list) out.push_back(n.createdAt);
  return out;
}

DocumentAccessPtr accessOf(IdentityClient& identity, DocumentClient& documents) {
  return documentAccessOf(
      [&documents]() -> DocumentClient& { return documents; },
      [&identity] { return identity.currentUser() ? identity.currentUser()->uid : QString(); });
}

// A program's notification service with what it published.
struct Program {
  Program(IdentityClient& identity, DocumentClient& documents)
      : service(std::make_unique<UserNotificationsRepository>(accessOf(identity, documents))),
        subscription(
            service.notificationsStream().listen([this](const List& l) { published.push_back(l); })) {}
  UserNotificationService service;
  std::vector<List> published;
  quorvel::Subscription subscription;
};

class NotificationsTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    signUp(main_, QStringLiteral("ana@example.com"));
    uid_ = main_.identity->currentUser()->uid;
  }
  void seedList(const QString& uid, const Json& list) {
    seed(QStringLiteral("user_notifications"), uid, {{"notifications", list}});
  }
  Json storedList() {
    return await(main_.documents->get(QStringLiteral("user_notifications"), uid_))["notifications"];
  }

  QString uid_;
};

TEST_F(NotificationsTest, ListIsPublishedNewestFirstAndAnUnreadableEntryIsSkipped) {
  seedList(uid_,
           Json::array({entry("a", 1000), entry("b", 3000), entry("x", 4000, "archived"), entry("c", 2000)}));
  Program p(*main_.identity, *main_.documents);
  ASSERT_TRUE(await(p.service.get()).isSuccess());
  ASSERT_EQ(p.published.size(), 1u);
  EXPECT_EQ(times(p.published.back()), (std::vector<std::int64_t>{3000, 2000, 1000}));

  // An entry without a time gets the time of reading and so comes first.
  Json list = storedList();
  list.push_back(Json{{"id", "d"}, {"title", "new"}, {"status", "unread"}});
  seedList(uid_, list);
  ASSERT_TRUE(await(p.service.get()).isSuccess());
  ASSERT_EQ(p.published.back().size(), 4u);
  EXPECT_EQ(p.published.back().front().id, "d");
}

TEST_F(NotificationsTest, MissingDocumentFailsAndADocumentWithoutTheListGivesAnEmptyOne) {
  Program p(*main_.identity, *main_.documents);
  const auto missing = await(p.service.get());
  EXPECT_TRUE(missing.hasCode(ZorpExceptionCodesEnum::grpcNotFound)) << missing.codeText().toStdString();
  EXPECT_TRUE(p.published.empty());
  seed(QStringLiteral("user_notifications"), uid_, {{"other", 1}});
  ASSERT_TRUE(await(p.service.get()).isSuccess());
  ASSERT_EQ(p.published.size(), 1u);
  EXPECT_TRUE(p.published.back().empty());
}

// Two programs signed in to one account each change one entry from their own copy of the list; neither
// change is lost and nothing else is touched.
TEST_F(NotificationsTest, TwoProgramsChangingDifferentEntriesKeepBothChanges) {
  const Json untouched = Json{{"id", "c"},
                              {"title", "kept as stored"},
                              {"createdAt", 3000},
                              {"status", "unread"},
                              {"extra", "field of a newer back end"}};
  seedList(uid_, Json::array({entry("a", 1000), entry("b", 2000), untouched}));
  // Each program reads the list only when it asks and after its own writes: a timed poll of the second
  // program during the first one's write would otherwise decide what the second one's stale list replaces.
  settings_.listenerIntervalMs = 3'600'000;
  main_ = makeClients();
  await(main_.identity->signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1")));
  Clients second = makeClients();
  await(second.identity->signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1")));
  Program one(*main_.identity, *main_.documents);
  Program two(*second.identity, *second.documents);
  const OpenExchangesEnd ending{http_};
  ASSERT_TRUE(await(one.service.get()).isSuccess());
  ASSERT_TRUE(await(two.service.get()).isSuccess());

  List first = one.published.back();
  List other = two.published.back();
  for (auto& n : first)
    if (n.id == "a") n.status = NotificationsStatusEnum::read;
  for (auto& n : other)
    if (n.id == "b") n.status = NotificationsStatusEnum::deleted;
  ASSERT_TRUE(await(one.service.updateNotifications(first)).isSuccess());
  ASSERT_TRUE(await(two.service.updateNotifications(other)).isSuccess());
  EXPECT_EQ(times(one.published.back()), (std::vector<std::int64_t>{3000, 2000, 1000}));

  const Json stored = storedList();
  ASSERT_EQ(stored.size(), 3u) << stored.dump();
  std::map<std::string, Json> byId;
  for (const auto& n : stored) byId[n["id"].get<std::string>()] = n;
  EXPECT_EQ(byId["a"]["status"], "read");
  EXPECT_EQ(byId["b"]["status"], "deleted");
  EXPECT_EQ(unordered(byId["c"]), unordered(untouched));

  // The same program changing the same entry twice leaves one copy of it.
  for (auto& n : first)
    if (n.id == "a") n.status = NotificationsStatusEnum::deleted;
  ASSERT_TRUE(await(one.service.updateNotifications(first)).isSuccess());
  EXPECT_EQ(storedList().size(), 3u);
}

TEST_F(NotificationsTest, AnEntryHoldingValuesJsonHasNoKindForIsReplacedNotCopied) {
  // Fields a newer back end may add, of the kinds that are not plain JSON.
  Json stored = entry("a", 1000);
  stored["seenAt"] = {{DocumentValueCodec::kTimestamp, "2024-05-01T12:00:00.5Z"}};
  stored["by"] = {
      {DocumentValueCodec::kReference, "projects/test-project/databases/(default)/documents/users/x"}};
  stored["mark"] = {{DocumentValueCodec::kBytes, "AAEC"}};
  stored["at"] = {{DocumentValueCodec::kGeoPoint, {{"latitude", -23.5}, {"longitude", 46.25}}}};
  stored["score"] = std::numeric_limits<double>::quiet_NaN();
  seedList(uid_, Json::array({stored}));
  Program p(*main_.identity, *main_.documents);
  ASSERT_TRUE(await(p.service.get()).isSuccess());
  List list = p.published.back();
  ASSERT_EQ(list.size(), 1u);
  list[0].status = NotificationsStatusEnum::read;
  ASSERT_TRUE(await(p.service.updateNotifications(list)).isSuccess());
  const Json after = storedList();
  ASSERT_EQ(after.size(), 1u) << after.dump();
  EXPECT_EQ(after[0]["status"], "read");
}

TEST_F(NotificationsTest, AnEmptyOrUnchangedListWritesNothing) {
  seedList(uid_, Json::array({entry("a", 1000)}));
  Program p(*main_.identity, *main_.documents);
  ASSERT_TRUE(await(p.service.get()).isSuccess());
  const QString before =
      await(main_.documents->getDocument(QStringLiteral("user_notifications"), uid_)).updateTime;
  EXPECT_TRUE(await(p.service.updateNotifications({})).isSuccess());
  EXPECT_TRUE(await(p.service.updateNotifications(p.published.back())).isSuccess());
  EXPECT_EQ(await(main_.documents->getDocument(QStringLiteral("user_notifications"), uid_)).updateTime,
            before);
}

// A write made after the sign-out (a page taken down late hands in the emptied list) cannot be sent: it is a
// failure, whatever the list holds, and the stored list stays as it was.
TEST_F(NotificationsTest, WritesWithNobodySignedInFailAndSendNothing) {
  seedList(uid_, Json::array({entry("a", 1000), entry("b", 2000)}));
  Program p(*main_.identity, *main_.documents);
  ASSERT_TRUE(await(p.service.get()).isSuccess());
  const Json before = storedList();
  const List read = p.published.back();
  List changed = read;
  changed[0].status = NotificationsStatusEnum::deleted;
  const size_t published = p.published.size();
  main_.identity->signOut();

  const std::pair<const char*, List> writes[] = {{"empty", {}}, {"unchanged", read}, {"changed", changed}};
  for (const auto& [what, list] : writes) {
    const ResponseStatusModel result = await(p.service.updateNotifications(list));
    EXPECT_TRUE(result.isFailed()) << what;
  }
  EXPECT_EQ(p.published.size(), published) << "a list that was not written was published";
  await(main_.identity->signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1")));
  EXPECT_EQ(storedList(), before);
}

TEST_F(NotificationsTest, ListenerFollowsTheSignedInAccountAndStopsAtDispose) {
  seedList(uid_, Json::array({entry("a", 1000)}));
  Program p(*main_.identity, *main_.documents);
  p.service.init();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.published.empty(); }, 5000));
  // A change made elsewhere arrives through the listener.
  seedList(uid_, Json::array({entry("a", 1000), entry("b", 2000)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.published.back().size() == 2; }, 5000));
  EXPECT_EQ(times(p.published.back()), (std::vector<std::int64_t>{2000, 1000}));
  // An event with an unreadable entry publishes nothing.
  const size_t count = p.published.size();
  seedList(uid_, Json::array({entry("a", 1000), entry("x", 5000, "archived")}));
  QTest::qWait(300);
  EXPECT_EQ(p.published.size(), count);

  // Sign-out, then another account: only the new account's document is followed.
  p.service.dispose();
  EXPECT_FALSE(p.service.initialized());
  signUp(main_, QStringLiteral("bob@example.com"));
  const QString bob = main_.identity->currentUser()->uid;
  seedList(bob, Json::array({entry("z", 9000)}));
  p.published.clear();
  p.service.init();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.published.empty(); }, 5000));
  EXPECT_EQ(times(p.published.back()), std::vector<std::int64_t>{9000});
  seedList(uid_, Json::array({entry("a", 1000), entry("q", 7000)}));
  QTest::qWait(300);
  for (const auto& l : p.published) EXPECT_EQ(times(l), std::vector<std::int64_t>{9000});
  p.service.dispose();
}

}  // namespace
}  // namespace quorvel::cloud::test
