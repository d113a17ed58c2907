/*
 * Keeps a panel in the overlay layer that lists the USB tasks of one kind. Each AppWrapCubit state
 * is filtered into tasks_ by _handleTasks; showOverlay then drops the old panel and builds a new
 * one from tasks_ and isMinimized_. It also arms expiry_ for the earliest expiry, whose callback
 * filters and shows again, so the panel empties itself without further states. The base class lays
 * out header and rows, while its two subclasses supply the title, the texts and the icon or button
 * at a row's end.
 */
#include "device_screens/device/task_progress_modals.h"

#include "device_screens/device/device_text.h"
#include "framework/overlay_layer.h"
#include "i18n/translations.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "shared_ui/app_wrap_cubit.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 400;
constexpr int kMaxHeight = 450;
// buildRow fixes each row to this height and buildModal multiplies it by the number of tasks, so
// the list's height follows a change made here.
constexpr int kRowHeight = 52;

QString identifier(UsbDeviceTypeEnum type) { return type.name().toUpper(); }

// The dark panel with 4 px corners.
class Panel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::barBackground);
    p.drawRoundedRect(rect(), 4, 4);
  }
};

QWidget* iconLabel(const QString& name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(iconPixmap(name, 64, 20));
  l->setFixedSize(20, 20);
  return l;
}

}  // namespace

TaskProgressModal::TaskProgressModal(AppWrapCubit& cubit, UsbTaskTypeEnum kind, QWidget* parent)
    : QWidget(parent), kind_(kind), expiry_(std::make_unique<quorvel::ScopedTimer>()) {
  // The widget only serves as listener and as anchor for the overlay entry, so it takes no room
  // where it is placed.
  setFixedSize(0, 0);
  cubit.listen(this, [this](const AppWrapState& s) {
    // A state without a task list counts as an empty list, which takes the panel away.
    _handleTasks(s.tasks ? *s.tasks : std::vector<UsbTaskModel>{});
    QPointer<TaskProgressModal> self(this);
    // showOverlay reaches title() and other pure virtual methods, which must not be called while
    // this base constructor runs; the zero delay keeps the build out of the listener call. The
    // QPointer covers a modal deleted before the timer fires.
    quorvel::Scheduler::instance().singleShot(0, [self] {
      if (self) self->showOverlay();
    });
  });
}

TaskProgressModal::~TaskProgressModal() {
  // entry_ is a QPointer, so an entry that is already gone reads as null and is not deleted twice.
  if (entry_) entry_->deleteLater();
}

void TaskProgressModal::_handleTasks(const std::vector<UsbTaskModel>& all) {
  const std::int64_t now = quorvel::Scheduler::instance().nowMs();
  std::vector<UsbTaskModel> kept;
  for (const auto& task : all) {
    // A task is kept up to and including the millisecond of its expireAt: with expireAt 5000 it
    // stays at 5000 and goes at 5001. The delay in showOverlay relies on this bound.
    if (task.type == kind_ && task.expireAt >= now) kept.push_back(task);
  }
  tasks_ = std::move(kept);
}

QString TaskProgressModal::countText() const {
  int ended = 0;
  // Failed, canceled and timed-out tasks count as ended too: one running, one failed and one
  // completed task give "2 / 3".
  for (const auto& task : tasks_) ended += task.status != UsbStatusEnum::running ? 1 : 0;
  return QStringLiteral("%1 / %2").arg(ended).arg(tasks_.size());
}

// Folding changes the arrow, the count and the list together, so the whole panel is rebuilt rather
// than adjusted.
void TaskProgressModal::toggleMinimized() {
  isMinimized_ = !isMinimized_;
  showOverlay();
}

// Null while no panel is shown. The widget changes with each showOverlay, so callers should not
// hold on to it.
QWidget* TaskProgressModal::overlayContent() const { return entry_ ? entry_->content() : nullptr; }

void TaskProgressModal::showOverlay() {
  if (entry_) {
    // deleteLater acts only once control is back in the event loop; hiding first keeps the old
    // panel from showing together with the new one.
    entry_->hide();
    entry_->deleteLater();
    entry_ = nullptr;
  }
  *expiry_ = {};
  // With no task left the method ends here, after the old panel and its timer have been dropped.
  if (tasks_.empty() || !window()) return;
  // Several panels stack at the same corner; each keeps to its own place there.
  entry_ = new framework::OverlayEntry(this, buildModal(), [](const QSize& win, const QSize& hint) {
    // The panel stands 20 px from the right and 10 px from the bottom edge and grows upwards. In a
    // 1200 x 800 window a hint of 122 px gives x 780 and y 668; a hint of 600 px is cut to 450,
    // which gives y 340.
    const int h = std::min(kMaxHeight, hint.height());
    return QRect(win.width() - 20 - kWidth, win.height() - 10 - h, kWidth, h);
  });
  std::int64_t first = tasks_.front().expireAt;
  for (const auto& task : tasks_) first = std::min(first, task.expireAt);
  // The extra millisecond steps past the bound in _handleTasks: with expireAt 5000 and now 4000
  // the delay is 1001, and at 5001 the task is dropped. After 1000 it would still be kept. The
  // lower limit of 0 covers an expiry that has passed since the filtering.
  const std::int64_t delay = std::max<std::int64_t>(0, first + 1 - quorvel::Scheduler::instance().nowMs());
  QPointer<TaskProgressModal> self(this);
  *expiry_ = quorvel::Scheduler::instance().singleShot(delay, [self] {
    if (!self) return;
    // _handleTasks replaces tasks_, so it is given a copy instead of a reference to the list it
    // overwrites.
    const std::vector<UsbTaskModel> still = self->tasks_;
    self->_handleTasks(still);
    // Arms the timer again for the next expiry, or removes the panel when that was the last task.
    self->showOverlay();
  });
}

QWidget* TaskProgressModal::buildModal() const {
  auto* panel = new Panel();
  panel->setObjectName(QStringLiteral("taskPanel"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildModalHeader(panel));
  // Folded, the panel consists of the header alone, and the header shows the count instead.
  if (!isMinimized_) {
    auto* scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* body = new QWidget(scroll);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(16, 8, 16, 8);
    for (const auto& task : tasks_) rows->addWidget(buildRow(task, body));
    scroll->setWidget(body);
    // Each row takes 52 px plus 6 for the gap, and 16 covers the body's top and bottom margins: 3
    // tasks need 190 px. 7 tasks would need 422, above the limit of 402 that remains beside the 48
    // px header, so the list scrolls.
    const int rowsHeight = static_cast<int>(tasks_.size()) * (kRowHeight + 6) + 16;
    scroll->setFixedHeight(std::min(kMaxHeight - 48, rowsHeight));
    column->addWidget(scroll);
  }
  panel->setFixedWidth(kWidth);
  panel->adjustSize();
  return panel;
}

QWidget* TaskProgressModal::buildModalHeader(QWidget* parent) const {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("taskHeader"));
  header->setFixedHeight(48);
  header->setAttribute(Qt::WA_StyledBackground);
  // The selector names the header's object name, so the background and corners do not spread to
  // the label and button inside it. Renaming the object means changing the selector too.
  header->setStyleSheet(
      QStringLiteral(
          "#taskHeader { background: %1; border-top-left-radius: 4px; border-top-right-radius: 4px; }")
          .arg(AppColors::panel.name()));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 0, 12, 0);
  row->addWidget(deviceLabel(title(), 15, Qt::white, header, QFont::Medium));
  row->addStretch(1);
  if (isMinimized_) {
    auto* count = deviceLabel(countText(), 14, AppColors::lightGrey, header);
    count->setObjectName(QStringLiteral("taskCount"));
    row->addWidget(count);
  }
  // Building the header is const but its button has to change the modal, hence the cast. The guard
  // is checked when the delayed call runs, as the modal may be gone by then.
  auto* self = const_cast<TaskProgressModal*>(this);
  QPointer<TaskProgressModal> guard(self);
  auto* toggle = new CustomHoverIconButton(
      {.icon = isMinimized_ ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown"),
       .onTap =
           [guard] {
             // The panel is rebuilt, and this button with it, once the press has been handled.
             quorvel::Scheduler::instance().singleShot(0, [guard] {
               if (guard) guard->toggleMinimized();
             });
           },
       .size = 24},
      header);
  toggle->setObjectName(QStringLiteral("taskToggle"));
  row->addWidget(toggle);
  return header;
}

QWidget* TaskProgressModal::buildRow(const UsbTaskModel& task, QWidget* parent) const {
  // Two lines: what the task is about (instrument word and the test), then its progress.
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("taskRow"));
  row->setFixedHeight(kRowHeight);
  auto* lines = new QVBoxLayout(row);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  top->addWidget(deviceLabel(identifier(task.deviceType), 14, Qt::white, row, QFont::Medium));
  if (!task.label.isEmpty()) {
    auto* name = deviceLabel(task.label, 14, Qt::white, row);
    name->setObjectName(QStringLiteral("taskLabel"));
    // The tooltip holds the full name, since the visible text is cut to 200 px.
    name->setToolTip(task.label);
    // A long name is cut, so that the step text keeps its place.
    name->setText(name->fontMetrics().elidedText(task.label, Qt::ElideRight, 200));
    top->addWidget(name, 1);
  } else {
    // Without a label the stretch takes its place, so the step text stays at the right edge.
    top->addStretch(1);
  }
  top->addWidget(deviceLabel(stepText(task), 13, AppColors::lightGrey, row));
  lines->addLayout(top);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(10);
  bottom->addWidget(handleProgressBox(task, row), 1);
  bottom->addWidget(handleIconOrButtonTask(task, row));
  lines->addLayout(bottom);
  return row;
}

QWidget* TaskProgressModal::handleProgressBox(const UsbTaskModel& task, QWidget* parent) const {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (task.status == UsbStatusEnum::running) {
    // The two parts of the bar share its width by stretch factors: 42.7 percent becomes 42 to 58.
    // The clamp keeps both factors between 0 and 100 even if the reported percentage is outside
    // that range.
    const int filled = std::clamp(static_cast<int>(task.percentage), 0, 100);
    auto* bar = new QWidget(box);
    bar->setFixedHeight(4);
    auto* parts = new QHBoxLayout(bar);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(0);
    auto* done = new QWidget(bar);
    done->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::accent.name()));
    auto* rest = new QWidget(bar);
    rest->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::hoverTile.name()));
    parts->addWidget(done, filled);
    parts->addWidget(rest, 100 - filled);
    row->addWidget(bar, 1);
  }
  // An ended task has no bar, so this text is then the box's only content; for a completed
  // download it is empty.
  auto* text = deviceLabel(progressText(task), 13, Qt::white, box);
  text->setObjectName(QStringLiteral("taskProgress"));
  row->addWidget(text);
  return box;
}

// The kind passed to the base selects the tasks this panel keeps. The cancel action goes to the
// USB controller until setCancelDownload replaces it.
CustomAppTestDownloadModal::CustomAppTestDownloadModal(AppWrapCubit& cubit, QWidget* parent)
    : TaskProgressModal(cubit, UsbTaskTypeEnum::downloadingTest, parent),
      cancel_([](const QString& usbId) { auto run = UsbTaskController::instance().cancelDownload(usbId); }) {}

// The id and the cancel function are copied into the dialog's callback, so confirming works even
// if the rows have been rebuilt or the modal is gone by then. A function set while the dialog is
// open does not affect it.
void CustomAppTestDownloadModal::requestCancel(const UsbTaskModel& task) const {
  const QString usbId = task.usbId;
  const CancelDownload cancel = cancel_;
  const QString named = task.label.isEmpty() ? identifier(task.deviceType) : task.label;
  CustomAlertBox::open(new CustomCancelDownloadConfirmationModal(named, [cancel, usbId] {
    if (cancel) cancel(usbId);
  }));
}

QString CustomAppTestDownloadModal::stepText(const UsbTaskModel& task) const {
  return QStringLiteral("File %1 / %2 ").arg(task.step).arg(task.totalSteps);
}

QString CustomAppTestDownloadModal::progressText(const UsbTaskModel& task) const {
  switch (task.status) {
    case UsbStatusEnum::running:
      // The cast drops the fraction, so 99.9 still shows as "99 %" and 100 appears only when it is
      // reached.
      return QStringLiteral("%1 %").arg(static_cast<int>(task.percentage));
    case UsbStatusEnum::completed:
      return {};
    case UsbStatusEnum::canceled:
      return QStringLiteral("Download canceled");
    case UsbStatusEnum::failed:
      return QStringLiteral("Download failed");
    case UsbStatusEnum::timeout:
      return QStringLiteral("Canceled");
  }
  return {};
}

QWidget* CustomAppTestDownloadModal::handleIconOrButtonTask(const UsbTaskModel& task, QWidget* parent) const {
  if (task.status == UsbStatusEnum::completed) return iconLabel(QStringLiteral("saveOrange"), parent);
  if (task.status != UsbStatusEnum::running) return iconLabel(QStringLiteral("x"), parent);
  // Only a running download gets this far. The callback holds its own copy of the task because
  // tasks_ is replaced with each state.
  QPointer<const CustomAppTestDownloadModal> self(this);
  auto* close = new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                           .onTap =
                                               [self, task] {
                                                 if (self) self->requestCancel(task);
                                               },
                                           .size = 20},
                                          parent);
  close->setObjectName(QStringLiteral("taskCancel"));
  return close;
}

CustomAppUpdateFirmwareModal::CustomAppUpdateFirmwareModal(AppWrapCubit& cubit, QWidget* parent)
    : TaskProgressModal(cubit, UsbTaskTypeEnum::updatingFirmware, parent) {}

QString CustomAppUpdateFirmwareModal::title() const {
  return t().components.customAppUpdateFirmware.updatingFirmware;
}

QString CustomAppUpdateFirmwareModal::stepText(const UsbTaskModel& task) const {
  return t().components.customAppUpdateFirmware.step({.taskStep = task.step, .totalSteps = task.totalSteps});
}

// Running and completed give an empty text: progressText writes the percentage of a running task
// itself, and a completed one is shown by its icon.
QString CustomAppUpdateFirmwareModal::getStringFromStatus(UsbStatusEnum status) {
  const auto& c = t().components.customAppUpdateFirmware;
  switch (status) {
    case UsbStatusEnum::canceled:
      return c.downloadCanceled;
    case UsbStatusEnum::failed:
      return c.downloadFailed;
    case UsbStatusEnum::timeout:
      return c.canceled;
    case UsbStatusEnum::running:
    case UsbStatusEnum::completed:
      return {};
  }
  return {};
}

QString CustomAppUpdateFirmwareModal::progressText(const UsbTaskModel& task) const {
  // One decimal is kept here, so 42.74 shows as "42.7 %", unlike the whole percent of the
  // downloads.
  if (task.status == UsbStatusEnum::running)
    return QString::number(task.percentage, 'f', 1) + QStringLiteral(" %");
  return getStringFromStatus(task.status);
}

QWidget* CustomAppUpdateFirmwareModal::handleIconOrButtonTask(const UsbTaskModel& task,
                                                              QWidget* parent) const {
  if (task.status == UsbStatusEnum::completed) return iconLabel(QStringLiteral("saveOrange"), parent);
  if (task.status != UsbStatusEnum::running) return iconLabel(QStringLiteral("x"), parent);
  // A running update shows a loading sign where a download has its cancel button, so this panel
  // offers no way to stop it.
  return new CustomAppLoading({.size = 12, .color = AppColors::accent}, parent);
}
