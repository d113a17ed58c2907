// The document client and the repositories' calls against both our local back end and the hosted services'
// emulators (with the project's rules file): one suite, so a reading of the REST API or of the access rules
// that only our own back end shares shows up as a failure on the emulators.
#include "document_servers.h"
#include "local_cloud_fixture.h"

#include "cloud/cloud_errors.h"
#include "cloud/document_value_codec.h"
#include "cloud/firebase_helper.h"
#include "cloud/repositories/document_access.h"
#include "cloud/repositories/report_repository.h"
#include "cloud/repositories/user_notifications_repository.h"
#include "cloud/repositories/user_reports_repository.h"
#include "cloud/repositories/user_repository.h"
#include "cloud/repositories/user_subscriptions_repository.h"
#include "cloud/services/user_reports_service.h"
#include "cloud/services/user_subscriptions_service.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <set>

namespace quorvel::cloud::test {
namespace {

using C = ZorpExceptionCodesEnum;

// Maps compared as the database compares them: without their key order.
nlohmann::json plain(const Json& j) { return nlohmann::json::parse(j.dump()); }
nlohmann::json typedPlain(const Json& map) { return plain(DocumentValueCodec::encodeFields(map)); }

template <typename T>
ResponseStatusModel failureOf(QCoro::Task<T>&& task) {
  try {
    await(std::move(task));
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
  return {};
}

// The name of an address's look-up document, as the program makes it.
QString lookUpKey(const QString& email) { return UserRepository::lookUpKey(email); }
QString sha256Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A loopback stand-in for one program's way to the document database: it passes each request on, or holds
// the requests while told to and lets them through one at a time, so that a test puts another program's
// calls between two of this program's requests.
class HoldingProxy {
 public:
  explicit HoldingProxy(quint16 upstream) : upstream_(upstream) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] { read(socket); });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  // What becomes of the first request (head and body) that `matches` while the others pass: lost on the
  // way (the connection closed before it reaches the server), answered by nobody (passed on, then the
  // connection closed without the answer), or held until released.
  enum class Fate { lostOnTheWay, answerLost, held };
  void interceptOnce(std::function<bool(const QByteArray&)> matches, Fate fate) {
    intercept_ = std::move(matches);
    fate_ = fate;
  }
  bool intercepted() const { return !intercept_ && interceptedOnce_; }
  void hold(bool on) {
    holding_ = on;
    while (!on && !held_.empty()) releaseOne();
  }
  size_t held() const { return held_.size(); }
  void releaseOne() {
    const auto [socket, request] = held_.front();
    held_.pop_front();
    if (socket) forward(socket, request);
  }

 private:
  void read(QTcpSocket* socket) {
    QByteArray& request = partial_[socket];
    request += socket->readAll();
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    const QByteArray head = request.left(headEnd).toLower();
    const qsizetype at = head.indexOf("content-length:");
    const qsizetype length =
        at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
    if (request.size() < headEnd + 4 + length) return;
    const QByteArray whole = std::exchange(request, {});
    if (intercept_ && intercept_(whole)) {
      intercept_ = {};
      interceptedOnce_ = true;
      if (fate_ == Fate::held) {
        held_.push_back({socket, whole});
        return;
      }
      if (fate_ == Fate::answerLost) forward(socket, whole, false);
      socket->abort();
      return;
    }
    if (holding_)
      held_.push_back({socket, whole});
    else
      forward(socket, whole);
  }
  void forward(QTcpSocket* socket, const QByteArray& request, bool answer = true) {
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    const QByteArray head = request.left(headEnd);
    const QByteArrayList line = head.left(head.indexOf("\r\n")).split(' ');
    QByteArray bearer;
    for (const QByteArray& header : head.split('\n')) {
      if (header.toLower().startsWith("authorization: bearer ")) bearer = header.mid(22).trimmed();
    }
    const auto [status, body] =
        loopbackExchange(upstream_, line.value(0), line.value(1), request.mid(headEnd + 4), bearer);
    if (!answer) return;
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " X\r\nContent-Type: application/json\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  quint16 upstream_;
  bool holding_ = false;
  std::function<bool(const QByteArray&)> intercept_;
  Fate fate_ = Fate::held;
  bool interceptedOnce_ = false;
  std::deque<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;
  std::map<QTcpSocket*, QByteArray> partial_;
};

struct RunningServer {
  std::unique_ptr<DocumentServer> server;
  QString unavailable;
};

std::map<std::string, RunningServer>& documentServers() {
  static auto* all = new std::map<std::string, RunningServer>();
  return *all;
}

class DocumentContractTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void TearDownTestSuite() { documentServers().clear(); }
  // A listener's poll still open ends while the accounts' clients live.
  void TearDown() override { http_.abortAll(); }

  void SetUp() override {
    // Each server starts at its first case and serves the rest of the process; under ctest the emulators
    // are the suite's own, started once for all its cases.
    if (!documentServers().count(GetParam())) {
      RunningServer started;
      if (GetParam() == "local")
        started.server = std::make_unique<LocalDocumentServer>();
      else
        started.server = std::make_unique<EmulatorDocumentServer>();
      if (!started.server->start(started.unavailable)) started.server.reset();
      documentServers()[GetParam()] = std::move(started);
    }
    RunningServer& r = documentServers()[GetParam()];
    if (!r.server) {
      if (maySkipUnavailable())
        GTEST_SKIP() << GetParam() << " not available: " << r.unavailable.toStdString();
      GTEST_FAIL() << GetParam() << " not available in a CI run: " << r.unavailable.toStdString();
    }
    server_ = r.server.get();
    server_->reset();
    settings_ = server_->settings();
    settings_.listenerIntervalMs = 50;
    ana_ = makeAccount(QStringLiteral("ana@example.com"));
  }

  // A signed-in account with its user record, as registration leaves it, its address confirmed unless
  // told otherwise (and its ID token then renewed, so that it says so).
  struct Account {
    std::unique_ptr<MemorySessionStore> store;
    std::unique_ptr<IdentityClient> identity;
    std::unique_ptr<DocumentClient> documents;
    QString uid;
    QString email;
    QString idToken() const { return identity->tokens()->idToken; }
  };
  Account makeAccount(const QString& email, bool confirmed = true) {
    Account a;
    a.store = std::make_unique<MemorySessionStore>();
    a.identity = std::make_unique<IdentityClient>(settings_, *a.store, scheduler_, http_);
    a.documents = std::make_unique<DocumentClient>(settings_, *a.identity, scheduler_, http_);
    await(a.identity->signUp(email, QStringLiteral("secret1")));
    a.uid = a.identity->currentUser()->uid;
    a.email = a.identity->currentUser()->email;  // as the identity service keeps it
    if (confirmed) confirm(a);
    await(a.documents->update(
        QStringLiteral("users"), a.uid,
        {{"id", a.uid.toStdString()}, {"email", a.email.toStdString()}, {"name", "someone"}}));
    return a;
  }

  void confirm(Account& a) {
    await(a.identity->sendEmailVerification());
    server_->confirmEmail(a.email);
    await(a.identity->idToken(true));
  }

  // A second program signed in to the account, as on another computer of the same user.
  Account secondProgram(const Account& of) {
    Account a;
    a.store = std::make_unique<MemorySessionStore>();
    a.identity = std::make_unique<IdentityClient>(settings_, *a.store, scheduler_, http_);
    a.documents = std::make_unique<DocumentClient>(settings_, *a.identity, scheduler_, http_);
    await(a.identity->signInWithPassword(of.email, QStringLiteral("secret1")));
    a.uid = a.identity->currentUser()->uid;
    a.email = of.email;
    return a;
  }

  // A program signed in to an account with its password: its own repository of user records and look-ups.
  struct Program {
    std::unique_ptr<MemorySessionStore> store;
    std::unique_ptr<CloudServices> cloud;
    std::unique_ptr<UserRepository> users;
    QString uid() const { return cloud->identity().currentUser()->uid; }
  };
  Program programOf(const QString& email, const CloudSettings* settings = nullptr) {
    Program p;
    p.store = std::make_unique<MemorySessionStore>();
    p.cloud = std::make_unique<CloudServices>(
        settings ? *settings : settings_, *p.store, [](const QUrl&) { return true; }, scheduler_, http_);
    await(p.cloud->identity().signInWithPassword(email, QStringLiteral("secret1")));
    p.users = std::make_unique<UserRepository>(*p.cloud);
    return p;
  }
  // What a program does with the record it reads at each sign-in: brings it in step with the sign-in's
  // address, then publishes that address's look-up.
  UserModel signInSteps(Program& p) {
    auto [status, record] = await(p.users->get());
    EXPECT_TRUE(status.isSuccess()) << status.codeText().toStdString();
    EXPECT_TRUE(await(p.users->followSignInAddress(record)).isSuccess());
    EXPECT_TRUE(await(p.users->publishLookUp()).isSuccess());
    return record;
  }
  // The program's withdrawal on the Authorizations page: its sharing service over the record it holds,
  // the given list loaded, the grant to `grantee` withdrawn.
  ResponseStatusModel withdraw(Program& p, UserModel& held, const QString& grantee) {
    CloudServices* cloud = p.cloud.get();
    const auto access = documentAccessOf([cloud]() -> DocumentClient& { return cloud->documents(); },
                                         [cloud] { return cloud->identity().currentUser()->uid; });
    UserSubscriptionsService service(
        UserSubscriptionsService::Hooks{.user = [&held]() -> UserModel& { return held; },
                                        .publish = {},
                                        .getIdByEmail = {},
                                        .devicesLoaded = {}},
        std::make_unique<UserSubscriptionsRepository>(access));
    EXPECT_TRUE(await(service.getSubscriptions()).isSuccess());
    const auto& given = held.subscription.authorizationsGiven;
    const auto it = std::find_if(given.begin(), given.end(), [&](const auto& a) { return a.id == grantee; });
    if (it == given.end()) return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
    const AuthorizationModel entry = *it;
    return await(service.removeAuthorization(entry));
  }
  // The uid a share typed as `email` reaches, empty when none.
  QString shareTo(Program& by, const QString& email) {
    auto [status, id] = await(by.users->getIdByEmail(email));
    EXPECT_TRUE(status.isSuccess()) << email.toStdString() << ": " << status.codeText().toStdString();
    return id;
  }

  // The address changes and is confirmed, as the identity service offers; the account's other sessions end.
  void changeAddress(const Account& a, const QString& to) { changeAddress(a.idToken(), to); }
  void changeAddress(const QString& idToken, const QString& to) {
    const auto changed = await(http_.send(
        "POST", QUrl(settings_.identityHost + QStringLiteral("/v1/accounts:update?key=") + settings_.apiKey),
        QByteArray::fromStdString(Json({{"idToken", idToken.toStdString()},
                                        {"email", to.toStdString()},
                                        {"returnSecureToken", true}})
                                      .dump()),
        {{"Content-Type", "application/json"}}));
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    Program unconfirmed = programOf(to);
    await(unconfirmed.cloud->identity().sendEmailVerification());
    server_->confirmEmail(to);
  }

  DocumentAccessPtr accessOf(Account& a) {
    DocumentClient* documents = a.documents.get();
    const QString uid = a.uid;
    return documentAccessOf([documents]() -> DocumentClient& { return *documents; }, [uid] { return uid; });
  }

  // A request the client never makes, as a hostile program would send it with the account's token.
  HttpResult raw(const Account& a, const QByteArray& method, const QString& path, const Json& body = Json()) {
    return await(http_.send(
        method, QUrl(a.documents->settings().firestoreHost + path),
        body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()),
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + a.idToken().toUtf8()}}));
  }
  QString documentPath(const QString& collection, const QString& id) const {
    return QStringLiteral("/v1/projects/%1/databases/(default)/documents/%2/%3")
        .arg(settings_.projectId, collection, id);
  }

  // The typed element of a sharing list.
  static Json grant(const Account& a) {
    return DocumentValueCodec::encodeValue({{"id", a.uid.toStdString()}, {"email", a.email.toStdString()}});
  }

  DocumentServer* server_ = nullptr;
  CloudSettings settings_;
  QtScheduler scheduler_;
  CloudHttp http_;
  Account ana_;
};

TEST_P(DocumentContractTest, AMissingDocumentIsNotFoundAndAMaskedUpdateReplacesOnlyTheNamedFields) {
  const QString users = QStringLiteral("users");
  const auto missing = failureOf(ana_.documents->get(QStringLiteral("user_notifications"), ana_.uid));
  EXPECT_TRUE(missing.hasCode(C::grpcNotFound)) << missing.codeText().toStdString();

  // Field names that must be quoted in an update mask, and a whole map replaced by a smaller one.
  await(ana_.documents->update(
      users, ana_.uid,
      {{"company", {{"name", "A"}, {"cnpj", "1"}}}, {"e-mail copy", "x"}, {"dotted.key", 1}}));
  await(ana_.documents->update(users, ana_.uid, {{"company", {{"name", "B"}}}, {"name", "Ana"}}));
  const CloudDocument doc = await(ana_.documents->getDocument(users, ana_.uid));
  EXPECT_EQ(doc.id, ana_.uid);
  EXPECT_FALSE(doc.updateTime.isEmpty());
  EXPECT_EQ(plain(doc.data), plain({{"id", ana_.uid.toStdString()},
                                    {"email", "ana@example.com"},
                                    {"name", "Ana"},
                                    {"company", {{"name", "B"}}},
                                    {"e-mail copy", "x"},
                                    {"dotted.key", 1}}));

  EXPECT_THROW(await(ana_.documents->update(users, ana_.uid, Json::object())), zorp::ArgumentError);
  EXPECT_EQ(plain(await(ana_.documents->get(users, ana_.uid))), plain(doc.data));
}

TEST_P(DocumentContractTest, EveryValueTheCodecWritesIsReadBackAsItWas) {
  using L = std::numeric_limits<std::int64_t>;
  const Json map = {
      {"int", 143},
      {"int64 min", L::min()},
      {"int64 max", L::max()},
      {"text", "143"},
      {"unicode", "Ação – 騒音"},
      {"noncharacters", "a\uFFFEb\uFFFFc"},
      {"astral", "\U0001F600\U0010FFFF"},
      {"real", 1.5},
      {"whole real", 2.0},
      {"nan", std::numeric_limits<double>::quiet_NaN()},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"minus infinity", -std::numeric_limits<double>::infinity()},
      {"flag", false},
      {"none", nullptr},
      {"empty list", Json::array()},
      {"empty map", Json::object()},
      {"list", Json::array({1, "a", 2.5, Json::object({{"k", Json::array()}}), nullptr})},
      {"nested", {{"deeper", {{"x", 1}}}}},
      {"time", {{DocumentValueCodec::kTimestamp, "2024-05-01T12:00:00.123456Z"}}},
      {"bytes", {{DocumentValueCodec::kBytes, "AAEC/w=="}}},
      {"reference",
       {{DocumentValueCodec::kReference,
         ana_.documents->documentName(QStringLiteral("users"), ana_.uid).toStdString()}}},
      {"where", {{DocumentValueCodec::kGeoPoint, {{"latitude", -23.5}, {"longitude", 46.25}}}}},
  };
  await(ana_.documents->update(QStringLiteral("user_notifications"), ana_.uid, map));
  const Json back = await(ana_.documents->get(QStringLiteral("user_notifications"), ana_.uid));
  // Compared in their typed form, where NaN is a text and integers and reals stay apart.
  EXPECT_EQ(typedPlain(back), typedPlain(map));
  EXPECT_TRUE(back["whole real"].is_number_float());
  EXPECT_TRUE(back["int"].is_number_integer());

  // The texts JSON allows stay as they were written, and an equality filter on the value written finds it.
  const std::string odd = "x\uFFFEy\uFFFF";
  await(ana_.documents->update(QStringLiteral("devices"), QStringLiteral("KVODD1"), {{"label", odd}}));
  EXPECT_EQ(
      await(ana_.documents->get(QStringLiteral("devices"), QStringLiteral("KVODD1"))).value("label", ""),
      odd);
  const auto found =
      await(ana_.documents->queryEqual(QStringLiteral("devices"), QStringLiteral("label"), odd, 0));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, QStringLiteral("KVODD1"));
}

TEST_P(DocumentContractTest, ArrayChangesAddMissingElementsFirstAndRemoveEqualOnes) {
  const QString collection = QStringLiteral("user_notifications");
  const QString field = QStringLiteral("notifications");
  const auto stored = [&] {
    return plain(await(ana_.documents->get(collection, ana_.uid))[field.toStdString()]);
  };
  const Json unread = DocumentValueCodec::encodeValue({{"id", "n1"}, {"status", "unread"}});
  const Json unreadOtherOrder = DocumentValueCodec::encodeValue({{"status", "unread"}, {"id", "n1"}});
  const Json read = DocumentValueCodec::encodeValue({{"id", "n1"}, {"status", "read"}});

  // On a missing document, which the change creates; an element already there is not added twice.
  await(ana_.documents->changeArray(collection, ana_.uid, field, Json::array(), Json::array({unread})));
  await(ana_.documents->changeArray(collection, ana_.uid, field, Json::array(),
                                    Json::array({unreadOtherOrder})));
  EXPECT_EQ(stored(), plain(Json::array({{{"id", "n1"}, {"status", "unread"}}})));
  // A new version in place of the old one, named with its keys in another order.
  await(ana_.documents->changeArray(collection, ana_.uid, field, Json::array({unreadOtherOrder}),
                                    Json::array({read})));
  EXPECT_EQ(stored(), plain(Json::array({{{"id", "n1"}, {"status", "read"}}})));
  // An old version equal to the new one stays.
  await(ana_.documents->changeArray(collection, ana_.uid, field, Json::array({read}), Json::array({read})));
  EXPECT_EQ(stored(), plain(Json::array({{{"id", "n1"}, {"status", "read"}}})));
  await(ana_.documents->changeArray(collection, ana_.uid, field, Json::array({read}), Json::array()));
  EXPECT_EQ(stored(), plain(Json::array()));

  // The report list's road: its entry replaced through the repository, then marked deleted.
  UserReportsRepository reports(accessOf(ana_));
  for (const char* name : {"first", "renamed"}) {
    const Json entry = {{"id", "r1"}, {"name", name}, {"status", "completed"}};
    const UserReportsRepository::EntryEdit edit = [entry](const std::vector<Json>&) { return entry; };
    EXPECT_TRUE(await(reports.replaceEntry(QStringLiteral("r1"), edit)).isSuccess());
  }
  const Json list = await(ana_.documents->get(QStringLiteral("user_reports"), ana_.uid))["reports"];
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["name"], "renamed");
}

TEST_P(DocumentContractTest, AReportIsCreatedReadAndDeletedByItsOwnerKeepingItsOtherFields) {
  ReportRepository reports(accessOf(ana_));
  const Json report = {{"id", "r1"},
                       {"userId", ana_.uid.toStdString()},
                       {"name", "Weekly"},
                       {"status", "completed"},
                       {"dosimeter", {{"twa", 84.25}}}};
  ASSERT_TRUE(await(reports.createOrUpdate(QStringLiteral("r1"), report)).isSuccess());
  auto [read, map] = await(reports.get(QStringLiteral("r1")));
  ASSERT_TRUE(read.isSuccess()) << read.codeText().toStdString();
  EXPECT_EQ(plain(map), plain(report));
  ASSERT_TRUE(await(reports.delete_(QStringLiteral("r1"))).isSuccess());
  Json deleted = report;
  deleted["status"] = "deleted";
  EXPECT_EQ(plain(await(reports.get(QStringLiteral("r1"))).second), plain(deleted));
  // A report nobody wrote reads as missing.
  EXPECT_TRUE(await(reports.get(QStringLiteral("r2"))).first.hasCode(C::grpcNotFound));
}

// The hosted database's bounds, counted by the client as the servers count them: a document of exactly
// 20,000 fields or of exactly 1 MiB and a commit of 500 writes are taken by both servers; one field, one
// byte or one write more the client refuses before anything is sent (and the servers refuse it too).
TEST_P(DocumentContractTest, WritesAtTheDatabasesBoundsAreTakenAndPastThemRefusedBeforeSending) {
  const QString reports = QStringLiteral("reports");
  const std::string owner = ana_.uid.toStdString();
  const auto withFields = [&](int count) {
    Json map = {{"userId", owner}};
    for (int i = 1; i < count; ++i) map["f" + std::to_string(i)] = i;
    return map;
  };
  // The text that makes the document's size `size`, from what the client counts for another one.
  const auto sizedText = [&](const QString& id, std::int64_t size) {
    const std::string probe(2 * kMaxDocumentBytes, 'x');
    try {
      checkDocumentBounds(ana_.documents->documentName(reports, id),
                          DocumentValueCodec::encodeFields({{"userId", owner}, {"text", probe}}));
    } catch (const DocumentBoundError& e) {
      return std::string(size_t(std::int64_t(probe.size()) - (e.amount() - size)), 'x');
    }
    ADD_FAILURE() << "a document of 2 MiB within the bounds";
    return std::string();
  };
  const auto boundOf = [](QCoro::Task<void>&& write) -> std::optional<DocumentBoundError::Bound> {
    try {
      await(std::move(write));
    } catch (const DocumentBoundError& e) {
      return e.bound();
    }
    return std::nullopt;
  };
  struct Case {
    const char* name;
    QString id;
    Json map;
    std::optional<DocumentBoundError::Bound> refused;
  };
  const std::vector<Case> cases = {
      {"20,000 fields", QStringLiteral("wide"), withFields(20'000), std::nullopt},
      {"20,001 fields", QStringLiteral("wider"), withFields(20'001), DocumentBoundError::Bound::fields},
      {"1 MiB", QStringLiteral("large"),
       Json{{"userId", owner}, {"text", sizedText(QStringLiteral("large"), kMaxDocumentBytes)}},
       std::nullopt},
      {"1 MiB and a byte", QStringLiteral("larger"),
       Json{{"userId", owner}, {"text", sizedText(QStringLiteral("larger"), kMaxDocumentBytes + 1)}},
       DocumentBoundError::Bound::bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A commit, as the report saves go: a PATCH names each field of its mask in the address.
    EXPECT_EQ(boundOf(ana_.documents->commitUpdates({{reports, c.id, c.map}})), c.refused);
    const auto read = failureOf(ana_.documents->get(reports, c.id));
    if (c.refused) {
      EXPECT_TRUE(read.hasCode(C::grpcNotFound)) << "sent, or stored: " << read.codeText().toStdString();
      // The embedded back end's own bound, past the client (the emulator does not keep the hosted
      // database's).
      if (GetParam() == "local") {
        const HttpResult r = raw(ana_, "PATCH", documentPath(reports, c.id),
                                 Json{{"fields", DocumentValueCodec::encodeFields(c.map)}});
        EXPECT_EQ(r.status, 400) << r.body.left(300).toStdString();
      }
    } else {
      EXPECT_TRUE(read.isSuccess()) << read.codeText().toStdString();
    }
  }

  std::vector<DocumentUpdate> writes;
  for (int i = 0; i < kMaxCommitWrites; ++i)
    writes.push_back({reports, QStringLiteral("c%1").arg(i), Json{{"userId", owner}, {"n", i}}});
  std::vector<DocumentUpdate> tooMany = writes;
  tooMany.push_back({reports, QStringLiteral("c-more"), Json{{"userId", owner}}});
  EXPECT_THROW(await(ana_.documents->commitUpdates(tooMany)), zorp::ArgumentError);
  EXPECT_TRUE(failureOf(ana_.documents->get(reports, QStringLiteral("c-more"))).hasCode(C::grpcNotFound));
  // The emulator takes a commit of 500 writes in about the client's time limit on a busy machine.
  if (GetParam() != "local") return;
  await(ana_.documents->commitUpdates(writes));
  EXPECT_EQ(await(ana_.documents->get(reports, QStringLiteral("c499")))["n"], 499);
}

// A report as the report screens register theirs: the summary and one section.
struct NotedReport : ReportModel {
  using ReportModel::ReportModel;
  std::string notes;
  Json toJson() const {
    Json map = ReportModel::toJson();
    map["others"] = {{"notes", notes}};
    return map;
  }
  static NotedReport fromJson(const Json& map) {
    NotedReport r(ReportModel::argsFromJson(map));
    r.takeIdentityFromJson(map);
    r.notes = map.at("others").at("notes").get<std::string>();
    return r;
  }
};

// Four reports a working day are a thousand a year, and the one list document of earlier versions holds
// 999 (20 fields an entry, 20,000 a document). Here an account whose first list an earlier version filled,
// then 5,000 reports saved since, in commits of as many as the database takes, and one more saved as the
// report wizard saves it: all listed in their order, opened and deleted, and the first list left as an
// earlier version reads it. The emulator takes minutes for 5,000, so there the reports saved since are
// only as many as take the list past the first list's bound (each write's bounds are the case above).
TEST_P(DocumentContractTest, AYearOfReportsAndMoreIsSavedListedOpenedAndDeleted) {
  constexpr int kFirstList = 999;
  const int kSaved = GetParam() == "local" ? 5000 : 2;
  const auto summary = [&](const QString& name, std::int64_t createdAt) {
    NotedReport r({.userId = ana_.uid,
                   .name = name,
                   .deviceName = QStringLiteral("KV3 Line 4"),
                   .deviceId = QStringLiteral("dev-0042"),
                   .deviceSerialNumber = QStringLiteral("KV3-000123"),
                   .evaluatedCompany = QStringLiteral("Metalúrgica Exemplo Ltda"),
                   .evaluatedEmployee = QStringLiteral("João da Silva"),
                   .department = QStringLiteral("Stamping"),
                   .evaluatorCompany = QStringLiteral("Acoustics Consulting"),
                   .evaluatorRegister = QStringLiteral("CREA 1234567"),
                   .evaluatorName = QStringLiteral("Ana Example"),
                   .testId = QStringLiteral("KV3-000123_17"),
                   .testPath = QStringLiteral("KV3-000123_dev-0042\\Test 17"),
                   .updatedAt = createdAt,
                   .deviceType = DeviceTypeEnum::kavel,
                   .images = QStringList{QStringLiteral("site.jpg")}});
    r.createdAt = createdAt;
    r.notes = "notes of " + name.toStdString();
    return r;
  };
  // The first list as an earlier version left it, and the reports of two of its entries.
  std::vector<NotedReport> old;
  Json first = Json::array();
  for (int i = 0; i < kFirstList; ++i) {
    old.push_back(summary(QStringLiteral("old %1").arg(i), 1'600'000'000'000 + i));
    first.push_back(old.back().ReportModel::toJson());
  }
  await(ana_.documents->update(QStringLiteral("user_reports"), ana_.uid, {{"reports", first}}));
  ReportRepository reportRepository(accessOf(ana_));
  for (const NotedReport* r : {&old.front(), &old.back()})
    ASSERT_TRUE(await(reportRepository.createOrUpdate(r->id, r->toJson())).isSuccess());

  UserReportsRepository repository(accessOf(ana_));
  std::vector<NotedReport> saved;
  for (int from = 0; from < kSaved; from += 1000) {
    std::vector<UserReportsRepository::Saved> batch;
    for (int i = from; i < std::min(kSaved, from + 1000); ++i) {
      saved.push_back(summary(QStringLiteral("new %1").arg(i), 1'700'000'000'000 + i));
      batch.push_back({ReportRepository::updateOf(saved.back().id, saved.back().toJson()),
                       saved.back().ReportModel::toJson()});
    }
    const ResponseStatusModel result = await(repository.save(std::move(batch)));
    ASSERT_TRUE(result.isSuccess()) << "at " << from << ": " << result.codeText().toStdString() << " "
                                    << result.message.toStdString();
  }
  const auto makeService = [&] {
    auto service = std::make_unique<UserReportsService>(accessOf(ana_));
    service->registerFullReport<NotedReport>(DeviceTypeEnum::kavel);
    return service;
  };
  auto service = makeService();
  ASSERT_TRUE(await(service->getAll()).isSuccess());
  NotedReport last = summary(QStringLiteral("saved by the wizard"), 1'800'000'000'000);
  ASSERT_TRUE(await(service->createReport(last)).isSuccess());

  const auto listedNames = [](const UserReportsService& s) {
    std::vector<QString> out;
    for (const auto& e : *s.reports()) out.push_back(e.report->name);
    return out;
  };
  std::vector<QString> expected;
  for (const auto& r : old) expected.push_back(r.name);
  for (const auto& r : saved) expected.push_back(r.name);
  expected.push_back(last.name);
  auto restarted = makeService();
  ASSERT_TRUE(await(restarted->getAll()).isSuccess());
  ASSERT_EQ(listedNames(*restarted), expected);
  EXPECT_EQ(*restarted->reports()->at(kFirstList).report, static_cast<const ReportModel&>(saved.front()));

  // Opened in full, and deleted: of the first list, the 1,000th report (the first saved since), the last.
  const std::vector<const NotedReport*> chosen = {&old.front(), &old.back(), &saved.front(), &saved.back(),
                                                  &last};
  for (const NotedReport* r : chosen) {
    ASSERT_TRUE(await(restarted->getReport(r->id)).isSuccess()) << r->name.toStdString();
    const auto opened = std::find_if(restarted->reports()->begin(), restarted->reports()->end(),
                                     [&](const UserReportEntry& e) { return e.report->id == r->id; });
    ASSERT_NE(opened, restarted->reports()->end());
    ASSERT_NE(opened->as<NotedReport>(), nullptr) << r->name.toStdString();
    EXPECT_EQ(opened->as<NotedReport>()->notes, r->notes);
  }
  for (const NotedReport* r : {&old.front(), &saved.front(), &last}) {
    ASSERT_TRUE(await(restarted->deleteReport(r->id)).isSuccess()) << r->name.toStdString();
    std::erase(expected, r->name);
  }
  EXPECT_EQ(listedNames(*restarted), expected);
  auto another = makeService();
  ASSERT_TRUE(await(another->getAll()).isSuccess());
  EXPECT_EQ(listedNames(*another), expected);

  // An earlier version reads the first list alone: what it listed, less the report deleted since.
  Json expectedFirst = first;
  expectedFirst[0]["status"] = "deleted";
  EXPECT_EQ(plain(await(ana_.documents->get(QStringLiteral("user_reports"), ana_.uid))["reports"]),
            plain(expectedFirst));
}

TEST_P(DocumentContractTest, QueriesFindByEqualityWithALimitAndOrderLeavingOutUndatedDocuments) {
  server_->seed(QStringLiteral("news"), {{QStringLiteral("n1"), {{"createdAt", 300}}},
                                         {QStringLiteral("n2"), {{"createdAt", 100}}},
                                         {QStringLiteral("n3"), {{"title", "undated"}}},
                                         {QStringLiteral("n4"), {{"createdAt", 200}}}});
  const auto ids = [](const std::vector<CloudDocument>& docs) {
    QStringList out;
    for (const auto& d : docs) out << d.id;
    return out;
  };
  EXPECT_EQ(
      ids(await(ana_.documents->queryOrdered(QStringLiteral("news"), QStringLiteral("createdAt"), true))),
      (QStringList{QStringLiteral("n2"), QStringLiteral("n4"), QStringLiteral("n1")}));
  EXPECT_EQ(
      ids(await(ana_.documents->queryOrdered(QStringLiteral("news"), QStringLiteral("createdAt"), false))),
      (QStringList{QStringLiteral("n1"), QStringLiteral("n4"), QStringLiteral("n2")}));

  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  const OpenExchangesEnd ending{http_};
  for (const char* serial : {"KV1", "KV2", "KV3"}) {
    await(bia.documents->update(QStringLiteral("devices"), QLatin1String(serial),
                                {{"model", "K3"}, {"serial", serial}}));
  }
  EXPECT_EQ(
      await(bia.documents->queryEqual(QStringLiteral("devices"), QStringLiteral("model"), "K3", 2)).size(),
      2u);
  EXPECT_EQ(
      await(bia.documents->queryEqual(QStringLiteral("devices"), QStringLiteral("model"), "K3", 10)).size(),
      3u);
  EXPECT_TRUE(
      await(bia.documents->queryEqual(QStringLiteral("devices"), QStringLiteral("model"), "K4", 10)).empty());
}

TEST_P(DocumentContractTest, AListFollowsThePagesToTheEnd) {
  // More documents than either server puts on one page (the client asks for 1024).
  std::vector<std::pair<QString, Json>> docs;
  for (int i = 0; i < 1100; ++i)
    docs.emplace_back(QStringLiteral("b%1").arg(i, 4, 10, QLatin1Char('0')), Json{{"n", i}});
  server_->seed(QStringLiteral("banner_news"), docs);
  const auto listed = await(ana_.documents->list(QStringLiteral("banner_news")));
  ASSERT_EQ(listed.size(), docs.size());
  for (size_t i = 0; i < docs.size(); ++i) {
    ASSERT_EQ(listed[i].id, docs[i].first) << "in the database's order, none twice";
    ASSERT_EQ(listed[i].data["n"], int(i));
  }
}

TEST_P(DocumentContractTest, TheListenerPublishesOncePerChange) {
  const QString collection = QStringLiteral("user_notifications");
  await(ana_.documents->update(collection, ana_.uid, {{"n", 1}}));
  auto listener = ana_.documents->listen(collection, ana_.uid);
  std::vector<Json> events;
  QObject::connect(listener.get(), &DocumentListener::changed,
                   [&](const Json& data) { events.push_back(data); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 10000));
  QTest::qWait(300);  // several polls of an unchanged document
  EXPECT_EQ(events.size(), 1u);
  await(ana_.documents->update(collection, ana_.uid, {{"n", 2}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, 10000));
  QTest::qWait(300);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(events.back()["n"], 2);
}

TEST_P(DocumentContractTest, TheServersRefusalsMapToTheProgramsCodes) {
  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  const OpenExchangesEnd ending{http_};
  const Json badTransform = {
      {"writes",
       Json::array(
           {{{"transform",
              {{"document",
                ana_.documents->documentName(QStringLiteral("user_notifications"), ana_.uid).toStdString()},
               {"fieldTransforms",
                Json::array({{{"fieldPath", "n"}, {"noSuchTransform", Json::object()}}})}}}}})}};
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>()> call;
    C::Value code;
  };
  const std::vector<Case> cases = {
      {"missing document",
       [&]() -> QCoro::Task<void> {
         co_await ana_.documents->get(QStringLiteral("reports"), QStringLiteral("none"));
       },
       C::grpcNotFound},
      {"another account's record",
       [&]() -> QCoro::Task<void> { co_await bia.documents->get(QStringLiteral("users"), ana_.uid); },
       C::grpcPermissionDenied},
      {"a transform no server knows", [&] { return ana_.documents->commit(badTransform); },
       C::grpcInvalidArgument},
  };
  for (const auto& c : cases) {
    const auto status = failureOf(c.call());
    EXPECT_TRUE(status.hasCode(c.code)) << c.name << ": " << status.codeText().toStdString();
  }
}

// A record is made only where none is stored, by a patch and by a commit alike: a stored one refuses the
// write (in the servers' own words) and stays as it was; a new one holds what it was given and nothing else.
TEST_P(DocumentContractTest, ANewRecordIsMadeOnlyWhereNoneIsStored) {
  const QString users = QStringLiteral("users");
  const OpenExchangesEnd ending{http_};
  const Json before = await(ana_.documents->get(users, ana_.uid));
  Program ana = programOf(ana_.email);
  UserModel fresh;
  fresh.id = ana_.uid;
  fresh.email = ana_.email;
  EXPECT_TRUE(await(ana.users->createRecord(fresh)).hasCode(C::grpcAlreadyExists));
  const Json onlyNew = {{"exists", false}};
  const Json write = {{"update",
                       {{"name", ana_.documents->documentName(users, ana_.uid).toStdString()},
                        {"fields", DocumentValueCodec::encodeFields({{"name", "Nobody"}})}}},
                      {"updateMask", {{"fieldPaths", Json::array({"name"})}}},
                      {"currentDocument", onlyNew}};
  const QString commitPath =
      QStringLiteral("/v1beta1/projects/%1/databases/(default)/documents:commit").arg(settings_.projectId);
  const HttpResult committed = raw(ana_, "POST", commitPath, Json{{"writes", Json::array({write})}});
  const HttpResult patched =
      raw(ana_, "PATCH",
          documentPath(users, ana_.uid) +
              QStringLiteral("?updateMask.fieldPaths=name&currentDocument.exists=false"),
          Json{{"fields", DocumentValueCodec::encodeFields({{"name", "Nobody"}})}});
  for (const HttpResult* refused : {&committed, &patched}) {
    EXPECT_EQ(refused->status, 409) << refused->body.toStdString();
    try {
      throwDatabaseError(*refused);
    } catch (const zorp::GrpcError& e) {
      EXPECT_EQ(e.code(), 6) << e.what();  // ALREADY_EXISTS
    }
  }
  EXPECT_EQ(plain(await(ana_.documents->get(users, ana_.uid))), plain(before));

  // A new account: its record holds what the program gives, and a second make is refused.
  Account bo;
  bo.store = std::make_unique<MemorySessionStore>();
  bo.identity = std::make_unique<IdentityClient>(settings_, *bo.store, scheduler_, http_);
  bo.documents = std::make_unique<DocumentClient>(settings_, *bo.identity, scheduler_, http_);
  await(bo.identity->signUp(QStringLiteral("bo@example.com"), QStringLiteral("secret1")));
  bo.uid = bo.identity->currentUser()->uid;
  bo.email = bo.identity->currentUser()->email;
  confirm(bo);
  Program first = programOf(bo.email);
  Program second = programOf(bo.email);
  UserModel given;
  given.name = QStringLiteral("Bo Dias");
  given.phone = QStringLiteral("(11) 98765-4321");
  ASSERT_TRUE(await(first.users->createRecord(given)).isSuccess());
  const Json made = {{"id", bo.uid.toStdString()},
                     {"email", bo.email.toStdString()},
                     {"name", "Bo Dias"},
                     {"phone", "11987654321"}};
  EXPECT_EQ(plain(await(bo.documents->get(users, bo.uid))), plain(made));
  UserModel other;
  other.name = QStringLiteral("Someone Else");
  EXPECT_TRUE(await(second.users->createRecord(other)).hasCode(C::grpcAlreadyExists));
  EXPECT_EQ(plain(await(bo.documents->get(users, bo.uid))), plain(made));
}

// What one account may not do to another's documents, on both servers alike; the owner's own writes and the
// sharing road that the program takes still pass.
TEST_P(DocumentContractTest, AnotherAccountsRecordsReportsNotificationsAndSharingAreRefused) {
  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  Account caio = makeAccount(QStringLiteral("caio@example.com"));
  const OpenExchangesEnd ending{http_};
  const QString users = QStringLiteral("users"), notifications = QStringLiteral("user_notifications"),
                userReports = QStringLiteral("user_reports"), sharing = QStringLiteral("user_subscriptions"),
                reports = QStringLiteral("reports"), entries = QStringLiteral("user_report_entries");
  // Ana's documents.
  await(ana_.documents->update(notifications, ana_.uid, {{"notifications", Json::array({{{"id", "n1"}}})}}));
  await(ana_.documents->update(userReports, ana_.uid, {{"reports", Json::array({{{"id", "r1"}}})}}));
  await(ana_.documents->update(sharing, ana_.uid, {{"devices", Json::array({{{"serialNumber", "KV1"}}})}}));
  await(ana_.documents->update(reports, QStringLiteral("r1"),
                               {{"id", "r1"}, {"userId", ana_.uid.toStdString()}, {"name", "Weekly"}}));
  await(ana_.documents->update(entries, QStringLiteral("r1"),
                               {{"id", "r1"}, {"userId", ana_.uid.toStdString()}, {"name", "Weekly"}}));
  // A report of hers without an entry document, as an older version saved it.
  await(ana_.documents->update(reports, QStringLiteral("r3"),
                               {{"id", "r3"}, {"userId", ana_.uid.toStdString()}, {"name", "Old"}}));
  const auto snapshot = [&] {
    std::vector<nlohmann::json> out;
    for (const auto& [collection, id] :
         {std::pair{users, ana_.uid}, std::pair{notifications, ana_.uid}, std::pair{userReports, ana_.uid},
          std::pair{sharing, ana_.uid}, std::pair{reports, QStringLiteral("r1")},
          std::pair{entries, QStringLiteral("r1")}}) {
      out.push_back(plain(await(ana_.documents->get(collection, id))));
    }
    return out;
  };
  const auto before = snapshot();

  DocumentClient& b = *bia.documents;
  const auto appendTo = [&](const QString& collection, const QString& id, const char* field,
                            const Json& element) {
    return b.changeArray(collection, id, QLatin1String(field), Json::array(), Json::array({element}));
  };
  const auto removeFrom = [&](const QString& collection, const QString& id, const char* field,
                              const Json& element) {
    return b.changeArray(collection, id, QLatin1String(field), Json::array({element}), Json::array());
  };
  const Json notification = DocumentValueCodec::encodeValue({{"id", "n1"}});
  using Call = std::function<QCoro::Task<void>()>;
  const auto updating = [&b](const QString& collection, const QString& id, const Json& json) -> Call {
    return [&b, collection, id, json] { return b.update(collection, id, json); };
  };
  const auto reading = [&b](const QString& collection, const QString& id) -> Call {
    return [&b, collection, id]() -> QCoro::Task<void> { co_await b.get(collection, id); };
  };
  struct Attack {
    const char* name;
    Call call;
  };
  const std::vector<Attack> attacks = {
      {"read her record", reading(users, ana_.uid)},
      {"write her record", updating(users, ana_.uid, {{"name", "Mallory"}})},
      {"take her e-mail for the look-up", updating(users, bia.uid, {{"email", "ana@example.com"}})},
      {"read her notifications", reading(notifications, ana_.uid)},
      {"merge into her notifications", updating(notifications, ana_.uid, {{"notifications", Json::array()}})},
      {"remove her notification",
       [&] { return removeFrom(notifications, ana_.uid, "notifications", notification); }},
      {"read her report list", reading(userReports, ana_.uid)},
      {"add to her report list", [&] { return appendTo(userReports, ana_.uid, "reports", notification); }},
      {"read her report", reading(reports, QStringLiteral("r1"))},
      {"delete her report", updating(reports, QStringLiteral("r1"), {{"status", "deleted"}})},
      {"take her report over", updating(reports, QStringLiteral("r1"), {{"userId", bia.uid.toStdString()}})},
      {"write a report in her name",
       updating(reports, QStringLiteral("r2"), {{"userId", ana_.uid.toStdString()}})},
      {"read her report's list entry", reading(entries, QStringLiteral("r1"))},
      {"mark her list entry deleted", updating(entries, QStringLiteral("r1"), {{"status", "deleted"}})},
      {"take her list entry over",
       updating(entries, QStringLiteral("r1"), {{"userId", bia.uid.toStdString()}})},
      {"list a report in her name",
       updating(entries, QStringLiteral("r2"), {{"id", "r2"}, {"userId", ana_.uid.toStdString()}})},
      {"make her report's entry his own first",
       updating(entries, QStringLiteral("r3"), {{"id", "r3"}, {"userId", bia.uid.toStdString()}})},
      {"make an entry of his own without a report",
       updating(entries, QStringLiteral("r4"), {{"id", "r4"}, {"userId", bia.uid.toStdString()}})},
      {"read her instruments", reading(sharing, ana_.uid)},
      {"merge into her sharing record", updating(sharing, ana_.uid, {{"devices", Json::array()}})},
      {"grant herself Ana's instruments",
       [&] { return appendTo(sharing, bia.uid, "authorizations", grant(ana_)); }},
      {"write the grant into her own record",
       updating(sharing, bia.uid, {{"authorizations", Json::array({{{"id", ana_.uid.toStdString()}}})}})},
      {"join Ana's given list",
       [&] { return appendTo(sharing, ana_.uid, "authorizationsGiven", grant(bia)); }},
      {"grant Ana in Caio's name",
       [&] { return appendTo(sharing, ana_.uid, "authorizations", grant(caio)); }},
  };
  for (const auto& attack : attacks) {
    const auto status = failureOf(attack.call());
    EXPECT_TRUE(status.hasCode(C::grpcPermissionDenied))
        << attack.name << ": " << status.codeText().toStdString();
  }
  // Raw deletes, which the program never sends: refused (the local back end serves no delete at all).
  for (const auto& [collection, id] :
       {std::pair{users, ana_.uid}, std::pair{reports, QStringLiteral("r1")}, std::pair{sharing, ana_.uid}}) {
    const HttpResult r = raw(bia, "DELETE", documentPath(collection, id));
    EXPECT_TRUE(r.status == 403 || r.status == 405) << collection.toStdString() << ": " << r.status;
  }
  // Nobody signed in reads nothing of hers.
  EXPECT_EQ(await(http_.send("GET", QUrl(settings_.firestoreHost + documentPath(users, ana_.uid)))).status,
            403);
  EXPECT_EQ(snapshot(), before) << "a refused attack changed something";
  EXPECT_TRUE(failureOf(b.get(reports, QStringLiteral("r2"))).hasCode(C::grpcNotFound));
  EXPECT_TRUE(failureOf(ana_.documents->get(entries, QStringLiteral("r3"))).hasCode(C::grpcNotFound));
  // Her deletion of that report marks it and makes its entry marked, in one commit.
  const std::vector<DocumentUpdate> deletion = {
      {reports, QStringLiteral("r3"), {{"status", "deleted"}}},
      {entries,
       QStringLiteral("r3"),
       {{"id", "r3"}, {"userId", ana_.uid.toStdString()}, {"status", "deleted"}}}};
  EXPECT_TRUE(failureOf(ana_.documents->commitUpdates(deletion)).isSuccess());
  // An entry of his own report he makes, with it or after it.
  const std::vector<DocumentUpdate> own = {
      {reports, QStringLiteral("r5"), {{"id", "r5"}, {"userId", bia.uid.toStdString()}}},
      {entries, QStringLiteral("r5"), {{"id", "r5"}, {"userId", bia.uid.toStdString()}}}};
  EXPECT_TRUE(failureOf(b.commitUpdates(own)).isSuccess());

  // The program's sharing road: Ana gives Bia access (into Bia's list, then her own), Bia reads Ana's
  // instruments, leaves Ana's given list; Ana withdraws.
  await(ana_.documents->changeArray(sharing, bia.uid, QStringLiteral("authorizations"), Json::array(),
                                    Json::array({grant(ana_)})));
  await(ana_.documents->changeArray(sharing, ana_.uid, QStringLiteral("authorizationsGiven"), Json::array(),
                                    Json::array({grant(bia)})));
  EXPECT_EQ(plain(await(b.get(sharing, ana_.uid))["devices"]),
            plain(Json::array({{{"serialNumber", "KV1"}}})));
  EXPECT_TRUE(failureOf(caio.documents->get(sharing, ana_.uid)).hasCode(C::grpcPermissionDenied));
  EXPECT_TRUE(failureOf(removeFrom(sharing, ana_.uid, "authorizationsGiven", grant(caio)))
                  .hasCode(C::grpcPermissionDenied));
  EXPECT_TRUE(failureOf(removeFrom(sharing, ana_.uid, "authorizationsGiven", grant(bia))).isSuccess());
  await(ana_.documents->changeArray(sharing, bia.uid, QStringLiteral("authorizations"),
                                    Json::array({grant(ana_)}), Json::array()));
  EXPECT_TRUE(failureOf(b.get(sharing, ana_.uid)).hasCode(C::grpcPermissionDenied));
}

// Walks of the collections that would show another account's record, field by field or whole: refused on
// both servers alike, whatever the page size, offset, order, filter or limit.
TEST_P(DocumentContractTest, NoAccountWalksTheUserRecordsOrAnotherAccountsReports) {
  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  Account caio = makeAccount(QStringLiteral("caio@example.com"));
  const OpenExchangesEnd ending{http_};
  await(ana_.documents->update(QStringLiteral("reports"), QStringLiteral("r1"),
                               {{"id", "r1"}, {"userId", ana_.uid.toStdString()}, {"status", "completed"}}));
  await(ana_.documents->update(QStringLiteral("user_report_entries"), QStringLiteral("r1"),
                               {{"id", "r1"}, {"userId", ana_.uid.toStdString()}, {"status", "completed"}}));
  const QString base =
      QStringLiteral("/v1/projects/%1/databases/(default)/documents").arg(settings_.projectId);
  const auto query = [](const char* collection, Json more) {
    more["from"] = Json::array({{{"collectionId", collection}}});
    return Json{{"structuredQuery", more}};
  };
  const auto equal = [](const char* field, const std::string& value) {
    return Json{{"fieldFilter",
                 {{"field", {{"fieldPath", field}}}, {"op", "EQUAL"}, {"value", {{"stringValue", value}}}}}};
  };
  const Json byEmail = Json::array({{{"field", {{"fieldPath", "email"}}}, {"direction", "ASCENDING"}}});
  struct Walk {
    const char* name;
    QByteArray method;
    QString path;
    Json body;
  };
  const std::vector<Walk> walks = {
      {"list the records a page at a time", "GET", base + QStringLiteral("/users?pageSize=1"), Json()},
      {"list the look-ups", "GET", base + QStringLiteral("/user_emails?pageSize=1"), Json()},
      {"order by e-mail, one at an offset", "POST", base + QStringLiteral(":runQuery"),
       query("users", {{"orderBy", byEmail}, {"offset", 1}, {"limit", 1}})},
      {"find by name", "POST", base + QStringLiteral(":runQuery"),
       query("users", {{"where", equal("name", "someone")}, {"limit", 1}})},
      {"find by e-mail", "POST", base + QStringLiteral(":runQuery"),
       query("users", {{"where", equal("email", "ana@example.com")}, {"limit", 1}})},
      {"find by e-mail, two at a time", "POST", base + QStringLiteral(":runQuery"),
       query("users", {{"where", equal("email", "ana@example.com")}, {"limit", 2}})},
      {"find a look-up by its e-mail", "POST", base + QStringLiteral(":runQuery"),
       query("user_emails", {{"where", equal("email", "ana@example.com")}, {"limit", 1}})},
      {"query reports of anybody", "POST", base + QStringLiteral(":runQuery"),
       query("reports", {{"limit", 10}})},
      {"query reports by status", "POST", base + QStringLiteral(":runQuery"),
       query("reports", {{"where", equal("status", "completed")}})},
      {"query Ana's reports", "POST", base + QStringLiteral(":runQuery"),
       query("reports", {{"where", equal("userId", ana_.uid.toStdString())}})},
      {"list the reports", "GET", base + QStringLiteral("/reports"), Json()},
      {"query report list entries of anybody", "POST", base + QStringLiteral(":runQuery"),
       query("user_report_entries", {{"limit", 10}})},
      {"query Ana's report list entries", "POST", base + QStringLiteral(":runQuery"),
       query("user_report_entries", {{"where", equal("userId", ana_.uid.toStdString())}})},
      {"list the report list entries", "GET", base + QStringLiteral("/user_report_entries"), Json()},
  };
  for (const Walk& walk : walks) {
    const HttpResult r = raw(bia, walk.method, walk.path.mid(0), walk.body);
    EXPECT_EQ(r.status, 403) << walk.name << ": " << r.body.left(300).toStdString();
    EXPECT_FALSE(r.body.contains(ana_.uid.toUtf8())) << walk.name;
  }
  // Her own reports and list entries, by her own filter, she finds.
  for (const char* collection : {"reports", "user_report_entries"}) {
    const auto own = await(ana_.documents->queryEqual(QLatin1String(collection), QStringLiteral("userId"),
                                                      ana_.uid.toStdString(), 0));
    ASSERT_EQ(own.size(), 1u) << collection;
    EXPECT_EQ(own[0].id, QStringLiteral("r1"));
  }
}

// Another account is found by an address the caller knows, through a document that holds only the id and
// the address; only the account whose sign-in carries the address writes it.
TEST_P(DocumentContractTest, ALookUpByEmailFindsOnlyTheIdAndTheAddress) {
  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  const OpenExchangesEnd ending{http_};
  const QString emails = QStringLiteral("user_emails");
  const QString anas = lookUpKey(QStringLiteral("Ana@Example.com"));
  const QString bias = lookUpKey(bia.email);
  const Json entry = {{"id", ana_.uid.toStdString()}, {"email", "ana@example.com"}};
  await(ana_.documents->update(emails, anas, entry));
  EXPECT_EQ(plain(await(bia.documents->get(emails, anas))), plain(entry));
  EXPECT_TRUE(failureOf(bia.documents->get(emails, lookUpKey(QStringLiteral("nobody@example.com"))))
                  .hasCode(C::grpcNotFound));

  struct Attack {
    const char* name;
    QString key;
    Json map;
  };
  const std::vector<Attack> attacks = {
      {"take Ana's address", anas, {{"id", bia.uid.toStdString()}, {"email", "ana@example.com"}}},
      {"send her own address to Ana", bias, {{"id", ana_.uid.toStdString()}, {"email", "bia@example.com"}}},
      {"name Ana's address in her own", bias, {{"id", bia.uid.toStdString()}, {"email", "ana@example.com"}}},
      {"show more than the id",
       bias,
       {{"id", bia.uid.toStdString()}, {"email", "bia@example.com"}, {"phone", "555"}}},
  };
  for (const Attack& attack : attacks) {
    const auto status = failureOf(bia.documents->update(emails, attack.key, attack.map));
    EXPECT_TRUE(status.hasCode(C::grpcPermissionDenied))
        << attack.name << ": " << status.codeText().toStdString();
  }
  EXPECT_TRUE(failureOf(bia.documents->update(emails, bias,
                                              {{"id", bia.uid.toStdString()}, {"email", "bia@example.com"}}))
                  .isSuccess());
  EXPECT_EQ(plain(await(ana_.documents->get(emails, anas))), plain(entry));
}

// Whoever first signs up with an address nobody has proven is not found under it: the look-up waits for
// the confirmation, so a share by e-mail to that address finds nobody until the owner has confirmed it.
TEST_P(DocumentContractTest, OnlyAConfirmedAddressIsFoundByALookUp) {
  Account eve = makeAccount(QStringLiteral("eve@example.com"), false);
  const OpenExchangesEnd ending{http_};
  const QString emails = QStringLiteral("user_emails");
  const QString eves = lookUpKey(eve.email);
  const Json entry = {{"id", eve.uid.toStdString()}, {"email", eve.email.toStdString()}};
  const auto refused = failureOf(eve.documents->update(emails, eves, entry));
  EXPECT_TRUE(refused.hasCode(C::grpcPermissionDenied)) << refused.codeText().toStdString();
  // Ana shares with the address: its look-up finds nobody, so nothing reaches the unconfirmed account.
  EXPECT_TRUE(failureOf(ana_.documents->get(emails, eves)).hasCode(C::grpcNotFound));

  confirm(eve);
  EXPECT_TRUE(failureOf(eve.documents->update(emails, eves, entry)).isSuccess());
  EXPECT_EQ(plain(await(ana_.documents->get(emails, eves))), plain(entry));
}

// A confirmed account changes its address (as the identity service offers): the look-up of the old one
// goes (its account may delete it, nobody else may; the program does at its next sign-in), the new one is
// written once it is confirmed and the record follows it; a share then finds the account by the new
// address only.
TEST_P(DocumentContractTest, AChangedAddressTakesTheLookUpAlong) {
  Account dora = makeAccount(QStringLiteral("dora@example.com"));
  const OpenExchangesEnd ending{http_};
  const QString emails = QStringLiteral("user_emails");
  const QString oldAddress = dora.email;
  const QString newAddress = QStringLiteral("dora.new@example.com");
  Program anas = programOf(ana_.email);
  {
    Program doras = programOf(oldAddress);
    signInSteps(doras);
    signInSteps(anas);
  }
  ASSERT_EQ(shareTo(anas, oldAddress), dora.uid);

  // The address changes; the identity service takes it unconfirmed.
  const auto changed = await(http_.send(
      "POST", QUrl(settings_.identityHost + QStringLiteral("/v1/accounts:update?key=") + settings_.apiKey),
      QByteArray::fromStdString(Json({{"idToken", dora.idToken().toStdString()},
                                      {"email", newAddress.toStdString()},
                                      {"returnSecureToken", true}})
                                    .dump()),
      {{"Content-Type", "application/json"}}));
  ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
  Program doras = programOf(newAddress);
  ASSERT_EQ(doras.uid(), dora.uid);
  EXPECT_FALSE(doras.cloud->identity().currentUser()->emailVerified);

  // Nobody else deletes the old look-up, nor one that is not there.
  for (const QString& key : {lookUpKey(oldAddress), lookUpKey(QStringLiteral("nobody@example.com"))}) {
    const HttpResult r = raw(ana_, "DELETE", documentPath(emails, key));
    EXPECT_EQ(r.status, 403) << key.toStdString() << ": " << r.body.toStdString();
  }
  // Its own account may; here the program does it at the sign-in, before the new address is confirmed.
  UserModel record = signInSteps(doras);
  EXPECT_EQ(record.email, oldAddress) << "the record takes only a confirmed address";
  EXPECT_TRUE(failureOf(ana_.documents->get(emails, lookUpKey(oldAddress))).hasCode(C::grpcNotFound));
  EXPECT_TRUE(failureOf(ana_.documents->get(emails, lookUpKey(newAddress))).hasCode(C::grpcNotFound));
  EXPECT_TRUE(shareTo(anas, oldAddress).isEmpty());
  EXPECT_TRUE(shareTo(anas, newAddress).isEmpty());

  // Confirmed: the next sign-in writes the new look-up and the record's address.
  await(doras.cloud->identity().sendEmailVerification());
  server_->confirmEmail(newAddress);
  Program again = programOf(newAddress);  // the next sign-in
  record = signInSteps(again);
  EXPECT_EQ(record.email, newAddress);
  EXPECT_EQ(await(again.cloud->documents().get(QStringLiteral("users"), dora.uid)).value("email", ""),
            newAddress.toStdString());
  EXPECT_EQ(plain(await(ana_.documents->get(emails, lookUpKey(newAddress)))),
            plain({{"id", dora.uid.toStdString()}, {"email", newAddress.toStdString()}}));
  EXPECT_EQ(shareTo(anas, newAddress), dora.uid);
  EXPECT_TRUE(shareTo(anas, oldAddress).isEmpty());

  // The account it names deletes it, as the rules allow; nobody else does.
  EXPECT_EQ(raw(ana_, "DELETE", documentPath(emails, lookUpKey(newAddress))).status, 403);
  EXPECT_TRUE(failureOf(again.cloud->documents().remove(emails, lookUpKey(newAddress))).isSuccess());
  EXPECT_TRUE(failureOf(ana_.documents->get(emails, lookUpKey(newAddress))).hasCode(C::grpcNotFound));
}

// The grants an account gave name it by its record's address. When the account's address changes, its
// next sign-in after the confirmation carries them to the new address before the record takes it: the
// grantees keep reading its instruments, and the granter withdraws them as it withdraws any grant. A grant
// its grantee had dropped is not given again.
TEST_P(DocumentContractTest, AGrantMadeBeforeAnAddressChangeIsCarriedToItAndWithdrawnByItsGranter) {
  Account dora = makeAccount(QStringLiteral("dora@example.com"));
  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  Account caio = makeAccount(QStringLiteral("caio@example.com"));
  const OpenExchangesEnd ending{http_};
  const QString sharing = QStringLiteral("user_subscriptions");
  const QString authorizations = QStringLiteral("authorizations");
  const Json devices = Json::array({{{"serialNumber", "KV9"}}});
  await(dora.documents->update(sharing, dora.uid, {{"devices", devices}}));
  for (const Account* grantee : {&bia, &caio}) {
    await(dora.documents->changeArray(sharing, grantee->uid, authorizations, Json::array(),
                                      Json::array({grant(dora)})));
    await(dora.documents->changeArray(sharing, dora.uid, QStringLiteral("authorizationsGiven"), Json::array(),
                                      Json::array({grant(*grantee)})));
  }
  await(caio.documents->update(sharing, caio.uid, {{"authorizations", Json::array()}}));

  const QString newAddress = QStringLiteral("dora.new@example.com");
  ASSERT_NO_FATAL_FAILURE(changeAddress(dora, newAddress));
  Program doras = programOf(newAddress);
  EXPECT_EQ(signInSteps(doras).email, newAddress);

  const nlohmann::json carried =
      nlohmann::json::array({{{"id", dora.uid.toStdString()}, {"email", newAddress.toStdString()}}});
  EXPECT_EQ(plain(await(bia.documents->get(sharing, bia.uid))[authorizations.toStdString()]), carried);
  EXPECT_EQ(plain(await(bia.documents->get(sharing, dora.uid))["devices"]), plain(devices));
  EXPECT_EQ(plain(await(caio.documents->get(sharing, caio.uid))[authorizations.toStdString()]),
            nlohmann::json::array());
  EXPECT_TRUE(failureOf(caio.documents->get(sharing, dora.uid)).hasCode(C::grpcPermissionDenied));

  // Withdrawn as the program withdraws: the element that names the granter by its record's address.
  const Json own =
      DocumentValueCodec::encodeValue({{"id", dora.uid.toStdString()}, {"email", newAddress.toStdString()}});
  EXPECT_TRUE(failureOf(doras.cloud->documents().changeArray(sharing, bia.uid, authorizations,
                                                             Json::array({own}), Json::array()))
                  .isSuccess());
  EXPECT_EQ(plain(await(bia.documents->get(sharing, bia.uid))[authorizations.toStdString()]),
            nlohmann::json::array());
  EXPECT_TRUE(failureOf(bia.documents->get(sharing, dora.uid)).hasCode(C::grpcPermissionDenied));
  // Only a grant that is there is carried: an account whose record still names its old address grants by
  // that one, never by the new one beside no grant of its own.
  const QString caiosNew = QStringLiteral("caio.new@example.com");
  ASSERT_NO_FATAL_FAILURE(changeAddress(caio, caiosNew));
  Program caios = programOf(caiosNew);
  const auto byAddress = [&](const QString& address) {
    return Json::array({DocumentValueCodec::encodeValue(
        {{"id", caio.uid.toStdString()}, {"email", address.toStdString()}})});
  };
  EXPECT_TRUE(failureOf(caios.cloud->documents().changeArray(sharing, ana_.uid, authorizations, Json::array(),
                                                             byAddress(caiosNew)))
                  .hasCode(C::grpcPermissionDenied));
  EXPECT_TRUE(failureOf(caios.cloud->documents().changeArray(sharing, ana_.uid, authorizations, Json::array(),
                                                             byAddress(caio.email)))
                  .isSuccess());
}

// A withdrawn grant stays withdrawn, whatever the carry of the granter's new address met on its way: its
// commit lost before the server, or its answer lost after it, or the granter's second program withdrawing
// while it was under way, or a lost commit followed by another address before her next sign-in (whose
// carry knows neither the record's address nor the sign-in's as the one left behind). After the
// withdrawal and the granter's next sign-in the grantee reads nothing of hers, and nothing in the
// grantee's list names her.
TEST_P(DocumentContractTest, AWithdrawnGrantStaysWithdrawnWhateverTheCarryOfANewAddressMet) {
  using Fate = HoldingProxy::Fate;
  struct Row {
    const char* name;
    Fate fate;
    bool movesAgain = false;  // another confirmed address, and a sign-in with it, before the withdrawal
  };
  const std::vector<Row> rows = {
      {"the carry's write lost on the way", Fate::lostOnTheWay},
      {"the carry's answer lost", Fate::answerLost},
      {"withdrawn by her second program meanwhile", Fate::held},
      {"the carry's write lost, then another address carried", Fate::lostOnTheWay, true}};
  const QString sharing = QStringLiteral("user_subscriptions");
  const OpenExchangesEnd ending{http_};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++n;
    Account dora = makeAccount(QStringLiteral("dora%1@example.com").arg(n));
    Account bia = makeAccount(QStringLiteral("bia%1@example.com").arg(n));
    await(dora.documents->update(sharing, dora.uid, {{"devices", Json::array({{{"serialNumber", "KV9"}}})}}));
    await(dora.documents->changeArray(sharing, bia.uid, QStringLiteral("authorizations"), Json::array(),
                                      Json::array({grant(dora)})));
    await(dora.documents->changeArray(sharing, dora.uid, QStringLiteral("authorizationsGiven"), Json::array(),
                                      Json::array({grant(bia)})));
    ASSERT_TRUE(failureOf(bia.documents->get(sharing, dora.uid)).isSuccess());
    const QString newAddress = QStringLiteral("dora%1.new@example.com").arg(n);
    ASSERT_NO_FATAL_FAILURE(changeAddress(dora, newAddress));

    // Her program signs in through a way that decides the fate of the commit taking her old address off
    // Bia's list.
    HoldingProxy proxy(QUrl(settings_.firestoreHost).port());
    CloudSettings proxied = settings_;
    proxied.firestoreHost = proxy.url();
    const QByteArray biasList = ("user_subscriptions/" + bia.uid).toUtf8();
    proxy.interceptOnce(
        [biasList](const QByteArray& r) {
          return r.contains(":commit") && r.contains("removeAllFromArray") && r.contains(biasList);
        },
        row.fate);
    Program doras = programOf(newAddress, &proxied);
    auto [read, held] = await(doras.users->get());
    ASSERT_TRUE(read.isSuccess()) << read.codeText().toStdString();
    auto following = doras.users->followSignInAddress(held);
    if (row.fate == Fate::held) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return proxy.held() > 0; }, 10000));
      Program second = programOf(newAddress);
      auto [secondRead, secondHeld] = await(second.users->get());
      ASSERT_TRUE(secondRead.isSuccess());
      const auto withdrawn = withdraw(second, secondHeld, bia.uid);
      EXPECT_TRUE(withdrawn.isSuccess()) << withdrawn.codeText().toStdString();
      proxy.hold(false);
    }
    await(std::move(following));
    EXPECT_TRUE(proxy.intercepted());
    QString lastAddress = newAddress;
    if (row.movesAgain) {
      lastAddress = QStringLiteral("dora%1.newer@example.com").arg(n);
      Program before = programOf(newAddress);
      ASSERT_NO_FATAL_FAILURE(changeAddress(before.cloud->identity().tokens()->idToken, lastAddress));
      Program moved = programOf(lastAddress);
      UserModel movedHeld = signInSteps(moved);
      EXPECT_EQ(movedHeld.email, lastAddress);
      const auto withdrawn = withdraw(moved, movedHeld, bia.uid);
      EXPECT_TRUE(withdrawn.isSuccess()) << withdrawn.codeText().toStdString();
    } else if (row.fate != Fate::held) {
      const auto withdrawn = withdraw(doras, held, bia.uid);
      EXPECT_TRUE(withdrawn.isSuccess()) << withdrawn.codeText().toStdString();
    }
    EXPECT_TRUE(failureOf(bia.documents->get(sharing, dora.uid)).hasCode(C::grpcPermissionDenied));

    Program again = programOf(lastAddress);  // her next sign-in
    EXPECT_EQ(signInSteps(again).email, lastAddress);
    EXPECT_TRUE(failureOf(bia.documents->get(sharing, dora.uid)).hasCode(C::grpcPermissionDenied));
    const Json left = await(bia.documents->get(sharing, bia.uid)).value("authorizations", Json::array());
    for (const Json& e : left) EXPECT_NE(e.value("id", ""), dora.uid.toStdString()) << plain(left).dump();
  }
}

// A granter removes its own elements of a grantee's list at once, whatever addresses they name (also one
// that neither its record nor its sign-in names any more), but never another account's beside them.
TEST_P(DocumentContractTest, AGranterRemovesItsOwnElementsAtOnceButNoOtherAccountsBesideThem) {
  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  Account caio = makeAccount(QStringLiteral("caio@example.com"));
  const OpenExchangesEnd ending{http_};
  const QString sharing = QStringLiteral("user_subscriptions");
  const QString authorizations = QStringLiteral("authorizations");
  const auto of = [](const Account& a, const QString& address) {
    return DocumentValueCodec::encodeValue({{"id", a.uid.toStdString()}, {"email", address.toStdString()}});
  };
  await(caio.documents->changeArray(sharing, bia.uid, authorizations, Json::array(),
                                    Json::array({grant(caio)})));
  await(ana_.documents->changeArray(sharing, bia.uid, authorizations, Json::array(),
                                    Json::array({grant(ana_)})));
  // Carried to an address in between (beside the grant of her record's address), then another address.
  const QString between = QStringLiteral("ana.between@example.com");
  ASSERT_NO_FATAL_FAILURE(changeAddress(ana_, between));
  Program atBetween = programOf(between);
  await(atBetween.cloud->documents().changeArray(sharing, bia.uid, authorizations, Json::array(),
                                                 Json::array({of(ana_, between)})));
  const QString last = QStringLiteral("ana.last@example.com");
  ASSERT_NO_FATAL_FAILURE(changeAddress(atBetween.cloud->identity().tokens()->idToken, last));
  Program ana = programOf(last);
  DocumentClient& documents = ana.cloud->documents();
  const auto listed = [&] {
    return plain(await(bia.documents->get(sharing, bia.uid))[authorizations.toStdString()]);
  };
  const nlohmann::json before = listed();
  ASSERT_EQ(before.size(), 3u) << before.dump();

  struct Row {
    const char* name;
    Json removed;
  };
  const std::vector<Row> refused = {
      {"hers and Caio's", Json::array({grant(ana_), of(ana_, between), grant(caio)})},
      {"Caio's alone", Json::array({grant(caio)})},
      {"Caio's under her id's address", Json::array({of(caio, between), grant(caio)})},
  };
  for (const Row& row : refused) {
    const auto status =
        failureOf(documents.changeArray(sharing, bia.uid, authorizations, row.removed, Json::array()));
    EXPECT_TRUE(status.hasCode(C::grpcPermissionDenied))
        << row.name << ": " << status.codeText().toStdString();
  }
  EXPECT_EQ(listed(), before);
  EXPECT_TRUE(failureOf(documents.changeArray(sharing, bia.uid, authorizations,
                                              Json::array({grant(ana_), of(ana_, between), of(ana_, last)}),
                                              Json::array()))
                  .isSuccess());
  EXPECT_EQ(listed(),
            nlohmann::json::array({{{"id", caio.uid.toStdString()}, {"email", caio.email.toStdString()}}}));
}

// A grant names the granting account by the address of its record, so only a confirmed account grants:
// one that signed up with an address it never proved cannot put its instruments into another account's
// "Registered devices".
TEST_P(DocumentContractTest, OnlyAConfirmedAccountGrantsAccess) {
  Account eve = makeAccount(QStringLiteral("eve@example.com"), false);
  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  const OpenExchangesEnd ending{http_};
  const QString sharing = QStringLiteral("user_subscriptions");
  const QString authorizations = QStringLiteral("authorizations");
  const auto refused = failureOf(eve.documents->changeArray(sharing, ana_.uid, authorizations, Json::array(),
                                                            Json::array({grant(eve)})));
  EXPECT_TRUE(refused.hasCode(C::grpcPermissionDenied)) << refused.codeText().toStdString();

  EXPECT_TRUE(failureOf(bia.documents->changeArray(sharing, ana_.uid, authorizations, Json::array(),
                                                   Json::array({grant(bia)})))
                  .isSuccess());
  // Once Eve has confirmed her address she grants too.
  confirm(eve);
  EXPECT_TRUE(failureOf(eve.documents->changeArray(sharing, ana_.uid, authorizations, Json::array(),
                                                   Json::array({grant(eve)})))
                  .isSuccess());
  EXPECT_EQ(plain(await(ana_.documents->get(sharing, ana_.uid))[authorizations.toStdString()]),
            plain(Json::array({{{"id", bia.uid.toStdString()}, {"email", bia.email.toStdString()}},
                               {{"id", eve.uid.toStdString()}, {"email", eve.email.toStdString()}}})));
}

// A share finds an account in every spelling that signs in to it on this server, whatever spelling the
// account signed up with: the look-up is named by the sign-in's fold. A plain lower-case address keeps the
// name it always had, so the look-ups already stored keep working.
TEST_P(DocumentContractTest, AShareFindsTheAccountInEverySpellingThatSignsInToIt) {
  EXPECT_EQ(lookUpKey(QStringLiteral("plain@example.com")), sha256Hex(QStringLiteral("plain@example.com")));
  EXPECT_EQ(lookUpKey(QStringLiteral("Plain@Example.com")), sha256Hex(QStringLiteral("plain@example.com")));
  struct Spelling {
    QString typed;
    bool hostedSignsIn;  // the hosted sign-in folds capitals only; the local back end folds them all
  };
  struct Row {
    const char* name;
    QString signedUpAs;
    std::vector<Spelling> others;
  };
  const std::vector<Row> rows = {
      {"fullwidth",
       QString::fromUtf8("\uff46\uff55\uff4c\uff4c@example.com"),
       {{QStringLiteral("full@example.com"), false},
        {QString::fromUtf8("\uff26\uff35\uff2c\uff2c@example.com"), true}}},
      {"ligature", QString::fromUtf8("\ufb01sh@example.com"), {{QStringLiteral("fish@example.com"), false}}},
      {"final sigma",
       QString::fromUtf8("\u03bb\u03bf\u03b3\u03bf\u03c2@example.com"),
       {{QString::fromUtf8("\u03bb\u03bf\u03b3\u03bf\u03c3@example.com"), false},
        {QString::fromUtf8("\u039b\u039f\u0393\u039f\u03a3@example.com"), true}}},
      {"decomposed",
       QString::fromUtf8("jose\u0301@example.com"),
       {{QString::fromUtf8("jos\u00e9@example.com"), false},
        {QString::fromUtf8("JOS\u00c9@example.com"), false}}},
      {"plain lower case",
       QStringLiteral("plain@example.com"),
       {{QStringLiteral("Plain@Example.com"), true}}},
  };
  Program anas = programOf(ana_.email);
  const OpenExchangesEnd ending{http_};
  for (const Row& row : rows) {
    Account a = makeAccount(row.signedUpAs);
    Program own = programOf(row.signedUpAs);
    signInSteps(own);
    EXPECT_EQ(shareTo(anas, row.signedUpAs), a.uid) << row.name;
    for (const Spelling& other : row.others) {
      const std::string what = std::string(row.name) + ": " + other.typed.toStdString();
      Account probe;
      probe.store = std::make_unique<MemorySessionStore>();
      probe.identity = std::make_unique<IdentityClient>(settings_, *probe.store, scheduler_, http_);
      const bool signsIn =
          failureOf(probe.identity->signInWithPassword(other.typed, QStringLiteral("secret1"))).isSuccess() &&
          probe.identity->currentUser()->uid == a.uid;
      EXPECT_EQ(signsIn, GetParam() == "local" || other.hostedSignsIn) << what;
      if (signsIn) {
        EXPECT_EQ(shareTo(anas, other.typed), a.uid) << what;
      }
    }
  }
}

// A user with two accounts (Bia and Dani) cannot turn the grant of one to the other into access to a third
// account's instruments: no list holds an element twice, and each side's change is checked exactly.
TEST_P(DocumentContractTest, ASecondAccountOfOneUserGainsNoOtherAccountsInstruments) {
  Account bia = makeAccount(QStringLiteral("bia@example.com"));
  Account dani = makeAccount(QStringLiteral("dani@example.com"));
  Account caio = makeAccount(QStringLiteral("caio@example.com"));
  const OpenExchangesEnd ending{http_};
  const QString sharing = QStringLiteral("user_subscriptions");
  const QString authorizations = QStringLiteral("authorizations");
  await(ana_.documents->update(sharing, ana_.uid, {{"devices", Json::array({{{"serialNumber", "KV1"}}})}}));
  // Dani grants Bia the program's way.
  await(dani.documents->changeArray(sharing, bia.uid, authorizations, Json::array(),
                                    Json::array({grant(dani)})));
  await(dani.documents->changeArray(sharing, dani.uid, QStringLiteral("authorizationsGiven"), Json::array(),
                                    Json::array({grant(bia)})));
  const auto plainGrant = [](const Account& a) {
    return Json{{"id", a.uid.toStdString()}, {"email", a.email.toStdString()}};
  };
  struct Step {
    const char* name;
    Account* by;
    Account* owner;
    const char* field;
    Json list;
  };
  const std::vector<Step> steps = {
      {"Bia doubles Dani's grant in her own list", &bia, &bia, "authorizations",
       Json::array({plainGrant(dani), plainGrant(dani)})},
      {"Bia adds Ana beside Dani", &bia, &bia, "authorizations",
       Json::array({plainGrant(dani), plainGrant(ana_)})},
      {"Dani rewrites Bia's list to name Ana too", &dani, &bia, "authorizations",
       Json::array({plainGrant(dani), plainGrant(ana_)})},
      {"Dani swaps her grant for Ana's", &dani, &bia, "authorizations", Json::array({plainGrant(ana_)})},
      {"Dani appends Ana's grant", &dani, &bia, "authorizations",
       Json::array({plainGrant(dani), plainGrant(ana_)})},
      {"Bia doubles Caio in her given list", &bia, &bia, "authorizationsGiven",
       Json::array({plainGrant(caio), plainGrant(caio)})},
  };
  for (const Step& step : steps) {
    const auto status =
        failureOf(step.by->documents->update(sharing, step.owner->uid, {{step.field, step.list}}));
    EXPECT_TRUE(status.hasCode(C::grpcPermissionDenied))
        << step.name << ": " << status.codeText().toStdString();
  }
  EXPECT_EQ(plain(await(bia.documents->get(sharing, bia.uid))[authorizations.toStdString()]),
            plain(Json::array({plainGrant(dani)})));
  EXPECT_TRUE(failureOf(bia.documents->get(sharing, ana_.uid)).hasCode(C::grpcPermissionDenied));
  EXPECT_TRUE(failureOf(dani.documents->get(sharing, ana_.uid)).hasCode(C::grpcPermissionDenied));
  // What the owner may do to her list by a patch, on both servers: drop a grant.
  EXPECT_TRUE(
      failureOf(bia.documents->update(sharing, bia.uid, {{"authorizations", Json::array()}})).isSuccess());
  EXPECT_TRUE(failureOf(bia.documents->get(sharing, dani.uid)).hasCode(C::grpcPermissionDenied));
}

// Two programs of one account change one list at once, in the order that put an old version back (the other
// program reads while the first one's change is under way and saves after it) and freely: each entry is in
// the list once, in its newest version.
TEST_P(DocumentContractTest, TwoProgramsChangingOneListLeaveEachEntryOnceInItsNewestVersion) {
  CloudSettings slow = settings_;
  slow.listenerIntervalMs = 3'600'000;  // only the calls the test makes read the lists
  ana_.documents->setSettings(slow);
  Account other = secondProgram(ana_);
  other.documents->setSettings(slow);
  const OpenExchangesEnd ending{http_};
  HoldingProxy proxy(QUrl(settings_.firestoreHost).port());
  CloudSettings proxied = slow;
  proxied.firestoreHost = proxy.url();
  ana_.documents->setSettings(proxied);

  const QString notifications = QStringLiteral("user_notifications");
  const QString reports = QStringLiteral("user_reports");
  const auto notification = [](const char* id, const char* status, int createdAt) {
    return Json{{"id", id}, {"title", "t"}, {"createdAt", createdAt}, {"status", status}};
  };
  const auto report = [](const char* id, const char* name) {
    return Json{{"id", id}, {"name", name}, {"status", "completed"}};
  };
  // Each id's entries in the stored list.
  const auto stored = [&](const QString& collection, const char* field) {
    std::map<std::string, std::vector<Json>> byId;
    const Json doc = await(other.documents->get(collection, other.uid));
    for (const auto& e : doc.value(field, Json::array())) byId[e.value("id", "")].push_back(e);
    return byId;
  };
  // Runs `first` (a change of this test's first program, whose requests the proxy holds) and `between` once
  // its second request waits; then lets the first one finish.
  const auto forced = [&](QCoro::Task<void> first, const std::function<void()>& between) {
    bool done = false;
    auto running = [](QCoro::Task<void> task, bool& flag) -> QCoro::Task<void> {
      co_await std::move(task);
      flag = true;
    }(std::move(first), done);
    EXPECT_TRUE(QTest::qWaitFor([&] { return proxy.held() > 0; }, 10000));
    proxy.releaseOne();
    EXPECT_TRUE(QTest::qWaitFor([&] { return done || proxy.held() > 0; }, 10000));
    if (!done) between();
    while (!done) {
      if (proxy.held() > 0) proxy.releaseOne();
      if (!done && !QTest::qWaitFor([&] { return done || proxy.held() > 0; }, 10000)) {
        ADD_FAILURE() << "the first program neither finished nor sent another request";
        break;
      }
    }
    proxy.hold(false);
    await(std::move(running));
  };

  // Notifications, forced: the other program reads while n1 is being marked read, then marks n2 read.
  {
    await(other.documents->update(notifications, other.uid,
                                  {{"notifications", Json::array({notification("n1", "unread", 1000),
                                                                  notification("n2", "unread", 2000)})}}));
    UserNotificationsRepository first(accessOf(ana_)), second(accessOf(other));
    auto firstList = await(first.get()).second;
    ASSERT_EQ(firstList.size(), 2u);
    for (auto& n : firstList) {
      if (n.id == QLatin1String("n1")) n.status = NotificationsStatusEnum::read;
    }
    std::vector<NotificationModel> secondList;
    proxy.hold(true);
    const auto marking = [](UserNotificationsRepository& r,
                            std::vector<NotificationModel> list) -> QCoro::Task<void> {
      co_await r.update(std::move(list));
    };
    forced(marking(first, firstList), [&] { secondList = await(second.get()).second; });
    for (auto& n : secondList) {
      if (n.id == QLatin1String("n2")) n.status = NotificationsStatusEnum::read;
    }
    await(second.update(secondList));
    const auto byId = stored(notifications, "notifications");
    ASSERT_EQ(byId.size(), 2u);
    for (const auto& [id, entries] : byId) {
      ASSERT_EQ(entries.size(), 1u) << id << " in " << entries.size() << " versions";
      EXPECT_EQ(entries[0].value("status", ""), "read") << id;
    }
    first.dispose();
    second.dispose();
  }

  // Reports, forced: the other program saves r1 while the first one's save of it is under way.
  {
    await(other.documents->update(reports, other.uid,
                                  {{"reports", Json::array({report("r1", "first"), report("r2", "kept")})}}));
    UserReportsRepository first(accessOf(ana_)), second(accessOf(other));
    const UserReportsRepository::EntryEdit byFirst = [&](const std::vector<Json>&) {
      return report("r1", "by the first");
    };
    const UserReportsRepository::EntryEdit bySecond = [&](const std::vector<Json>&) {
      return report("r1", "by the second");
    };
    const auto saving = [](UserReportsRepository& r,
                           UserReportsRepository::EntryEdit edit) -> QCoro::Task<void> {
      co_await r.replaceEntry(QStringLiteral("r1"), std::move(edit));
    };
    proxy.hold(true);
    forced(saving(first, byFirst), [&] { await(second.replaceEntry(QStringLiteral("r1"), bySecond)); });
    const auto byId = stored(reports, "reports");
    ASSERT_EQ(byId.size(), 2u);
    ASSERT_EQ(byId.at("r1").size(), 1u) << "r1 listed " << byId.at("r1").size() << " times";
    EXPECT_EQ(byId.at("r1")[0].value("name", ""), "by the first");
    EXPECT_EQ(byId.at("r2").size(), 1u);
  }

  // Freely: both programs change the same entries at once, round after round.
  for (int round = 0; round < 5; ++round) {
    await(other.documents->update(notifications, other.uid,
                                  {{"notifications", Json::array({notification("n1", "unread", 1000)})}}));
    await(other.documents->update(reports, other.uid, {{"reports", Json::array({report("r1", "first")})}}));
    UserNotificationsRepository first(accessOf(ana_)), second(accessOf(other));
    auto firstList = await(first.get()).second;
    auto secondList = await(second.get()).second;
    ASSERT_EQ(firstList.size(), 1u);
    ASSERT_EQ(secondList.size(), 1u);
    firstList[0].status = NotificationsStatusEnum::read;
    secondList[0].status = NotificationsStatusEnum::deleted;
    UserReportsRepository firstReports(accessOf(ana_)), secondReports(accessOf(other));
    const UserReportsRepository::EntryEdit byFirst = [&](const std::vector<Json>&) {
      return report("r1", "by the first");
    };
    const UserReportsRepository::EntryEdit bySecond = [&](const std::vector<Json>&) {
      return report("r1", "by the second");
    };
    auto a = first.update(firstList);
    auto b = second.update(secondList);
    auto c = firstReports.replaceEntry(QStringLiteral("r1"), byFirst);
    auto d = secondReports.replaceEntry(QStringLiteral("r1"), bySecond);
    EXPECT_TRUE(await(std::move(a)).first.isSuccess()) << round;
    EXPECT_TRUE(await(std::move(b)).first.isSuccess()) << round;
    EXPECT_TRUE(await(std::move(c)).isSuccess()) << round;
    EXPECT_TRUE(await(std::move(d)).isSuccess()) << round;
    const auto n = stored(notifications, "notifications");
    ASSERT_EQ(n.at("n1").size(), 1u) << "round " << round << ": n1 in " << n.at("n1").size() << " versions";
    EXPECT_TRUE(std::set<std::string>({"read", "deleted"}).count(n.at("n1")[0].value("status", ""))) << round;
    const auto r = stored(reports, "reports");
    ASSERT_EQ(r.at("r1").size(), 1u) << "round " << round << ": r1 listed " << r.at("r1").size() << " times";
    first.dispose();
    second.dispose();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DocumentContractTest, ::testing::Values("local", "emulator"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// The suite's emulators under ctest, a fixture of its own before and after the cases (see cloud.cmake): both
// are started once, and ended with their whole process groups. Without QUORVEL_DOCUMENT_EMULATORS they do
// nothing.
TEST(DocumentEmulators, Start) {
  const QString stateFile = EmulatorDocumentServer::stateFileOfThisRun();
  if (stateFile.isEmpty()) GTEST_SKIP() << "QUORVEL_DOCUMENT_EMULATORS is not set";
  EmulatorDocumentServer::forgetEndedRuns();
  EmulatorDocumentServer::Shared shared;
  // They serve the cases after this process and end with the ctest run that started it.
  if (!EmulatorDocumentServer::startShared(shared, ctestRun())) {
    const bool skip = maySkipUnavailable();
    std::cout << (skip ? "the emulator cases will be skipped: " : "the emulator cases will fail: ")
              << shared.unavailable.toStdString() << std::endl;
  }
  ASSERT_TRUE(EmulatorDocumentServer::writeState(stateFile, shared)) << stateFile.toStdString();
}

TEST(DocumentEmulators, Stop) {
  const QString stateFile = EmulatorDocumentServer::stateFileOfThisRun();
  if (stateFile.isEmpty()) GTEST_SKIP() << "QUORVEL_DOCUMENT_EMULATORS is not set";
  if (const auto shared = EmulatorDocumentServer::readState(stateFile))
    EmulatorDocumentServer::stopShared(*shared);
  QFile::remove(stateFile);
}

// An emulator whose first start fails (a port taken meanwhile, a slow machine) and whose second serves
// counts as started: the fixture writes no failure into the state file, and the emulator cases run on it.
TEST(DocumentEmulatorsFixture, EmulatorsThatComeUpAtASecondTryServeTheCases) {
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  QString why;
  if (!documentEmulatorInstalled(&why) || node.isEmpty()) {
    if (maySkipUnavailable()) GTEST_SKIP() << "emulators not available: " << why.toStdString();
    FAIL() << "emulators not available in a CI run: " << why.toStdString();
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid() && QDir(dir.path()).mkpath(QStringLiteral("bin")));
  // Each launcher refuses its first start, then runs the real one.
  const auto failingOnce = [&](const QString& name, const QString& real) {
    const QString path = dir.filePath(name);
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nif [ ! -e \"$0.refused\" ]; then : > \"$0.refused\"; exit 1; fi\nexec '" +
                 QFile::encodeName(real) + "' \"$@\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  };
  const QString documentLauncher =
      failingOnce(QStringLiteral("document-emulator"), documentEmulatorLauncher());
  const QString nodeLauncher = failingOnce(QStringLiteral("bin/node"), node);
  struct Environment {
    QByteArray launcher = qgetenv("QUORVEL_DOCUMENT_EMULATOR");
    QByteArray path = qgetenv("PATH");
    ~Environment() {
      qputenv("QUORVEL_DOCUMENT_EMULATOR", launcher);
      qputenv("PATH", path);
    }
  } saved;
  qputenv("QUORVEL_DOCUMENT_EMULATOR", QFile::encodeName(documentLauncher));
  qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ':' + saved.path);

  EmulatorDocumentServer::Shared shared;
  struct Stop {
    EmulatorDocumentServer::Shared& s;
    ~Stop() { EmulatorDocumentServer::stopShared(s); }
  } stop{shared};
  ASSERT_TRUE(EmulatorDocumentServer::startShared(shared, getpid())) << shared.unavailable.toStdString();
  EXPECT_TRUE(shared.unavailable.isEmpty()) << shared.unavailable.toStdString();
  EXPECT_TRUE(QFile::exists(documentLauncher + QStringLiteral(".refused")));
  EXPECT_TRUE(QFile::exists(nodeLauncher + QStringLiteral(".refused")));

  // Cases of a ctest run, in a process of their own, find the state file of their run: the ctest run this
  // test belongs to, or this process when it runs alone.
  const QString prefix = dir.filePath(QStringLiteral("emulators"));
  for (const pid_t run : {ctestRun(), getpid()})
    ASSERT_TRUE(EmulatorDocumentServer::writeState(prefix + QStringLiteral("-%1.json").arg(run), shared));
  QProcess cases;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUORVEL_DOCUMENT_EMULATORS"), prefix);
  env.insert(QStringLiteral("CI"), QStringLiteral("true"));  // an emulator case that cannot run fails
  cases.setProcessEnvironment(env);
  cases.setProcessChannelMode(QProcess::MergedChannels);
  cases.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=Servers/DocumentContractTest.AMissingDocument*/emulator:"
                              "Servers/DocumentContractTest.OnlyAConfirmedAddress*/emulator")});
  ASSERT_TRUE(cases.waitForFinished(240'000));
  const QByteArray output = cases.readAll();
  EXPECT_EQ(cases.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
  EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
}

}  // namespace
}  // namespace quorvel::cloud::test
