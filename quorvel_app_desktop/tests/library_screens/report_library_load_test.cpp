// The report library over the program's own report service and the embedded back end: a year of reports,
// kept partly in the first one-document list and partly as entry documents, reaches the library's holder
// whole, whenever the load ends and however often it fails on the way.
#include "cloud/document_client.h"
#include "cloud/identity_client.h"
#include "cloud/local_route.h"
#include "cloud/repositories/report_repository.h"
#include "cloud/services/user_reports_service.h"
#include "i18n/translations.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/widgets/reports_view.h"
#include "local_cloud/local_cloud_host.h"
#include "quorvel_async/virtual_scheduler.h"
#include "zorp_exception/core/zorp_exception_helper.h"

#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

namespace {

using Json = nlohmann::ordered_json;
using namespace quorvel::cloud;

template <typename T>
T awaitLoad(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// The route to the back end, with a seam that holds the answers of the next list queries: held, a query
// outlasts the client's time limit as on a machine too busy to answer it in time, or is answered when the
// test lets it go.
class SlowRoute final : public LocalRoute {
 public:
  explicit SlowRoute(std::shared_ptr<LocalRoute> inner) : inner_(std::move(inner)) {}

  void send(QByteArray method, QUrl url, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers,
            std::function<void(HttpResult)> done) override {
    if (!url.path().endsWith(QLatin1String(":runQuery")) || holdQueries_ == 0) {
      inner_->send(std::move(method), std::move(url), std::move(body), std::move(headers), std::move(done));
      return;
    }
    --holdQueries_;
    auto held = std::make_shared<Held>();
    {
      std::lock_guard lock(mutex_);
      held_.push_back(held);
    }
    inner_->send(std::move(method), std::move(url), std::move(body), std::move(headers),
                 [held, done = std::move(done)](HttpResult result) {
                   std::lock_guard lock(held->mutex);
                   held->done = done;
                   held->result = std::move(result);
                   held->answered = true;
                 });
  }

  void holdQueries(int count) { holdQueries_ = count; }
  // Held queries the back end has answered.
  std::size_t answeredHeld() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& h : held_) {
      std::lock_guard one(h->mutex);
      n += h->answered ? 1 : 0;
    }
    return n;
  }
  // The answers held so far go on to their callers (those whose call gave up reach nobody).
  void release() {
    std::vector<std::shared_ptr<Held>> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (const auto& h : held) {
      std::lock_guard one(h->mutex);
      if (h->answered) h->done(std::move(h->result));
    }
  }

 private:
  struct Held {
    std::mutex mutex;
    bool answered = false;
    std::function<void(HttpResult)> done;
    HttpResult result;
  };
  std::shared_ptr<LocalRoute> inner_;
  std::atomic<int> holdQueries_{0};
  std::mutex mutex_;
  std::vector<std::shared_ptr<Held>> held_;
};

std::int64_t wallNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class ReportLibraryLoadTest : public ::testing::Test {
 protected:
  static constexpr int kFirstList = 999;
  static constexpr int kEntries = 4003;

  void SetUp() override {
    quorvel::local_cloud::LocalCloudConfig config;
    config.embedded = true;
    config.passwordIterations = 10;
    host_ = std::make_unique<quorvel::local_cloud::LocalCloudHost>(config);
    ASSERT_TRUE(host_->start()) << host_->errorString().toStdString();
    route_ = std::make_shared<SlowRoute>(routeTo(*host_));
    http_.setLocalRoute(host_->baseUrl(), route_);
    const CloudSettings settings = CloudSettings::forLocalBackend(host_->baseUrl(), config.projectId);
    identity_ = std::make_unique<IdentityClient>(settings, sessions_, clock_, http_);
    documents_ = std::make_unique<DocumentClient>(settings, *identity_, clock_, http_);
    QCoro::waitFor(identity_->signUp(QString::fromUtf8("ana@example.com"), QString::fromUtf8("secret1")));
    ASSERT_TRUE(identity_->currentUser().has_value());
    uid_ = identity_->currentUser()->uid;
    access_ = documentAccessOf(
        [this]() -> DocumentClient& { return *documents_; },
        [this] { return identity_->currentUser() ? identity_->currentUser()->uid : QString(); });
  }
  void TearDown() override {
    http_.abortAll();
    documents_.reset();
    identity_.reset();
    http_.setLocalRoute(host_ ? host_->baseUrl() : QString(), nullptr);
  }

  static ReportModel summary(const QString& name, std::int64_t createdAt) {
    ReportModel r({.name = name,
                   .deviceName = QStringLiteral("KV3 Line 4"),
                   .deviceId = QStringLiteral("dev-0042"),
                   .evaluatedCompany = QStringLiteral("Metalúrgica Exemplo Ltda"),
                   .evaluatorName = QStringLiteral("Ana Example"),
                   .deviceType = DeviceTypeEnum::kavel});
    r.createdAt = createdAt;
    return r;
  }

  // A year as the walk found it: the first list an earlier version filled, then an entry document for every
  // report saved since. Returns every report's name.
  std::set<QString> storeAYear() {
    std::set<QString> names;
    Json first = Json::array();
    const std::int64_t day = 86'400'000;
    const std::int64_t start = wallNowMs() - 400 * day;
    for (int i = 0; i < kFirstList; ++i) {
      ReportModel r = summary(QStringLiteral("old %1").arg(i), start + std::int64_t(i) * 60'000);
      r.userId = uid_;
      names.insert(r.name);
      first.push_back(r.toJson());
    }
    QCoro::waitFor(documents_->update(QStringLiteral("user_reports"), uid_, {{"reports", first}}));
    UserReportsRepository repository(access_);
    for (int from = 0; from < kEntries; from += 1000) {
      std::vector<UserReportsRepository::Saved> batch;
      for (int i = from; i < std::min(kEntries, from + 1000); ++i) {
        ReportModel r =
            summary(QStringLiteral("new %1").arg(i), start + 30 * day + std::int64_t(i) * 3'600'000);
        r.userId = uid_;
        names.insert(r.name);
        batch.push_back({ReportRepository::updateOf(r.id, r.toJson()), r.toJson()});
      }
      const ResponseStatusModel saved = awaitLoad(repository.save(std::move(batch)));
      EXPECT_TRUE(saved.isSuccess()) << saved.message.toStdString();
    }
    return names;
  }

  // What the holder's visible list lacks of `expected`, and holds besides, named (empty when it is that).
  static std::string differenceFrom(const ReportCubit& cubit, const std::set<QString>& expected) {
    std::set<QString> shown;
    for (const auto& r : cubit.state().reports) shown.insert(r.name);
    QStringList missing;
    QStringList extra;
    for (const auto& n : expected) {
      if (!shown.count(n)) missing << n;
    }
    for (const auto& n : shown) {
      if (!expected.count(n)) extra << n;
    }
    if (missing.isEmpty() && extra.isEmpty() && shown.size() == cubit.state().reports.size()) return {};
    return QStringLiteral("%1 missing (%2), %3 extra (%4), %5 rows")
        .arg(missing.size())
        .arg(missing.mid(0, 5).join(QStringLiteral(", ")))
        .arg(extra.size())
        .arg(extra.mid(0, 5).join(QStringLiteral(", ")))
        .arg(cubit.state().reports.size())
        .toStdString();
  }

  // Waits, in real time, for the back end's thread; the client's time limits run on the virtual clock.
  static void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(QTest::qWaitFor(done, 60'000)); }

  quorvel::VirtualScheduler clock_{wallNowMs()};
  quorvel::ScopedSchedulerInstance useClock_{clock_};
  std::unique_ptr<quorvel::local_cloud::LocalCloudHost> host_;
  CloudHttp http_;
  std::shared_ptr<SlowRoute> route_;
  MemorySessionStore sessions_;
  std::unique_ptr<IdentityClient> identity_;
  std::unique_ptr<DocumentClient> documents_;
  QString uid_;
  DocumentAccessPtr access_;
};

// The page opens while the load is under way; the back end, slowed, answers the list query past the client's
// time limit; then a report is saved, another load is held until after the save, and one more fails while the
// year is listed. The holder shows the load under way, says why it failed (never an empty list), keeps what
// it listed, and lists every report once a load gets through, the one saved meanwhile among them.
TEST_F(ReportLibraryLoadTest, AYearOfReportsReachesTheLibraryWholeThroughSlowAndFailedLoads) {
  const std::set<QString> year = storeAYear();
  ASSERT_EQ(year.size(), std::size_t(kFirstList + kEntries));
  UserReportsService service(access_, &clock_);
  auto cubit = std::make_shared<ReportCubit>(ReportLibraryPort::from(service), LibraryDevicePort{});
  const auto& texts = t().views.reports;

  route_->holdQueries(1);
  service.load();
  cubit->getAll();
  ReportsView view(cubit, {ReportFilterFieldsEnum::name, ReportFilterFieldsEnum::company,
                           ReportFilterFieldsEnum::deviceType, ReportFilterFieldsEnum::date,
                           ReportFilterFieldsEnum::actions});
  EXPECT_EQ(cubit->state().status, ReportCubitStatus::loading);
  EXPECT_EQ(cubit->notice(), texts.loading);
  ASSERT_NE(view.noticeLabel(), nullptr);
  EXPECT_EQ(view.noticeLabel()->text(), texts.loading);
  EXPECT_EQ(view.emptyLabel(), nullptr);

  // Past the time limit: said, with its reason, and tried again.
  waitFor([&] { return route_->answeredHeld() == 1; });
  clock_.advanceBy(http_.limits().idleTimeoutMs);
  waitFor([&] { return !service.loadState().loading; });
  ASSERT_TRUE(service.loadState().failure.has_value());
  const QString failed =
      texts.loadFailed({.reason = ZorpExceptionHelper::getMessage(*service.loadState().failure)});
  EXPECT_EQ(cubit->state().status, ReportCubitStatus::initial);
  EXPECT_EQ(cubit->notice(), failed);
  ASSERT_NE(view.emptyLabel(), nullptr);
  EXPECT_EQ(view.emptyLabel()->text(), failed);
  route_->release();  // late: reaches nobody

  // The retry is held until a report is saved meanwhile: the read, answered before the save, lists it too.
  route_->holdQueries(1);
  clock_.advanceBy(UserReportsService::kLoadRetryMs);
  EXPECT_TRUE(service.loadState().loading);
  waitFor([&] { return route_->answeredHeld() == 1; });
  ReportModel made = summary(QStringLiteral("made while loading"), wallNowMs());
  ASSERT_TRUE(awaitLoad(service.createReport(made)).isSuccess());
  route_->release();
  waitFor([&] { return !service.loadState().loading; });
  EXPECT_FALSE(service.loadState().failure.has_value());
  std::set<QString> whole = year;
  whole.insert(made.name);
  EXPECT_EQ(differenceFrom(*cubit, whole), "");
  EXPECT_EQ(cubit->notice(), QString());
  EXPECT_EQ(view.noticeLabel(), nullptr);
  ASSERT_NE(view.rows(), nullptr);
  EXPECT_EQ(view.rows()->count(), whole.size());

  // A later load that fails keeps the year listed and says so above it; the next try lists it again.
  route_->holdQueries(1);
  service.load();
  waitFor([&] { return route_->answeredHeld() == 1; });
  clock_.advanceBy(http_.limits().idleTimeoutMs);
  waitFor([&] { return !service.loadState().loading; });
  ASSERT_TRUE(service.loadState().failure.has_value());
  EXPECT_EQ(differenceFrom(*cubit, whole), "");
  ASSERT_NE(view.noticeLabel(), nullptr);
  EXPECT_EQ(view.noticeLabel()->text(),
            texts.loadFailed({.reason = ZorpExceptionHelper::getMessage(*service.loadState().failure)}));
  route_->release();
  clock_.advanceBy(UserReportsService::kLoadRetryMs);
  waitFor([&] { return !service.loadState().loading; });
  EXPECT_FALSE(service.loadState().failure.has_value());
  EXPECT_EQ(differenceFrom(*cubit, whole), "");

  // A sign-out drops the retries with the list.
  route_->holdQueries(1);
  service.load();
  waitFor([&] { return route_->answeredHeld() == 1; });
  clock_.advanceBy(http_.limits().idleTimeoutMs);
  waitFor([&] { return !service.loadState().loading; });
  service.clear();
  clock_.advanceBy(UserReportsService::kLoadRetryCapMs);
  EXPECT_FALSE(service.loadState().loading);
  EXPECT_TRUE(cubit->state().reports.empty());
  EXPECT_EQ(cubit->notice(), QString());
  route_->release();
}

}  // namespace
