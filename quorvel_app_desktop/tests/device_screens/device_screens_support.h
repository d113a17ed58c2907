#pragma once

#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "zorp_exception/core/zorp_exception_helper.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace device_screens_test {

// What the user was told: alerts and messages with their code, status, duration and close flag.
struct Told {
  QString code;
  ResponseStatusEnum status;
  int duration;
  bool canClose;
  QString text;  // as the user reads it
};

class RecordingSink : public NotificationSink {
 public:
  RecordingSink() { NotificationController::setSink(this); }
  ~RecordingSink() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel& response, const AppAlertModel& data) override {
    alerts.push_back({response.codeText(), response.status, data.duration, data.canClose,
                      ZorpExceptionHelper::getMessage(response)});
  }
  void snackBar(const ResponseStatusModel& response, const AppAlertModel& data) override {
    messages.push_back({response.codeText(), response.status, data.duration, data.canClose,
                        ZorpExceptionHelper::getMessage(response)});
  }
  // The codes of the messages, without the enumeration's name.
  QStringList messageCodes() const;

  std::vector<Told> alerts;
  std::vector<Told> messages;
};

// Records the navigation controller's calls in place of the router.
class RecordingRouter : public RouterPort {
 public:
  RecordingRouter() {
    NavigationController::reset();
    NavigationController::setRouter(this);
  }
  ~RecordingRouter() override {
    NavigationController::setRouter(nullptr);
    NavigationController::reset();
  }
  QString currentPath() const override { return current; }
  void navigate(const QString& path, const QVariant&) override {
    current = path;
    visited << path;
  }
  bool canPop() const override { return true; }
  void pop() override {
    ++pops;
    if (onPop) onPop();
  }
  std::function<void()> onPop;

  QString current = QStringLiteral("/devices/main");
  QStringList visited;
  int pops = 0;
};

}  // namespace device_screens_test
