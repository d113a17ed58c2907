/*
 * Gives the platform tests file helpers, ways to run the Qt event loop for a while, and a sink
 * that stores notifications instead of showing them.
 */
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

#include "navigation/controllers/notification_controller.h"
#include "zorp_exception/models/response_status_model.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QString, which Qt can be built to change.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace platform_test {

// Creates missing parent folders first. A failed ASSERT only leaves this helper; the calling test
// goes on.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// A file that cannot be opened reads the same as an empty one.
inline QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Lets queued deliveries of the event loop run.
inline void spin(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

template <typename Pred>
bool spinUntil(Pred pred, int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Asked once more, so a condition met in the last round before the limit still counts.
  return pred();
}

// Records what would be shown to the user.
class RecordingSink : public NotificationSink {
 public:
  RecordingSink() { NotificationController::setSink(this); }
  ~RecordingSink() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel& response, const AppAlertModel&) override {
    alerts.push_back(response);
  }
  void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override {
    messages.push_back(response);
  }

  std::vector<ResponseStatusModel> alerts;
  std::vector<ResponseStatusModel> messages;
};

}  // namespace platform_test
