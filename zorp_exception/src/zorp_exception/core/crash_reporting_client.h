#pragma once

#include <QString>

// The crash-reporting service client. Only a mobile build sets one; on the desktop the package keeps
// logging disabled and never calls it.
class CrashReportingClient {
 public:
  virtual ~CrashReportingClient() = default;
  virtual void log(const QString& line) = 0;
  // Fire and forget: the package neither waits for nor looks at the outcome.
  virtual void recordError(const QString& exception, const QString& stackTrace, const QString& reason) = 0;
};
