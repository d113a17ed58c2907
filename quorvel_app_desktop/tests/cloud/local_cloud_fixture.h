#pragma once

#include "cloud/cloud_http.h"
#include "cloud/cloud_settings.h"
#include "cloud/document_client.h"
#include "cloud/identity_client.h"
#include "quorvel_async/qt_scheduler.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>

namespace quorvel::cloud::test {

using Json = nlohmann::ordered_json;
// A value as the database compares maps, whatever their key order: the database serves fields in key order,
// not in the order they were written.
inline nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// Runs a coroutine to its end on a nested event loop. The failure is carried out of the loop by hand:
// QCoro's waitFor never returns for a task that ends with an exception.
template <typename T>
T await(QCoro::Task<T>&& task) {
  using Outcome = std::pair<std::optional<T>, std::exception_ptr>;
  auto wrapped = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
    try {
      co_return Outcome{co_await std::move(inner), nullptr};
    } catch (...) {
      co_return Outcome{std::nullopt, std::current_exception()};
    }
  }(std::move(task));
  Outcome outcome = QCoro::waitFor(std::move(wrapped));
  if (outcome.second) std::rethrow_exception(outcome.second);
  return std::move(*outcome.first);
}
inline void await(QCoro::Task<void>&& task) {
  struct Failure {
    std::exception_ptr error;
  };
  auto wrapped = [](QCoro::Task<void> inner) -> QCoro::Task<Failure> {
    try {
      co_await std::move(inner);
    } catch (...) {
      co_return Failure{std::current_exception()};
    }
    co_return Failure{};
  }(std::move(task));
  if (const Failure failure = QCoro::waitFor(std::move(wrapped)); failure.error)
    std::rethrow_exception(failure.error);
}

// Declared after a test's own clients: when it goes, the exchanges still open end, so the calls a time-out
// gave up on finish while those clients still live.
struct OpenExchangesEnd {
  CloudHttp& http;
  ~OpenExchangesEnd() { http.abortAll(); }
};

// The local back end program as a child of the test, started with fork and exec, which ThreadSanitizer
// follows: after QProcess has started a child it no longer sees this thread's locks. The child goes with
// the test program, and is killed when this goes.
class LocalBackEndProcess {
 public:
  LocalBackEndProcess() = default;
  ~LocalBackEndProcess();
  LocalBackEndProcess(const LocalBackEndProcess&) = delete;
  LocalBackEndProcess& operator=(const LocalBackEndProcess&) = delete;

  // Starts `program`; the first line it prints within `waitMs`, empty when none came.
  QByteArray start(const QString& program, const QStringList& args, int waitMs);
  void kill();
  bool waitForFinished(int waitMs);

 private:
  int pid_ = -1;
  int out_ = -1;  // the child's output, open while it runs (it prints nothing after its first line)
};

// What a browser opened with `opened` (the sign-in's forwarding page, a file: URL) is sent on to: the address
// of its refresh. Invalid when it is no such page.
QUrl forwardedFrom(const QUrl& opened);

// Starts the local back end program in `process` on a free loopback port, with its data in `dataDir`, and
// returns its port, or 0 with the reason in `why`. The waits end with the child's answer; a minute allows
// for a loaded machine.
quint16 launchLocalBackEnd(LocalBackEndProcess& process, const QString& dataDir, const QStringList& extraArgs,
                           QString& why);

// Starts the local back end as its own process on a free loopback port for each test.
class LocalCloudTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override;

  void start(QStringList extraArgs);
  void restart(QStringList extraArgs) {
    TearDown();
    start(std::move(extraArgs));
  }

  // Raw calls to the back end's test endpoints.
  Json testCall(const QByteArray& method, const QString& path, const Json& body = Json());
  Json outbox() { return testCall("GET", QStringLiteral("/local/outbox"))["messages"]; }
  void seed(const QString& collection, const QString& id, const Json& map);
  void injectFault(const QString& pathPrefix, int status, const QString& grpcStatus = {}, int count = 1);
  // An answer in neither service's words: `body` as it is (a gateway's page, or nothing).
  void injectBareFault(const QString& pathPrefix, int status, const QByteArray& body,
                       const QByteArray& contentType = "text/html", int count = 1);
  // Applies the last verification e-mail sent to the address.
  void verifyFromOutbox(const QString& email);

  // A client pair of its own (another installation of the program).
  struct Clients {
    std::unique_ptr<MemorySessionStore> store;
    std::unique_ptr<IdentityClient> identity;
    std::unique_ptr<DocumentClient> documents;
  };
  Clients makeClients();
  // Signs up and in on the given clients.
  void signUp(Clients& c, const QString& email, const QString& password = QStringLiteral("secret1"));
  // Confirms the signed-in account's address as its owner does, and signs in again, as the program's next
  // sign-in after the confirmation does.
  void confirm(IdentityClient& identity, const QString& password = QStringLiteral("secret1"));

  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

  QTemporaryDir dataDir_;
  std::unique_ptr<LocalBackEndProcess> server_;
  quint16 port_ = 0;
  CloudSettings settings_;
  QtScheduler scheduler_;
  CloudHttp http_;
  Clients main_;
};

}  // namespace quorvel::cloud::test
