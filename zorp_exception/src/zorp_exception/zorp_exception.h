#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>

#include "zorp_exception/core/crash_reporting_client.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/models/response_status_model.h"

// The error stream: every record that ZorpException::handle produced, in order, each delivered in a later
// turn of the event loop. Connect to `received`.
class ZorpExceptionStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void received(const ResponseStatusModel& status);
};

// The one place where a thrown object becomes a value. Typical use:
//   try { ... } catch (...) { return ZorpException::handle(std::current_exception()); }
class ZorpException {
 public:
  // Called once by start-up before anything else. Without a client (the desktop) logging and crash
  // reports are disabled for the life of the process. With a client (a mobile build) it is taken once;
  // a second client is a program fault (zorp::StateError).
  static void initialize(CrashReportingClient* client = nullptr);

  // Classifies the thrown object, logs it, submits it and publishes a failed record (message "Success",
  // code the classified value) on the error stream. Never throws.
  static ResponseStatusModel handle(std::exception_ptr error) noexcept;
  // Convenience for a concrete thrown object; classified by its static type.
  template <typename E>
  requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>) static ResponseStatusModel
      handle(E&& error) {
    return handle(std::make_exception_ptr(std::forward<E>(error)));
  }

  static void submitError(const QString& exception, ZorpExceptionCodesEnum code,
                          const ResponseStatusModel& status, const QString& stackTrace);

  static void e(const QString& data, const QString& key);
  static void i(const QString& data, const QString& key, const QString& tag = QStringLiteral("Info"));

  // Created at the first use, never closed.
  static ZorpExceptionStream* streamException();

  // The local time of log lines. Microseconds are apart because QDateTime holds milliseconds only.
  struct LogTime {
    QDateTime time;
    int microseconds = 0;  // 0..999 beyond the milliseconds
  };
  // "ERROR Time 2024-05-01 13:45:12.123456 TAG {Error} | KEY {k} | DATA {d}"
  static QString formatLogLine(const QString& level, const LogTime& now, const QString& tag,
                               const QString& key, const QString& data);
  // Replaceable for tests.
  static void setLogClock(std::function<LogTime()> clock);
  static bool isLoggingDisabled();

 private:
  static void publish(const ResponseStatusModel& status);
  static void handleInitialLogs(std::exception_ptr error);
  friend class ZorpExceptionHelper;
  friend class ZorpErrorHelper;
  friend class ZorpGrpcErrorHelper;
};
