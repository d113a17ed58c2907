/*
 * Checks HttpService against servers on the loopback interface, and AsyncHelper's retry with
 * time-outs on a virtual clock. In the network tests client and server share one thread: waiting
 * for a download runs the event loop, which also lets the server's socket handlers answer. The
 * tests then look at the returned status, the folder on disk and the raw requests the server kept.
 * The retry tests need no network; a scripted action sleeps on the virtual scheduler, so minutes
 * of time-outs pass without real waiting.
 */
#include "platform/services/http_service.h"
#include "platform/helpers/async_helper.h"
#include "platform/services/file_service.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <map>
#include <stdexcept>

#include "endless_http_server.h"
#include "platform_test_support.h"
#include "quorvel_async/virtual_scheduler.h"

using platform_test::readFile;

namespace {

// A loopback HTTP/1.1 server answering each path with a canned reply; it keeps what it was sent.
class LoopbackServer {
 public:
  // The announced length can differ from the body, which is how a test makes a reply that breaks
  // off early.
  struct Reply {
    int status = 200;
    QByteArray body;
    std::optional<qint64> contentLength;  // default: the body's size
  };

  LoopbackServer() {
    // Port 0 lets the system pick a free port, so url() must ask the server for the real one.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      // Takes connections until none is pending, since several may be waiting when the signal is
      // handled.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      }
    });
  }

  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  void set(const QString& path, Reply reply) { replies_[path] = std::move(reply); }

  // Raw requests in order of arrival, recorded before the path is looked up, so those answered
  // with 404 count as well.
  std::vector<QByteArray> requests;

 private:
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    // A request head may arrive in several parts, so the parts are collected per socket until the
    // blank line that ends the head.
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    requests.push_back(buffer);
    // The request line "GET /fw.bin HTTP/1.1" splits at the spaces, and index 1 is "/fw.bin".
    // value() gives an empty path instead of failing when there is no such part.
    const QByteArray path = buffer.split(' ').value(1);
    const auto it = replies_.find(QString::fromLatin1(path));
    const Reply reply = it == replies_.end() ? Reply{404, "not found"} : it->second;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    // For {200, "abc", 10} this announces 10 bytes while 3 are sent.
    head += "Content-Length: " + QByteArray::number(reply.contentLength.value_or(reply.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + reply.body);
    // Closes after the pending bytes are written, so the reply is not cut off here.
    socket->disconnectFromHost();
    // Has to come last: it ends the life of the string that buffer refers to.
    buffers_.erase(socket);
  }

  QTcpServer server_;
  std::map<QString, Reply> replies_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

class HttpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = std::make_unique<FileService>(dir_.filePath("docs"));
    files_->initFolders();
    http_ = std::make_unique<HttpService>(files_.get());
    http_->setTokenProvider([] { return QStringLiteral("id-token-1"); });
  }

  // Order matters: http_ holds a plain pointer to the service owned by files_, and members are
  // destroyed in reverse, so http_ goes first.
  QTemporaryDir dir_;
  std::unique_ptr<FileService> files_;
  std::unique_ptr<HttpService> http_;
  LoopbackServer server_;
};

}  // namespace

TEST_F(HttpServiceTest, DownloadWritesTheBodyOnlyForACompleteSuccessfulAnswer) {
  server_.set("/fw.bin", {200, "FIRMWARE"});
  server_.set("/gone", {404, "<html>not here</html>"});
  server_.set("/short", {200, "abc", 10});
  server_.set("/error", {500, "oops"});
  const QString folder = files_->_updateFolder();
  const auto failed = ResponseStatusModel::fromAppCode(AppResponseCodesEnum::httpFailedToDownload);

  EXPECT_EQ(QCoro::waitFor(http_->downloadFile(server_.url("/fw.bin"), folder, "fw.bin")),
            ResponseStatusModel{});
  EXPECT_EQ(readFile(folder + "/fw.bin"), QByteArray("FIRMWARE"));

  struct Case {
    const char* path;
    const char* name;
  };
  for (const Case& c : {Case{"/gone", "gone.bin"}, Case{"/error", "error.bin"}}) {
    EXPECT_EQ(QCoro::waitFor(http_->downloadFile(server_.url(c.path), folder, c.name)), failed) << c.path;
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + c.name)) << c.path;
  }
  // The body ends before its announced length.
  const auto truncated = QCoro::waitFor(http_->downloadFile(server_.url("/short"), folder, "short.bin"));
  // The status line said 200, so success must depend on the complete body too and not on the
  // status alone.
  EXPECT_TRUE(truncated.isFailed());
  EXPECT_FALSE(QFileInfo::exists(folder + "/short.bin"));
  // A failed download leaves an earlier file as it was.
  EXPECT_EQ(QCoro::waitFor(http_->downloadFile(server_.url("/gone"), folder, "fw.bin")), failed);
  EXPECT_EQ(readFile(folder + "/fw.bin"), QByteArray("FIRMWARE"));
}

TEST_F(HttpServiceTest, AnEndlessFirmwareDownloadStopsAtItsCapHoldingAboutThat) {
  HttpService::DownloadLimits limits;
  // 16 MiB, which is 256 of the 64 KiB pieces below.
  limits.maxBytes = 16 << 20;
  http_->setDownloadLimits(limits);
  const QByteArray piece(64 * 1024, 'x');
  // Three ways to exceed the cap: a body that ends only with the connection, chunks without a last
  // one, and an announced length above it. The chunk size is written in hexadecimal, so 65536
  // becomes "10000".
  const struct {
    const char* name;
    QByteArray head;
    QByteArray piece;
  } cases[] = {
      {"no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", piece},
      {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n"},
      {"a length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\n", piece},
  };
  const QString folder = files_->_updateFolder();
  for (const auto& c : cases) {
    // Sends at most 16 times the cap, so a client that never stops still ends.
    platform_test::EndlessHttpServer server(c.head, c.piece, 16 * limits.maxBytes);
    // Made anew for every case, just before the download, so that memory used by earlier cases
    // does not count as growth.
    const platform_test::PeakMemory peak;
    const auto status = QCoro::waitFor(http_->downloadFile(server.url("/Kavel.bin"), folder, "Kavel.bin"));
    EXPECT_EQ(status, HttpService::_setResponseError()) << c.name;
    EXPECT_FALSE(QFileInfo::exists(folder + "/Kavel.bin")) << c.name;
    // What went beyond the cap is what the sockets hold, not the rest of the reply.
    EXPECT_LT(server.sent, 4 * limits.maxBytes) << c.name << ": " << server.sent / (1 << 20) << " MiB sent";
    // Skipped where the peak cannot be measured. The bound of 64 MiB leaves room for buffers but
    // is far below the 256 MiB the server is willing to send.
    if (const auto grown = peak.grown()) {
      EXPECT_LT(*grown, 4 * limits.maxBytes)
          << c.name << ": the peak grew by " << *grown / (1 << 20) << " MiB";
    }
  }
}

TEST_F(HttpServiceTest, DownloadOutsideTheRootOrUnderAPathNameFetchesNothing) {
  server_.set("/fw.bin", {200, "FIRMWARE"});
  const auto failed = ResponseStatusModel::fromAppCode(AppResponseCodesEnum::httpFailedToDownload);
  EXPECT_EQ(QCoro::waitFor(http_->downloadFile(server_.url("/fw.bin"), dir_.path(), "fw.bin")), failed);
  EXPECT_EQ(
      QCoro::waitFor(http_->downloadFile(server_.url("/fw.bin"), files_->rootFolder() + "/nope", "fw.bin")),
      failed);
  // Both folders, one outside the root and one missing inside it, are turned down before any
  // request goes out.
  EXPECT_TRUE(server_.requests.empty());
  EXPECT_EQ(QCoro::waitFor(http_->downloadFile(server_.url("/fw.bin"), files_->_updateFolder(), "../fw.bin")),
            ResponseStatusModel::fromAppCode(AppResponseCodesEnum::fileInvalidAppFolder));
  // From General/Updates the name "../fw.bin" would lead into General.
  EXPECT_FALSE(QFileInfo::exists(files_->_generalFolder() + "/fw.bin"));
}

TEST_F(HttpServiceTest, TheTokenGoesOnlyToOurOwnHosts) {
  server_.set("/fw.bin", {200, "FIRMWARE"});
  QCoro::waitFor(http_->downloadFile(server_.url("/fw.bin"), files_->_updateFolder(), "a.bin"));
  http_->setServiceHosts({"127.0.0.1"});
  QCoro::waitFor(http_->downloadFile(server_.url("/fw.bin"), files_->_updateFolder(), "b.bin"));
  ASSERT_EQ(server_.requests.size(), 2u);
  EXPECT_FALSE(server_.requests[0].toLower().contains("authorization"));
  EXPECT_TRUE(server_.requests[1].contains("Bearer id-token-1"));
}

TEST_F(HttpServiceTest, OptionsCarryTheBearerTokenAndJsonContentType) {
  // Without a token provider the header is still present, with nothing after "Bearer ".
  HttpService anonymous(files_.get());
  const auto headers = anonymous.options().headers;
  ASSERT_EQ(headers.size(), 2);
  EXPECT_EQ(headers[0], (std::pair<QByteArray, QByteArray>{"Authorization", "Bearer "}));
  EXPECT_EQ(headers[1], (std::pair<QByteArray, QByteArray>{"Content-Type", "application/json"}));

  server_.set("/users/u1", {200, R"({"id":"u1"})"});
  const auto response = QCoro::waitFor(http_->send("GET", server_.url("/users/u1")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, QByteArray(R"({"id":"u1"})"));
  ASSERT_EQ(server_.requests.size(), 1u);
  EXPECT_TRUE(server_.requests[0].contains("Authorization: Bearer id-token-1"));
  EXPECT_TRUE(server_.requests[0].toLower().contains("content-type: application/json"));
}

namespace {

// An action whose tries answer after the given virtual delays; a negative delay throws at once.
struct ScriptedAction {
  quorvel::VirtualScheduler& scheduler;
  std::vector<std::int64_t> delays;
  int tries = 0;
  std::vector<std::int64_t> startedAt;

  QCoro::Task<int> operator()() {
    // The number of the try is also its result, so a value of 2 shows that the third try answered.
    const int index = tries++;
    startedAt.push_back(scheduler.nowMs());
    // More tries than scripted make at() throw, which shows up as an unexpected error in the
    // outcome instead of passing unnoticed.
    const std::int64_t delay = delays.at(static_cast<std::size_t>(index));
    if (delay < 0) throw std::runtime_error("refused");
    co_await scheduler.sleep(delay);
    co_return index;
  }
};

struct Outcome {
  std::optional<int> value;
  std::string error;
  // Stays -1 if the body never finishes, which no virtual end time can equal.
  std::int64_t endedAt = -1;
};

Outcome runRetry(quorvel::VirtualScheduler& scheduler, ScriptedAction& action, int retries) {
  Outcome outcome;
  // The coroutine uses the captures stored in this lambda object, so the lambda must be a named
  // local that lives until the scheduler is idle. Calling a temporary lambda would leave dangling
  // captures after the first suspension.
  auto body = [&]() -> QCoro::Task<> {
    try {
      std::function<QCoro::Task<int>()> each = [&] { return action(); };
      outcome.value = co_await AsyncHelper::retryTimeout<int>(std::move(each), retries, &scheduler);
    } catch (const zorp::TimeoutException&) {
      outcome.error = "timeout";
    } catch (const std::exception& e) {
      outcome.error = e.what();
    }
    outcome.endedAt = scheduler.nowMs();
  };
  auto task = body();
  // The call above already ran the body to its first suspension; this moves virtual time on until
  // nothing is scheduled any more.
  scheduler.runUntilIdle();
  return outcome;
}

}  // namespace

TEST(AsyncHelperRetryTimeout, RetriesOnlyTimeOutsFifteenSecondsEach) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> delays;
    int retries;
    std::optional<int> value;
    std::string error;
    int tries;
    std::int64_t endedAt;
  };
  // The number of retries counts all tries, the first included: with 1 there is no second one. In
  // the second case two tries are cut off at 15000 and 30000, and the third answers 14000 later,
  // at 44000. Five time-outs end at 5 * 15000 = 75000, and the sixth scripted delay is not used.
  const Case cases[] = {
      {"answers at once", {0}, 5, 0, "", 1, 0},
      {"time-out, time-out, success", {20000, 20000, 14000}, 5, 2, "", 3, 44000},
      {"other failure is not retried", {-1, 0}, 5, std::nullopt, "refused", 1, 0},
      {"one try only", {20000, 0}, 1, std::nullopt, "timeout", 1, 15000},
      {"all five time out", {20000, 20000, 20000, 20000, 20000, 0}, 5, std::nullopt, "timeout", 5, 75000},
  };
  for (const auto& c : cases) {
    quorvel::VirtualScheduler scheduler(0);
    ScriptedAction action{scheduler, c.delays};
    const Outcome outcome = runRetry(scheduler, action, c.retries);
    EXPECT_EQ(outcome.value, c.value) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    EXPECT_EQ(action.tries, c.tries) << c.name;
    EXPECT_EQ(outcome.endedAt, c.endedAt) << c.name;
  }
  // Tries follow one another without a pause.
  quorvel::VirtualScheduler scheduler(0);
  ScriptedAction action{scheduler, {20000, 20000, 1000}};
  runRetry(scheduler, action, 5);
  // Each start falls exactly on the previous time-out; a pause between tries would shift the
  // second and third values.
  EXPECT_EQ(action.startedAt, (std::vector<std::int64_t>{0, 15000, 30000}));
}
