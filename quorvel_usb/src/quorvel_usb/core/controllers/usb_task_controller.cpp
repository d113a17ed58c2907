#include "quorvel_usb/core/controllers/usb_task_controller.h"

#include "quorvel_usb/core/adapters/task_adapter.h"
#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/helpers/error_helper.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "zorp_exception/zorp_exception.h"

namespace {

std::unique_ptr<UsbTaskController>& slot() {
  static std::unique_ptr<UsbTaskController> controller;
  return controller;
}

quorvel::Scheduler& scheduler() { return quorvel::Scheduler::instance(); }

}  // namespace

UsbTaskController& UsbTaskController::instance() {
  auto& controller = slot();
  if (!controller) {
    controller.reset(new UsbTaskController());
    controller->start();
  }
  return *controller;
}

void UsbTaskController::destroyInstance() { slot().reset(); }

bool UsbTaskController::hasInstance() { return slot() != nullptr; }

UsbTaskController::UsbTaskController() = default;

void UsbTaskController::stop() {
  timer_.cancel();
  callbacks_.cancel();
}

UsbTaskController::~UsbTaskController() { *alive_ = false; }

void UsbTaskController::start() {
  timer_ = scheduler().periodic(kTickMs, [this] { tick(); });
  callbacks_ = MethodChannelController::instance().callbacks().listen(
      [this](const UsbCallbackModel& callback) { onCallback(callback); });
}

QCoro::Task<void> UsbTaskController::add(QString usbId, UsbTaskTypeEnum type, QString label, QString folder) {
  auto task = std::make_shared<UsbTaskModel>(UsbDeviceTypeEnum::fromUsbId(usbId), type, usbId);
  task->label = std::move(label);
  task->folder = std::move(folder);
  {
    auto guard = co_await lock_.lock();
    tasks_.push_back(task);
  }
  // Not awaited; the next tick publishes the list.
  poll(task);
}

QCoro::Task<ResponseStatusModel> UsbTaskController::cancelDownload(QString usbId, UsbStatusEnum endAs) {
  const auto running = [&]() -> std::shared_ptr<UsbTaskModel> {
    for (const auto& task : tasks_) {
      if (task->usbId == usbId && task->type == UsbTaskTypeEnum::downloadingTest &&
          task->status == UsbStatusEnum::running) {
        return task;
      }
    }
    return nullptr;
  };
  const auto task = running();
  if (!task) co_return quorvel_usb::ErrorHelper::usbResponse();
  // The plugin's error callback for the stopped download may come before its answer to this call.
  task->stopAs = endAs;
  std::weak_ptr<bool> alive = alive_;
  auto call = KavelUsbCommService::instance().cancelDownload(UsbCommandModel{usbId, {}});
  const ResponseStatusModel status = co_await std::move(call);
  if (alive.expired()) co_return status;
  // The download may have ended meanwhile: its end stands.
  if (task->status == UsbStatusEnum::running) {
    if (status.isSuccess()) {
      task->status = endAs;
      task->expireAt = scheduler().nowMs() + UsbTaskModel::kLifetimeMs;
      publish();
    } else {
      task->stopAs.reset();  // not stopped: a later error is the download's own
    }
  }
  co_return status;
}

bool UsbTaskController::isTaskRunningForDevice(const QString& usbId) const {
  for (const auto& task : tasks_) {
    if (task->usbId == usbId &&
        (task->status == UsbStatusEnum::running || task->status == UsbStatusEnum::completed)) {
      return true;
    }
  }
  return false;
}

UsbTaskController::TaskListPtr UsbTaskController::tasks() const {
  auto list = std::make_shared<UsbTaskList>();
  list->reserve(tasks_.size());
  for (const auto& task : tasks_) {
    list->push_back(*task);
  }
  return list;
}

QCoro::Task<void> UsbTaskController::tick() {
  std::weak_ptr<bool> alive = alive_;
  auto guard = co_await lock_.lock();
  if (alive.expired()) {
    co_return;
  }
  const std::int64_t now = scheduler().nowMs();
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if ((*it)->expireAt < now) {
      // At most one task leaves per tick; the ones after it wait for the next.
      tasks_.erase(it);
      break;
    }
    poll(*it);
  }
  guard.unlock();
  publish();
}

QCoro::Task<void> UsbTaskController::poll(std::shared_ptr<UsbTaskModel> task) {
  if (task->status != UsbStatusEnum::running || task->deviceType != UsbDeviceTypeEnum::kavel) {
    co_return;
  }
  std::weak_ptr<bool> alive = alive_;
  auto coTask0 = KavelUsbCommService::instance().getTaskStatus(UsbCommandModel{task->usbId, {}});
  const ResponseWith<quorvel_usb::Json> reply = co_await std::move(coTask0);
  if (alive.expired() || reply.first.isFailed() || !reply.second.is_object() || reply.second.empty()) {
    co_return;
  }
  // A reply that arrives after the task ended (callback, expiry) changes nothing.
  if (task->status != UsbStatusEnum::running) {
    co_return;
  }
  TaskAdapter::processArgumentsFromMap(*task, reply.second);
  task->expireAt = scheduler().nowMs() + UsbTaskModel::kLifetimeMs;
  // The polled flags end the task too, in case its callback never comes.
  const auto& map = reply.second;
  if (auto it = map.find("finished"); it != map.end() && it->is_boolean() && it->get<bool>()) {
    complete(*task);
  } else if (auto c = map.find("canceled"); c != map.end() && c->is_boolean() && c->get<bool>()) {
    stopped(*task, UsbStatusEnum::failed);
  }
}

void UsbTaskController::stopped(UsbTaskModel& task, UsbStatusEnum reported) {
  // The plugin ends a download it was asked to stop as it ends a failed one; only a file fault it
  // names (the disk was full ...) makes a stop requested meanwhile a failure.
  task.status = reported == UsbStatusEnum::failed && task.stopAs && task.failureCode.isEmpty() ? *task.stopAs
                                                                                               : reported;
}

void UsbTaskController::complete(UsbTaskModel& task) {
  task.status = UsbStatusEnum::completed;
  task.percentage = 100.0;
  task.step = task.totalSteps;
  task.expireAt = scheduler().nowMs() + UsbTaskModel::kLifetimeMs;
}

namespace {

// What the plugin gives as the reason of a failed download ("error_code"), empty when none.
QString failureCodeOf(const plugin_embedding::EncodableValue& arguments) {
  const auto* map = arguments.GetIf<plugin_embedding::EncodableMap>();
  if (!map) return {};
  const auto it = map->find(plugin_embedding::EncodableValue("error_code"));
  if (it == map->end()) return {};
  const auto* code = it->second.GetIf<std::string>();
  return code ? QString::fromStdString(*code) : QString();
}

}  // namespace

void UsbTaskController::onCallback(const UsbCallbackModel& callback) {
  if (callback.type == UsbCallbackTypeEnum::invalid) {
    return;
  }
  for (const auto& task : tasks_) {
    if (task->usbId == callback.usbId && task->type == callback.type.taskType() &&
        task->status == UsbStatusEnum::running) {
      if (callback.type.status() == UsbStatusEnum::completed) {
        complete(*task);
      } else {
        task->failureCode = failureCodeOf(callback.arguments);
        stopped(*task, callback.type.status());
      }
      publish();
      return;
    }
  }
}

void UsbTaskController::publish() {
  if (tasks_.empty()) {
    return;
  }
  stream_.add(tasks());
}
