#include "zorp_exception/zorp_exception.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "quorvel_async/mailbox.h"
#include "zorp_exception/core/zorp_error_helper.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/core/zorp_grpc_error_helper.h"

namespace {

bool g_loggingDisabled = false;
CrashReportingClient* g_client = nullptr;
ZorpExceptionStream* g_stream = nullptr;  // process-lived, never closed
// Where records handled on other threads go to the interface thread's listeners: made there with the
// application, and process-lived too.
std::atomic<quorvel::Mailbox*> g_toInterface{nullptr};

bool onInterfaceThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

ZorpException::LogTime systemLogTime() {
  const auto now = std::chrono::system_clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  return {QDateTime::fromMSecsSinceEpoch(us / 1000), static_cast<int>(us % 1000)};
}

std::function<ZorpException::LogTime()>& logClock() {
  static std::function<ZorpException::LogTime()> clock = systemLogTime;
  return clock;
}

QString demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && out ? out.get() : name);
}

// The text and the run-time type name of a thrown object.
std::pair<QString, QString> describe(const std::exception_ptr& error) {
  if (!error) return {QStringLiteral("null"), QStringLiteral("Null")};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& ex) {
    return {QString::fromUtf8(ex.what()), demangle(typeid(ex).name())};
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return {QString(), type ? demangle(type->name()) : QStringLiteral("unknown")};
  }
}

}  // namespace

void ZorpException::initialize(CrashReportingClient* client) {
  if (client == nullptr) {
    g_loggingDisabled = true;
    return;
  }
  if (g_client != nullptr) throw zorp::StateError("The crash-reporting client is already set");
  g_client = client;
}

bool ZorpException::isLoggingDisabled() { return g_loggingDisabled; }

ResponseStatusModel ZorpException::handle(std::exception_ptr error) noexcept {
  try {
    handleInitialLogs(error);
    ResponseStatusModel status;
    if (ZorpErrorHelper::isError(error)) {
      status = ZorpErrorHelper::handle(error);
    } else {
      bool handled = false;
      try {
        if (error) std::rethrow_exception(error);
      } catch (const zorp::GrpcError& grpc) {
        status = ZorpGrpcErrorHelper::handle(grpc);
        handled = true;
      } catch (...) {
      }
      if (!handled) status = ZorpExceptionHelper::handle(error);
    }
    publish(status);
    return status;
  } catch (...) {
    // Only a failure of the package itself (out of memory while building texts) gets here.
    return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionNotMapped);
  }
}

void ZorpException::handleInitialLogs(std::exception_ptr error) {
  const auto [text, type] = describe(error);
  e(text, QStringLiteral("errorData"));
  e(type, QStringLiteral("errorType"));
}

void ZorpException::submitError(const QString& exception, ZorpExceptionCodesEnum code,
                                const ResponseStatusModel& status, const QString& stackTrace) {
  e(status.codeText(), QStringLiteral("zorpExceptionCode"));
  if (g_loggingDisabled || g_client == nullptr) return;
  try {
    g_client->recordError(exception, stackTrace, code.text());
  } catch (...) {
    // The crash report's own failure is swallowed.
  }
}

void ZorpException::e(const QString& data, const QString& key) {
  if (g_loggingDisabled || g_client == nullptr) return;
  g_client->log(formatLogLine(QStringLiteral("ERROR"), logClock()(), QStringLiteral("Error"), key, data));
}

void ZorpException::i(const QString& data, const QString& key, const QString& tag) {
  if (g_loggingDisabled || g_client == nullptr) return;
  g_client->log(formatLogLine(QStringLiteral("INFO"), logClock()(), tag, key, data));
}

QString ZorpException::formatLogLine(const QString& level, const LogTime& now, const QString& tag,
                                     const QString& key, const QString& data) {
  QString stamp = now.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  if (now.microseconds != 0) stamp += QStringLiteral("%1").arg(now.microseconds, 3, 10, QLatin1Char('0'));
  return level + QStringLiteral(" Time ") + stamp + QStringLiteral(" TAG {") + tag +
         QStringLiteral("} | KEY {") + key + QStringLiteral("} | DATA {") + data + QStringLiteral("}");
}

void ZorpException::setLogClock(std::function<LogTime()> clock) {
  logClock() = clock ? std::move(clock) : systemLogTime;
}

ZorpExceptionStream* ZorpException::streamException() {
  if (g_stream == nullptr) {
    g_stream = new ZorpExceptionStream();
    // Listeners live on the UI thread; deliveries are posted there whichever thread handled the error.
    if (QCoreApplication* app = QCoreApplication::instance()) g_stream->moveToThread(app->thread());
  }
  return g_stream;
}

namespace {

// Made with the application, on its thread and before any worker of it exists, so no record handled on a
// worker finds them missing. A later application on the same thread gets a mailbox of its own loop; the
// old one stays, as a worker may still hold it.
void makeTheWayToTheInterface() {
  ZorpException::streamException();
  g_toInterface.store(new quorvel::Mailbox, std::memory_order_release);
}
Q_COREAPP_STARTUP_FUNCTION(makeTheWayToTheInterface)

}  // namespace

void ZorpException::publish(const ResponseStatusModel& status) {
  ZorpExceptionStream* stream = streamException();
  // Listeners get the record after handle has returned it, in a later turn of the event loop. From another
  // thread it goes through the mailbox, which ThreadSanitizer sees.
  if (!onInterfaceThread()) {
    if (quorvel::Mailbox* box = g_toInterface.load(std::memory_order_acquire);
        box && box->post([stream, status] { emit stream->received(status); }))
      return;
  }
  QMetaObject::invokeMethod(
      stream, [stream, status] { emit stream->received(status); }, Qt::QueuedConnection);
}
