/*
 * Feeds thrown objects to ZorpException::handle and checks the code it returns, the later delivery
 * on the stream and the lines sent to a crash-reporting client. Further tests pin the defaults of
 * the record and the numbering of the codes. The stream, the client, the logging switch and the
 * log clock belong to the process, so the tests share them. Every handled object leaves a delivery
 * queued in the event loop, which is why tests drain it before they listen or when they finish. A
 * QCoreApplication must exist while they run.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <QCoreApplication>
#include <QThread>
#include <filesystem>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "zorp_exception/core/zorp_grpc_error_helper.h"
#include "zorp_exception/zorp_exception.h"

namespace {

using C = ZorpExceptionCodesEnum;

// Holds a function that throws instead of a ready object, so that exceptions raised inside the
// libraries, as by vector::at or file_size, go through the same path as the package's own.
struct ThrowCase {
  const char* label;
  std::function<void()> raise;
  C::Value expected;
};

// Returns null when nothing was thrown. handle maps null to exceptionNotMapped, so a row that
// unexpectedly does not throw fails unless that is the code it expects.
std::exception_ptr caught(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    // The pointer keeps the exception alive after this handler ends, with its run-time type intact
    // for the classification.
    return std::current_exception();
  }
  return nullptr;
}

// Deliveries that are still queued from earlier handle calls.
void drainEvents() { QCoreApplication::processEvents(); }

}  // namespace

TEST(ZorpExceptionHandleTest, ClassifiesEveryKindIntoItsCode) {
  // Several kinds derive from one another: IndexError is a RangeError, which is an ArgumentError,
  // and UnimplementedError is an UnsupportedError. Their rows fail if a base is tested before the
  // kind derived from it. The cloud rows show that a known code string gives the same result for
  // both classes, while an unknown one falls back by class: firebaseAuthNotMapped for the identity
  // service, exceptionNotMapped for the other.
  const std::vector<ThrowCase> cases = {
      // program faults
      {"index error", [] { throw zorp::IndexError("index 5 of 3"); }, C::coreIndexError},
      {"range error", [] { throw zorp::RangeError("value 300 not in 0..255"); }, C::coreRangeError},
      {"argument error", [] { throw zorp::ArgumentError("bad"); }, C::coreArgumentError},
      {"type error", [] { throw zorp::TypeError("not a text"); }, C::coreTypeError},
      {"unimplemented", [] { throw zorp::UnimplementedError("later"); }, C::coreUnimplementedError},
      {"no such method", [] { throw zorp::NoSuchMethodError("call"); }, C::coreNoSuchMethodError},
      {"unsupported", [] { throw zorp::UnsupportedError("no"); }, C::coreUnsupportedError},
      {"state", [] { throw zorp::StateError("no element"); }, C::coreStateError},
      {"concurrent", [] { throw zorp::ConcurrentModificationError("list"); },
       C::coreConcurrentModificationError},
      {"stack overflow", [] { throw zorp::StackOverflowError("deep"); }, C::coreStackOverflowError},
      {"other fault", [] { throw zorp::Error("fault"); }, C::coreNotMappedError},
      {"vector::at", [] { (void)std::vector<int>{}.at(3); }, C::coreIndexError},
      {"std::invalid_argument", [] { throw std::invalid_argument("x"); }, C::coreArgumentError},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, C::coreOutOfMemoryError},
      {"std::bad_cast", [] { throw std::bad_cast(); }, C::coreTypeError},
      {"std::bad_optional_access", [] { (void)std::optional<int>().value(); }, C::coreTypeError},
      {"json type_error", [] { (void)nlohmann::json("text").get<int>(); }, C::coreTypeError},
      {"std::logic_error", [] { throw std::logic_error("x"); }, C::coreNotMappedError},
      // gRPC
      {"grpc 0", [] { throw zorp::GrpcError(0, "ok"); }, C::grpcNotMapped},
      {"grpc 4", [] { throw zorp::GrpcError(4, "late"); }, C::grpcDeadLineExceeded},
      {"grpc 16", [] { throw zorp::GrpcError(16, "who"); }, C::grpcUnauthenticated},
      {"grpc 17", [] { throw zorp::GrpcError(17, "?"); }, C::grpcNotMapped},
      {"grpc -1", [] { throw zorp::GrpcError(-1, "?"); }, C::grpcNotMapped},
      // identity and other cloud services
      {"auth wrong-password", [] { throw zorp::FirebaseAuthException("wrong-password", "x"); },
       C::firebaseAuthWrongPassword},
      {"cloud wrong-password", [] { throw zorp::FirebaseException("wrong-password", "x"); },
       C::firebaseAuthWrongPassword},
      {"auth unknown", [] { throw zorp::FirebaseAuthException("strange-code", "x"); },
       C::firebaseAuthNotMapped},
      {"cloud unknown", [] { throw zorp::FirebaseException("strange-code", "x"); }, C::exceptionNotMapped},
      {"auth credential type", [] { throw zorp::FirebaseAuthException("zq9k-invalid-credential-type", "x"); },
       C::firebaseAuthInvalidCredentialType},
      {"auth is case-sensitive", [] { throw zorp::FirebaseAuthException("Wrong-Password", "x"); },
       C::firebaseAuthNotMapped},
      // other exceptions
      {"timeout", [] { throw zorp::TimeoutException("5 s"); }, C::exceptionTimeout},
      {"file system", [] { throw zorp::FileSystemException("cannot open", "/x"); },
       C::ioExceptionFileSystemException},
      // the system's reason, where it gave one, decides the code
      {"read-only file system", [] { throw zorp::FileSystemException("cannot open", "/x", EROFS); },
       C::ioExceptionReadOnly},
      {"no permission", [] { throw zorp::FileSystemException("cannot open", "/x", EACCES); },
       C::ioExceptionReadOnly},
      {"not permitted", [] { throw zorp::FileSystemException("cannot open", "/x", EPERM); },
       C::ioExceptionReadOnly},
      {"disk full", [] { throw zorp::FileSystemException("cannot write", "/x", ENOSPC); },
       C::ioExceptionDiskFull},
      {"quota", [] { throw zorp::FileSystemException("cannot write", "/x", EDQUOT); },
       C::ioExceptionDiskFull},
      {"missing", [] { throw zorp::FileSystemException("cannot open", "/x", ENOENT); },
       C::ioExceptionFileMissing},
      {"other reason", [] { throw zorp::FileSystemException("cannot open", "/x", EIO); },
       C::ioExceptionFileSystemException},
      {"std::filesystem", [] { (void)std::filesystem::file_size("/nonexistent/quorvel/file"); },
       C::ioExceptionFileMissing},
      {"socket", [] { throw zorp::SocketException("refused"); }, C::socketException},
      {"other io", [] { throw zorp::IoException("pipe"); }, C::ioExceptionNotMapped},
      {"runtime_error", [] { throw std::runtime_error("x"); }, C::exceptionNotMapped},
      {"json parse_error",
       [] {
         // The object is never closed, so parse throws and j gets no value; the cast merely keeps
         // the compiler from warning about an unused variable.
         const auto j = nlohmann::json::parse("{");
         (void)j;
       },
       C::exceptionNotMapped},
      {"thrown int", [] { throw 42; }, C::exceptionNotMapped},
      {"thrown text", [] { throw "text"; }, C::exceptionNotMapped},
  };
  for (const auto& c : cases) {
    const ResponseStatusModel status = ZorpException::handle(caught(c.raise));
    EXPECT_EQ(status.status, ResponseStatusEnum::failed) << c.label;
    // The thrown text does not travel in the record. "Success" marks a record without a text of
    // its own, even though its status is failed.
    EXPECT_EQ(status.message, QStringLiteral("Success")) << c.label;
    EXPECT_FALSE(status.error) << c.label;
    // Must be an ASSERT: std::get below would throw std::bad_variant_access if the record held an
    // application code.
    ASSERT_TRUE(std::holds_alternative<ZorpExceptionCodesEnum>(status.code)) << c.label;
    // Comparing names makes a mismatch readable in the test output, where the enum values would be
    // bare numbers.
    EXPECT_EQ(std::get<ZorpExceptionCodesEnum>(status.code).name(), ZorpExceptionCodesEnum(c.expected).name())
        << c.label;
  }
  // Rethrowing a null pointer is undefined behaviour, so handle has to test for it before it looks
  // at the type.
  const ResponseStatusModel empty = ZorpException::handle(std::exception_ptr());
  EXPECT_TRUE(empty.hasCode(C::exceptionNotMapped));
  // The records handled above are still queued. Left there, they would reach whichever listener a
  // later test connects before the loop next runs.
  drainEvents();
}

// This overload copies the argument by its static type. A SocketException passed through a
// reference to IoException would be cut down to an IoException and classified as one.
TEST(ZorpExceptionHandleTest, ConcreteObjectOverloadClassifiesByItsType) {
  EXPECT_TRUE(ZorpException::handle(zorp::SocketException("down")).hasCode(C::socketException));
  drainEvents();
}

TEST(ZorpExceptionStreamTest, PublishesInALaterTurnInOrder) {
  // Empties the queue before connecting, since a delivery reaches whoever is connected when it
  // runs, not when the record was handled.
  drainEvents();
  std::vector<QString> seen;
  auto connection = QObject::connect(ZorpException::streamException(), &ZorpExceptionStream::received,
                                     [&](const ResponseStatusModel& s) { seen.push_back(s.codeText()); });
  ZorpException::handle(zorp::SocketException("a"));
  ZorpException::handle(zorp::TimeoutException("b"));
  // handle merely queues the signal, so a listener cannot run in the middle of the code that is
  // still dealing with the failure.
  EXPECT_TRUE(seen.empty()) << "delivered before handle returned";
  drainEvents();
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("ZorpExceptionCodesEnum.socketException"),
                                        QStringLiteral("ZorpExceptionCodesEnum.exceptionTimeout")}));
  // The stream outlives this test and the lambda refers to a local vector, so a connection left
  // open would write to a destroyed object.
  QObject::disconnect(connection);

  // A listener that subscribes later does not see earlier records.
  std::vector<QString> late;
  // Both earlier records were delivered by the last drain, and the stream keeps no history to
  // replay.
  connection = QObject::connect(ZorpException::streamException(), &ZorpExceptionStream::received,
                                [&](const ResponseStatusModel& s) { late.push_back(s.codeText()); });
  drainEvents();
  EXPECT_TRUE(late.empty());
  QObject::disconnect(connection);
}

TEST(ZorpExceptionStreamTest, ARecordHandledOnAWorkerReachesListenersOnTheUiThread) {
  drainEvents();
  std::vector<QThread*> threads;
  // Without a context object the lambda runs directly on the thread that emits the signal. The
  // recorded thread therefore shows where the emission took place.
  auto connection =
      QObject::connect(ZorpException::streamException(), &ZorpExceptionStream::received,
                       [&](const ResponseStatusModel&) { threads.push_back(QThread::currentThread()); });
  std::thread worker([] { ZorpException::handle(zorp::IoException("pipe")); });
  // Once the worker is joined, its record has been posted, so a single drain on this thread is
  // enough to see it.
  worker.join();
  drainEvents();
  // Stops here if nothing arrived, because the next line reads the first element.
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], QCoreApplication::instance()->thread());
  QObject::disconnect(connection);
}

TEST(ZorpExceptionLogTest, LineFormatWithAndWithoutMicroseconds) {
  // QDateTime ends at milliseconds, here 123. The microseconds beyond them are handed over
  // separately and appended as digits: 123 and 456 give .123456.
  const QDateTime at(QDate(2024, 5, 1), QTime(13, 45, 12, 123));
  EXPECT_EQ(
      ZorpException::formatLogLine("ERROR", {at, 456}, "Error", "errorData", "boom"),
      QStringLiteral("ERROR Time 2024-05-01 13:45:12.123456 TAG {Error} | KEY {errorData} | DATA {boom}"));
  // Zero microseconds add no digits, so the stamp ends in .123 and not in .123000.
  EXPECT_EQ(ZorpException::formatLogLine("INFO", {at, 0}, "Info", "createFolder", "/a"),
            QStringLiteral("INFO Time 2024-05-01 13:45:12.123 TAG {Info} | KEY {createFolder} | DATA {/a}"));
  // Padding to three digits matters: 7 must become 007, as .1237 would read as a different time.
  EXPECT_EQ(ZorpException::formatLogLine("INFO", {at, 7}, "Info", "k", "d"),
            QStringLiteral("INFO Time 2024-05-01 13:45:12.123007 TAG {Info} | KEY {k} | DATA {d}"));
}

namespace {
// Keeps what it is given in order of arrival. The stack trace is dropped, and an error is stored
// as its text and reason joined by " / ".
class RecordingClient : public CrashReportingClient {
 public:
  void log(const QString& line) override { lines.push_back(line); }
  void recordError(const QString& exception, const QString&, const QString& reason) override {
    errors.push_back(exception + " / " + reason);
  }
  std::vector<QString> lines;
  std::vector<QString> errors;
};
}  // namespace

// One test, because the desktop switch holds for the life of the process.
TEST(ZorpExceptionLogTest, MobileClientLogsUntilDesktopInitialisationDisablesIt) {
  // Static because ZorpException keeps the bare pointer for the rest of the process and never
  // releases it; a local object would leave it dangling after this test.
  static RecordingClient client;
  // A fixed time makes whole lines comparable, and zero microseconds keep the stamp at three
  // decimals.
  ZorpException::setLogClock([] {
    return ZorpException::LogTime{QDateTime(QDate(2024, 5, 1), QTime(13, 45, 12, 123)), 0};
  });
  ZorpException::initialize(&client);
  RecordingClient other;
  // The second client is refused before it is stored, so this local object may safely go out of
  // scope.
  EXPECT_THROW(ZorpException::initialize(&other), zorp::StateError);

  ZorpException::handle(zorp::SocketException("refused"));
  // One handled object writes three lines: its text and its type before classification, then the
  // code chosen for it.
  ASSERT_EQ(client.lines.size(), 3u);
  EXPECT_EQ(client.lines[0],
            QStringLiteral("ERROR Time 2024-05-01 13:45:12.123 TAG {Error} | KEY {errorData} | "
                           "DATA {refused}"));
  // The type is the demangled run-time name with its namespace, not the mangled form that typeid
  // gives.
  EXPECT_TRUE(client.lines[1].contains(QStringLiteral("KEY {errorType} | DATA {zorp::SocketException}")));
  EXPECT_TRUE(client.lines[2].endsWith(
      QStringLiteral("KEY {zorpExceptionCode} | DATA {ZorpExceptionCodesEnum.socketException}")));
  ASSERT_EQ(client.errors.size(), 1u);
  // The crash report carries the thrown text and the qualified code as its reason, unlike the
  // returned record, whose message stays "Success".
  EXPECT_EQ(client.errors[0], QStringLiteral("refused / ZorpExceptionCodesEnum.socketException"));
  ZorpException::i("data", "key");
  EXPECT_TRUE(client.lines.back().endsWith(QStringLiteral("TAG {Info} | KEY {key} | DATA {data}")));

  // Passing no client sets a switch that nothing turns back on. The earlier client stays
  // registered, but the switch is tested before it is used. This has to come after the checks that
  // need logging.
  ZorpException::initialize();  // the desktop
  EXPECT_TRUE(ZorpException::isLoggingDisabled());
  const auto before = client.lines.size();
  ZorpException::handle(zorp::TimeoutException("late"));
  ZorpException::e("data", "key");
  ZorpException::i("data", "key", "Tag");
  // Neither the handled object nor the two direct calls reached the client, although it is still
  // registered.
  EXPECT_EQ(client.lines.size(), before);
  EXPECT_EQ(client.errors.size(), 1u);
  // An empty function restores the system clock, so the fixed time does not leak into other tests.
  ZorpException::setLogClock({});
  drainEvents();
}

TEST(ResponseStatusModelTest, DefaultsAndApplicationCodes) {
  // A default record is a success that still carries a code, exceptionDefault, so the status and
  // not the code tells whether something failed.
  const ResponseStatusModel status;
  EXPECT_EQ(status.status, ResponseStatusEnum::success);
  EXPECT_EQ(status.message, QStringLiteral("Success"));
  EXPECT_TRUE(status.hasCode(C::exceptionDefault));

  const auto deleted = ResponseStatusModel::fromAppCode(AppResponseCodesEnum::testDeleted);
  EXPECT_EQ(deleted.status, ResponseStatusEnum::success);
  EXPECT_EQ(deleted.message, QStringLiteral("Success"));
  EXPECT_TRUE(deleted.hasCode(AppResponseCodesEnum::testDeleted));
  // hasCode first checks which enumeration the record holds, so values of the two are never
  // compared by their numbers.
  EXPECT_FALSE(deleted.hasCode(C::exceptionDefault));
  EXPECT_EQ(deleted.codeText(), QStringLiteral("AppResponseCodesEnum.testDeleted"));
  // The status comes from the application code itself: testDeleted is a success, this one a
  // failure and the next one information.
  EXPECT_EQ(ResponseStatusModel::fromAppCode(AppResponseCodesEnum::httpFailedToDownload).status,
            ResponseStatusEnum::failed);
  EXPECT_EQ(ResponseStatusModel::fromAppCode(AppResponseCodesEnum::deviceHistoryMode).status,
            ResponseStatusEnum::info);
}

TEST(ZorpExceptionCodesEnumTest, NamesFollowDeclarationOrder) {
  const auto all = ZorpExceptionCodesEnum::values();
  // The 49 codes up to socketException have the numbers 0 to 48, and the eight added later have 49
  // to 56. A new code goes at the end, and kCount, this total and the check of the last name must
  // follow it.
  ASSERT_EQ(all.size(), 57u);
  EXPECT_EQ(all.front().name(), QStringLiteral("exceptionDefault"));
  // Fixed positions catch an insertion in the middle: one code added before the gRPC group would
  // move this name to 33.
  EXPECT_EQ(all[32].name(), QStringLiteral("grpcDeadLineExceeded"));
  EXPECT_EQ(all[48].text(), QStringLiteral("ZorpExceptionCodesEnum.socketException"));
  // Codes added later come after it, so the earlier ones keep their numbers.
  EXPECT_EQ(all[53].name(), QStringLiteral("firebaseAuthEmailDeliveryUnavailable"));
  EXPECT_EQ(all.back().name(), QStringLiteral("ioExceptionFileMissing"));
  // fromName returns an optional, so a name it does not recognise compares unequal and fails, as
  // does one that leads to another code.
  for (const auto code : all) EXPECT_EQ(ZorpExceptionCodesEnum::fromName(code.name()), code);
  EXPECT_EQ(AppResponseCodesEnum::values().size(), 22u);
  for (const auto code : AppResponseCodesEnum::values())
    EXPECT_EQ(AppResponseCodesEnum::fromName(code.name()), code);
}
