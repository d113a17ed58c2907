/*
 * Tests the news, banner and support services against a local back end started for each test, with
 * one case that uses a silent TCP server instead. The news and banner tests seed documents, build
 * a service and watch its status stream until the load ends, well or badly. The support tests send
 * a request and check both the returned response and the one shown to the user. A sink installed
 * for the length of each test catches what would be shown. Most replies arrive only while the
 * event loop runs, so the order of construction, listening and waiting matters.
 */
#include "local_cloud_fixture.h"

#include "cloud/document_value_codec.h"
#include "cloud/services/news_service.h"
#include "cloud/services/support_service.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_async/virtual_scheduler.h"

#include <QTcpServer>
#include <QTest>

namespace quorvel::cloud::test {
namespace {

// Records what the services ask the shell to show.
class RecordingSink : public NotificationSink {
 public:
  void alert(const ResponseStatusModel& response, const AppAlertModel&) override {
    alerts.push_back(response);
  }
  void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override {
    snacks.push_back(response);
  }
  // Kept apart so that a test can tell which way a response was shown, not merely that it was.
  std::vector<ResponseStatusModel> alerts;
  std::vector<ResponseStatusModel> snacks;
};

// The controller holds a bare pointer to this fixture's sink, so the pointer must be set for each
// test and cleared again before the fixture goes.
class NewsSupportTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    NotificationController::setSink(&sink_);
  }
  void TearDown() override {
    // GoogleTest runs this even when SetUp failed, so the sink may be cleared without ever having
    // been set.
    NotificationController::setSink(nullptr);
    LocalCloudTest::TearDown();
  }
  DocumentAccessPtr documents() {
    // The client is looked up when the access is used, not when it is made. The lambda holds this
    // fixture, so a service built on it must not use it after the test.
    return documentAccessOf([this]() -> DocumentClient& { return *main_.documents; });
  }
  // A document as stored, whatever the access rules say.
  Json stored(const QString& collection, const QString& id) {
    return DocumentValueCodec::decodeFields(
        testCall("GET", QStringLiteral("/local/documents/%1/%2").arg(collection, id))["fields"]);
  }
  template <typename Service>
  void waitCompleted(Service& service) {
    // Runs the event loop for up to five seconds. A failed assertion here leaves only this helper:
    // the calling test goes on, with the failure recorded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.dataStatus() == DataStatusEnum::completed; }, 5000));
  }

  RecordingSink sink_;
};

// A complete, readable item. Tests spoil a single field of it to show what that field alone does.
Json news(const char* text, std::int64_t createdAt, const char* type) {
  return {{"text", text},
          {"url", "https://example.com"},
          {"status", "published"},
          {"createdAt", createdAt},
          {"type", type}};
}

TEST_F(NewsSupportTest, NewsComeOldestFirstWithoutTheItemsThatCannotBeRead) {
  // Ids and times disagree on purpose: id order would give third, first, second, while createdAt
  // gives first (1000), second (2000), third (3000).
  seed(QStringLiteral("news"), QStringLiteral("a"), news("third", 3000, "university"));
  seed(QStringLiteral("news"), QStringLiteral("b"), news("first", 1000, "university"));
  Json disabled = news("second", 2000, "device");
  disabled["status"] = "disabled";  // kept: nothing is filtered by status
  seed(QStringLiteral("news"), QStringLiteral("c"), disabled);
  Json noUrl = news("no url", 1500, "university");
  noUrl.erase("url");
  // The unreadable items have times 1500 and 2500, between the good ones, so a kept one would show
  // up inside the expected list.
  seed(QStringLiteral("news"), QStringLiteral("d"), noUrl);
  seed(QStringLiteral("news"), QStringLiteral("e"), news("bad type", 2500, "podcast"));

  NewsService service{NewsRepository(documents())};
  // Construction alone starts the load. Its reply needs the event loop, which has not run yet, so
  // the listener added below misses no event.
  EXPECT_EQ(service.dataStatus(), DataStatusEnum::loading);
  std::vector<DataStatusEnum> events;
  auto sub = service.dataStatusStream().listen([&](const DataStatusEnum& s) { events.push_back(s); });
  waitCompleted(service);
  // Exactly one event: the loading state from before the subscription is not replayed.
  EXPECT_EQ(events, std::vector<DataStatusEnum>{DataStatusEnum::completed});

  std::vector<QString> texts;
  for (const auto& n : service.news()) texts.push_back(n.text);
  EXPECT_EQ(texts, (std::vector<QString>{"first", "second", "third"}));
  const auto university = service._getUniversityNews();
  ASSERT_EQ(university.size(), 2u);
  EXPECT_EQ(university[0].text, QStringLiteral("first"));
  EXPECT_EQ(university[1].text, QStringLiteral("third"));
  EXPECT_TRUE(await(service.get()).isSuccess());
}

TEST_F(NewsSupportTest, BannersKeepTheDatabaseOrderAndAFailedLoadStillCompletes) {
  const auto banner = [](const char* title, std::int64_t startedAt) {
    return Json{{"title", title},
                {"imageUrl", "https://example.com/b.png"},
                {"startedAt", startedAt},
                {"createdAt", 5}};
  };
  // b1 starts later than b3, so sorting by startedAt would put three first. The expected order,
  // one then three, is that of the ids.
  seed(QStringLiteral("banner_news"), QStringLiteral("b1"), banner("one", 9000));
  seed(QStringLiteral("banner_news"), QStringLiteral("b2"), {{"title", "no dates"}, {"imageUrl", ""}});
  seed(QStringLiteral("banner_news"), QStringLiteral("b3"), banner("three", 1000));
  {
    BannerNewsService service{BannerNewsRepository(documents())};
    waitCompleted(service);
    ASSERT_EQ(service.banners().size(), 2u);
    EXPECT_EQ(service.banners()[0].title, QStringLiteral("one"));
    EXPECT_EQ(service.banners()[1].title, QStringLiteral("three"));
    // A later failed load keeps what was loaded.
    injectFault(QStringLiteral("/v1/projects/test-project/databases/(default)/documents/banner_news"), 503,
                "UNAVAILABLE");
    // The injected fault serves one request and is used up here, so the next service needs a fault
    // of its own.
    EXPECT_TRUE(await(service.get()).isFailed());
    EXPECT_EQ(service.banners().size(), 2u);
  }
  injectFault(QStringLiteral("/v1/projects/test-project/databases/(default)/documents/banner_news"), 503,
              "UNAVAILABLE");
  BannerNewsService failed{BannerNewsRepository(documents())};
  int completed = 0;
  auto sub = failed.dataStatusStream().listen(
      [&](const DataStatusEnum& s) { completed += s == DataStatusEnum::completed; });
  waitCompleted(failed);
  // Completed means that the load has ended, not that it succeeded; only the result of get() tells
  // the two apart.
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(failed.banners().empty());
}

TEST_F(NewsSupportTest, ALoadStillRunningWhenTheServiceGoesIsHarmless) {
  seed(QStringLiteral("news"), QStringLiteral("a"), news("one", 1000, "university"));
  { NewsService gone{NewsRepository(documents())}; }
  NewsService next{NewsRepository(documents())};
  waitCompleted(next);
  EXPECT_EQ(next.news().size(), 1u);
}

TEST_F(NewsSupportTest, AGetWhileTheFirstLoadRunsReadsNothingMore) {
  seed(QStringLiteral("news"), QStringLiteral("a"), news("one", 1000, "university"));
  // Only the first read fails: a second read would succeed and show that it happened.
  injectFault(QStringLiteral("/v1/projects/test-project/databases/(default)/documents"), 503, "UNAVAILABLE");
  NewsService service{NewsRepository(documents())};
  int completed = 0;
  auto sub = service.dataStatusStream().listen(
      [&](const DataStatusEnum& s) { completed += s == DataStatusEnum::completed; });
  // get() hands back the outcome of the load begun by the constructor. A read of its own would get
  // past the single fault and succeed.
  EXPECT_TRUE(await(service.get()).isFailed()) << "the list was read a second time";
  EXPECT_TRUE(service.news().empty());
  EXPECT_EQ(completed, 1);
  // Once that load has ended a new get() reads again.
  EXPECT_TRUE(await(service.get()).isSuccess());
  EXPECT_EQ(service.news().size(), 1u);

  // The prefix stops at the documents root, so it matches the banner read as well. Earlier faults
  // are spent by now.
  injectFault(QStringLiteral("/v1/projects/test-project/databases/(default)/documents"), 503, "UNAVAILABLE");
  BannerNewsService banners{BannerNewsRepository(documents())};
  EXPECT_TRUE(await(banners.get()).isFailed()) << "the banners were read a second time";
}

TEST_F(NewsSupportTest, SupportRequestIsStoredOpenAndUnnamedAndItsOutcomeShown) {
  signUp(main_, QStringLiteral("ana@example.com"));
  const QString uid = main_.identity->currentUser()->uid;
  SupportRequestModel request({.id = QStringLiteral("req-1"),
                               .userId = uid,
                               .type = SupportRequestTypeEnum::device,
                               .title = QStringLiteral("Display"),
                               .company = QStringLiteral("Acme"),
                               .email = QStringLiteral("ana@example.com"),
                               .message = QStringLiteral("It flickers")});
  // Set to show that the name is dropped on the way: the stored document below has an empty one.
  request.name = QStringLiteral("should not be stored");
  SupportService service(*main_.documents, &scheduler_);
  const auto result = await(service.create(request));
  EXPECT_TRUE(result.isSuccess());
  EXPECT_TRUE(result.hasCode(AppResponseCodesEnum::accountSupportCreated)) << result.codeText().toStdString();
  EXPECT_EQ(result.message, QStringLiteral("Success"));
  ASSERT_EQ(sink_.snacks.size(), 1u);
  // The caller and the user get the same outcome: the response returned is also the one shown.
  EXPECT_EQ(sink_.snacks[0].code, result.code);

  const Json doc = stored(QStringLiteral("support_requests"), QStringLiteral("req-1"));
  EXPECT_EQ(unordered(doc), unordered(Json({{"id", "req-1"},
                                            {"name", ""},
                                            {"userId", uid.toStdString()},
                                            {"type", "device"},
                                            {"title", "Display"},
                                            {"company", "Acme"},
                                            {"email", "ana@example.com"},
                                            {"message", "It flickers"},
                                            {"createdAt", request.createdAt},
                                            {"status", "open"}})));

  // A second write of the same request is refused by the back end and shown as a failure.
  const auto again = await(service.create(request));
  EXPECT_TRUE(again.isFailed());
  ASSERT_EQ(sink_.snacks.size(), 2u);
  EXPECT_TRUE(sink_.snacks[1].isFailed());
}

TEST_F(NewsSupportTest, SupportRequestWithoutAnswerFailsWithTheTimeOutAfterTenSeconds) {
  // A host that takes the connection and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  std::vector<QTcpSocket*> held;
  // The sockets belong to the server and go with it; the list only shows that a connection has
  // come.
  QObject::connect(&silent, &QTcpServer::newConnection,
                   [&] { held.push_back(silent.nextPendingConnection()); });
  CloudSettings settings = CloudSettings::forLocalBackend(
      QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), QStringLiteral("test-project"));
  MemorySessionStore store;
  IdentityClient identity(settings, store, scheduler_, http_);
  DocumentClient documents(settings, identity, scheduler_, http_);
  // Only the support service runs on this clock. The clients keep the real scheduler, so advancing
  // it reaches the service's limit and not theirs.
  VirtualScheduler clock;
  SupportService service(documents, &clock);
  const OpenExchangesEnd ending{http_};

  std::optional<ResponseStatusModel> result;
  // The service and the result are parameters, not captures: a coroutine keeps its parameters in
  // its own frame, while captures live in the lambda object.
  const auto run = [](SupportService& s, std::optional<ResponseStatusModel>& out) -> QCoro::Task<void> {
    SupportRequestModel request({.id = QStringLiteral("r")});
    out = co_await s.create(std::move(request));
  };
  auto task = run(service, result);
  // Time moves only after the connection has arrived, so what times out is a request under way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held.empty(); }, 5000));
  // Stops one millisecond short of the limit, where no result may exist yet; the single
  // millisecond added below reaches it exactly.
  clock.advanceBy(SupportRepository::kTimeLimitMs - 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(result.has_value());
  clock.advanceBy(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
  EXPECT_TRUE(result->hasCode(ZorpExceptionCodesEnum::exceptionTimeout)) << result->codeText().toStdString();
  ASSERT_EQ(sink_.snacks.size(), 1u);
  EXPECT_TRUE(sink_.snacks[0].isFailed());
}

}  // namespace
}  // namespace quorvel::cloud::test
