#pragma once

#include "quorvel_usb/domain/models/usb_task_model.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class AppWrapCubit;
struct AppWrapState;

namespace framework {
class OverlayEntry;
}
namespace quorvel {
class ScopedTimer;
}

// A floating panel at the bottom-right corner listing the running tasks of one kind (test downloads or
// firmware updates), foldable to its header. It draws nothing in place: it lives in the overlay layer.
class TaskProgressModal : public QWidget {
  Q_OBJECT
 public:
  ~TaskProgressModal() override;

  const std::vector<UsbTaskModel>& tasks() const { return tasks_; }
  bool hasTasks() const { return !tasks_.empty(); }
  bool isMinimized() const { return isMinimized_; }
  void toggleMinimized();
  QWidget* overlayContent() const;

  // The texts of one task's row: step text, progress text (running) or end text.
  virtual QString stepText(const UsbTaskModel& task) const = 0;
  virtual QString progressText(const UsbTaskModel& task) const = 0;
  virtual QString title() const = 0;
  // The folded count: tasks not running, " / ", all tasks.
  QString countText() const;

  // Keeps the tasks of this panel's kind that the device link has not dropped yet.
  void _handleTasks(const std::vector<UsbTaskModel>& all);
  void showOverlay();

 protected:
  TaskProgressModal(AppWrapCubit& cubit, UsbTaskTypeEnum kind, QWidget* parent);
  virtual QWidget* handleIconOrButtonTask(const UsbTaskModel& task, QWidget* parent) const = 0;

 private:
  QWidget* buildModal() const;
  QWidget* buildModalHeader(QWidget* parent) const;
  QWidget* buildRow(const UsbTaskModel& task, QWidget* parent) const;
  QWidget* handleProgressBox(const UsbTaskModel& task, QWidget* parent) const;

  UsbTaskTypeEnum kind_;
  std::vector<UsbTaskModel> tasks_;
  bool isMinimized_ = false;
  QPointer<framework::OverlayEntry> entry_;
  // The device link drops an ended task about 10 s after its end without announcing it (it never
  // publishes an empty list), so the panel lets each task go at its expiry on its own.
  std::unique_ptr<quorvel::ScopedTimer> expiry_;
};

class CustomAppTestDownloadModal : public TaskProgressModal {
  Q_OBJECT
 public:
  // Stops the running download of one instrument (the device link's, unless replaced).
  using CancelDownload = std::function<void(const QString& usbId)>;

  explicit CustomAppTestDownloadModal(AppWrapCubit& cubit, QWidget* parent = nullptr);
  QString stepText(const UsbTaskModel& task) const override;
  QString progressText(const UsbTaskModel& task) const override;
  QString title() const override { return QStringLiteral("Downloading files"); }
  void setCancelDownload(CancelDownload cancel) { cancel_ = std::move(cancel); }
  // The close button of a running download: asks, then stops it.
  void requestCancel(const UsbTaskModel& task) const;

 protected:
  QWidget* handleIconOrButtonTask(const UsbTaskModel& task, QWidget* parent) const override;

 private:
  CancelDownload cancel_;
};

class CustomAppUpdateFirmwareModal : public TaskProgressModal {
  Q_OBJECT
 public:
  explicit CustomAppUpdateFirmwareModal(AppWrapCubit& cubit, QWidget* parent = nullptr);
  QString stepText(const UsbTaskModel& task) const override;
  QString progressText(const UsbTaskModel& task) const override;
  QString title() const override;
  static QString getStringFromStatus(UsbStatusEnum status);

 protected:
  QWidget* handleIconOrButtonTask(const UsbTaskModel& task, QWidget* parent) const override;
};
