/*
 * Shows a report as an eight-step wizard, with the step list on the left and the current form and
 * its buttons on the right. Taps on rows and buttons lead to _handleStepSelect(), which validates
 * the step being left, moves, and rebuilds list and form; the primary button of the last step
 * saves the report instead. A step may write its texts into the cubit's report when it is deleted,
 * so the code deletes it before judging or clearing that report. The close control, Escape and the
 * window's close all end in closeWizard(), which clears the draft.
 */
#include "reports/kavel_report_edit_alert.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "reports/kavel_report_steps.h"
#include "reports/kavel_reports_cubit.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/pressable_widget.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/components/fields/custom_text_form_field.h"

namespace {
// Zero-based index of the last step. The titles and the switch in showStep() must keep the same
// number and order of steps, and a target above this value means save.
constexpr int kLastStep = 7;
}

KavelReportEditAlert::KavelReportEditAlert(KavelReportsCubit& cubit, QWidget* parent)
    : QWidget(parent), cubit_(cubit), holderAlive_(&cubit) {
  const auto& tx = t().views.kavelReportEditAlert;
  titles_ = {tx.reportInformation, tx.calibration,       tx.instantNoise, tx.dosimetry,
             tx.octaves,           tx.hearingProtection, tx.others,       tx.images};
  setStyleSheet(QStringLiteral("background: #1E1E1E; color: #D2D2D2;"));
  resize(CustomAlertBox::windowShare(0.7, 40, 0.8, 40));
  auto* outer = new QVBoxLayout(this);
  // The loader and the body share the outer layout; rebuild() shows one and hides the other.
  loading_ = new CustomAppLoading;
  outer->addWidget(loading_);
  body_ = new QWidget;
  outer->addWidget(body_, 1);
  auto* column = new QVBoxLayout(body_);
  auto* header = new QHBoxLayout;
  header->addWidget(new CustomSimpleUnderlineTitle({.title = tx.generateReport}), 1);
  header->addWidget(new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                               .tooltip = tx.toolTip,
                                               .onTap = [this] { closeWizard(); },
                                               .forceSize = 24}));
  column->addLayout(header);
  auto* split = new QHBoxLayout;
  auto* listHost = new QWidget;
  stepsList_ = new QVBoxLayout(listHost);
  auto* scroll = new QScrollArea;
  scroll->setWidget(listHost);
  scroll->setWidgetResizable(true);
  split->addWidget(scroll, 2);
  auto* divider = new QWidget;
  divider->setFixedWidth(1);
  divider->setStyleSheet(QStringLiteral("background: #3E3E3E;"));
  split->addWidget(divider);
  auto* right = new QVBoxLayout;
  stepArea_ = new QVBoxLayout;
  right->addLayout(stepArea_, 1);
  buttons_ = new QHBoxLayout;
  // This stretch pushes the buttons to the right and must stay item 0, because showStep() removes
  // everything from item 1 on.
  buttons_->addStretch();
  right->addLayout(buttons_);
  // Against the list's share of 2, this gives the list about a third of the width in a small
  // window and a quarter otherwise.
  split->addLayout(right, KavelReportStepBase::isSmallWindow(this) ? 4 : 6);
  column->addLayout(split, 1);

  // A new report started from the instant chart loads the chart's test now.
  if (cubit_._isInstantChart && cubit_._isNewReport) cubit_.init();
  cubit_.listen(this, [this](const KavelReportsState& s) {
    // Only a change of status rebuilds. Rebuilding on other state changes would replace the form
    // while the user is working in it.
    if (static_cast<int>(s.status) != lastStatus_) rebuild();
  });
  // init() may have run before the listener was set, so the state it left is picked up here.
  rebuild();
}

KavelReportEditAlert::~KavelReportEditAlert() {
  // Cut off first, so that a state change caused by the leaving step cannot call rebuild() on a
  // widget being destroyed. The cubit may already be gone, hence the check.
  if (holderAlive_) QObject::disconnect(&cubit_, nullptr, this, nullptr);
  // The step's own leave (the information step writes its texts) runs before the holder could go.
  delete step_;
  step_ = nullptr;
}

void KavelReportEditAlert::open(KavelReportsCubit& cubit) {
  CustomAlertBox::open(new KavelReportEditAlert(cubit), QColor(0x1E, 0x1E, 0x1E),
                       CustomAlertBox::windowShare(0.7, 40, 0.8, 40));
}

// One section using MIRE is enough; the result decides whether a serial number is required.
bool KavelReportEditAlert::isMireActive(const KavelReportModel& r) {
  return r.calibration.showMireInChart || r.instantNoise.isMireEnable || r.dosimeter.isMireEnable ||
         r.octave.isMireEnable;
}

// With the current step c = 3, rows 0 to 2 are done, 3 and 4 are numbered and 5 to 7 are disabled,
// so a tap can go just one step forward but any distance back. The validity of the information
// matters only while step 0 is the current one.
KavelReportEditAlert::StepLook KavelReportEditAlert::stepLook(int i, int c, bool informationValid) {
  if (i == 0 && c == 0) return informationValid ? StepLook::numbered : StepLook::error;
  if (i == c || i == c + 1) return StepLook::numbered;
  if (i > c + 1) return StepLook::disabled;
  return StepLook::done;
}

QString KavelReportEditAlert::primaryButtonText() const {
  const auto& tx = t().views.kavelReportEditAlert;
  if (currentStepper_ < kLastStep) return tx.next;
  return cubit_._isNewReport ? tx.generate : tx.save;
}

void KavelReportEditAlert::rebuild() {
  // Stored before the widgets are built, so a state with the same status arriving meanwhile does
  // not start another rebuild.
  lastStatus_ = static_cast<int>(cubit_.state().status);
  const bool loading = cubit_.state().status == KavelReportCubitStatusEnum::loading;
  loading_->setVisible(loading);
  body_->setVisible(!loading);
  // Without a report the last known value stays.
  if (cubit_.report()) mireActive_ = isMireActive(*cubit_.report());
  _buildSteps();
  showStep();
}

void KavelReportEditAlert::_buildSteps() {
  // takeAt() hands over the layout item but not its widget, so the two are disposed of separately.
  while (QLayoutItem* item = stepsList_->takeAt(0)) {
    if (item->widget()) {
      item->widget()->hide();  // gone at once even though its deletion waits for the loop
      // The rebuild may have been started by a tap on one of these rows, whose handler is still
      // running; deleting the row at once would pull it from under that handler.
      item->widget()->deleteLater();
    }
    delete item;
  }
  const bool info = _checkPrimaryForm();
  for (int i = 0; i < titles_.size(); ++i) {
    const StepLook look = stepLook(i, currentStepper_, info);
    const QString marker = look == StepLook::done    ? QStringLiteral("✓")
                           : look == StepLook::error ? QStringLiteral("!")
                                                     : QString::number(i + 1);
    const QString color = i == currentStepper_         ? QStringLiteral("#EB6E2A")
                          : look == StepLook::disabled ? QStringLiteral("#828282")
                                                       : QStringLiteral("#D2D2D2");
    std::function<void()> tap;
    // i is fixed for the row, while mireActive_ is read at the moment of the tap. A disabled row
    // keeps an empty handler.
    if (look != StepLook::disabled) tap = [this, i] { _incrementStepper(i, mireActive_); };
    auto* row = new PressableWidget(tap);
    auto* h = new QHBoxLayout(row);
    auto* m = new QLabel(marker);
    m->setFixedSize(24, 24);
    m->setAlignment(Qt::AlignCenter);
    m->setStyleSheet(QStringLiteral("border-radius: 12px; background: %1; color: #161616;").arg(color));
    h->addWidget(m);
    auto* title = new QLabel(titles_[i]);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    h->addWidget(title, 1);
    stepsList_->addWidget(row);
  }
  stepsList_->addStretch();
}

void KavelReportEditAlert::showStep() {
  // Qt lets a child be deleted ahead of its parent: it detaches itself, so the old scroll area
  // will not delete it again. After _handleStepSelect() the pointer is already null and this does
  // nothing.
  delete step_;
  step_ = nullptr;
  switch (currentStepper_) {
    case 0:
      step_ = new KavelReportStepInformation(cubit_);
      break;
    case 1:
      step_ = new KavelReportStepCalibration(cubit_);
      break;
    case 2:
      step_ = new KavelReportStepInstantNoise(cubit_);
      break;
    case 3:
      step_ = new KavelReportStepDosimetry(cubit_);
      break;
    case 4:
      step_ = new KavelReportStepOctaves(cubit_);
      break;
    case 5:
      step_ = new KavelReportStepHearing(cubit_);
      break;
    case 6:
      step_ = new KavelReportStepOthers(cubit_);
      break;
    default:
      step_ = new KavelReportStepAddImage(cubit_);
      break;
  }
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setWidget(step_);
  stepScroll_ = scroll;
  // The new scroll area is not in this layout yet, so what is taken out here is the previous one.
  while (QLayoutItem* item = stepArea_->takeAt(0)) {
    if (item->widget() && item->widget() != step_) {
      item->widget()->hide();
      item->widget()->deleteLater();
    }
    delete item;
  }
  stepArea_->addWidget(scroll);
  // Buttons: Previous from step 1 on, then the primary button.
  while (buttons_->count() > 1) {
    QLayoutItem* item = buttons_->takeAt(1);
    if (item->widget()) {
      item->widget()->hide();  // gone at once even though its deletion waits for the loop
      item->widget()->deleteLater();
    }
    delete item;
  }
  if (currentStepper_ >= 1)
    buttons_->addWidget(new CustomButton({.title = t().views.kavelReportEditAlert.back,
                                          .width = 105,
                                          .height = 35,
                                          .backgroundColor = QColor(0x3E, 0x3E, 0x3E),
                                          .onTap = [this] { _decreaseStepper(); }}));
  buttons_->addWidget(
      new CustomButton({.title = primaryButtonText(), .width = 105, .height = 35, .onTap = [this] {
                          // On the last step this passes 8, which _incrementStepper() treats as
                          // the request to save.
                          _incrementStepper(currentStepper_ + 1, mireActive_);
                        }}));
}

QCoro::Task<void> KavelReportEditAlert::_incrementStepper(int target, bool mire) {
  if (target == currentStepper_) co_return;
  if (target <= kLastStep) {
    _handleStepSelect(target);
    co_return;
  }
  // A serial number is required only with MIRE in use, but its check runs in either case because
  // it stands first.
  if (_isValidSerialNumber() || !mire) {
    co_await cubit_.handleCreateOrUpdateReport();
  } else {
    showRefusal();
  }
}

void KavelReportEditAlert::showRefusal() {
  if (!step_) return;
  // The first field at fault comes into view with the focus, and the refusal says what it lacks.
  for (CustomTextFormField* field : step_->findChildren<CustomTextFormField*>()) {
    // isVisibleTo(step_) asks whether the field is hidden within the step, so a field merely
    // scrolled out of view still counts and can be brought back.
    if (field->isValidated() || !field->isVisibleTo(step_)) continue;
    if (stepScroll_) stepScroll_->ensureWidgetVisible(field);
    if (field->lineEdit()) field->lineEdit()->setFocus();
    const QString name = field->lineEdit() ? field->lineEdit()->placeholderText() : QString();
    const QString message =
        name.isEmpty() ? field->validateMessage() : name + QStringLiteral(": ") + field->validateMessage();
    NotificationController::snackBar(
        {.response = ResponseStatusModel{.status = ResponseStatusEnum::warning, .message = message}});
    return;
  }
}

void KavelReportEditAlert::_decreaseStepper() { _handleStepSelect(std::max(0, currentStepper_ - 1)); }

void KavelReportEditAlert::_handleStepSelect(int target) {
  if (target == currentStepper_) return;
  // Forward moves advance by one whatever the target, so no step's check is skipped; backward
  // moves jump straight to the target without validation. The checks need the live form, which is
  // why they come before the step is deleted.
  if (target > currentStepper_) {
    if (currentStepper_ == 0 && !_isValidEvaluator()) return showRefusal();
    // The serial number is asked for when leaving step 6, and only while a section uses MIRE.
    if (currentStepper_ >= 6 && mireActive_ && !_isValidSerialNumber()) return showRefusal();
    ++currentStepper_;
  } else {
    currentStepper_ = target;
  }
  // The step that leaves writes into the report first; the list is then judged on it.
  delete step_;
  step_ = nullptr;
  if (cubit_.report()) mireActive_ = isMireActive(*cubit_.report());
  _buildSteps();
  showStep();
}

// Judges the stored report, not the fields on screen: five texts must be filled, and no report
// counts as invalid. It also decides the error mark of the first row.
bool KavelReportEditAlert::_checkPrimaryForm() const {
  const auto& r = cubit_.report();
  return r && !r->name.isEmpty() && !r->evaluatedCompany.isEmpty() && !r->department.isEmpty() &&
         !r->evaluatedEmployee.isEmpty() && !r->information.workHours.isEmpty();
}

bool KavelReportEditAlert::_isValidEvaluator() {
  // Without a mounted evaluator form there is nothing to validate on screen, so the stored report
  // decides.
  if (!cubit_.secondaryFormKey.hasState()) return _checkPrimaryForm();
  // A generic form that is not mounted counts as valid.
  auto generic = [this] { return !cubit_.genericFormKey.hasState() || cubit_.genericFormKey.validate(); };
  if (!cubit_.report()->information.showEvaluator) return generic();
  const bool secondary = cubit_.secondaryFormKey.validate();
  const bool primary = generic();  // both run, so both show their messages
  return secondary && primary;
}

bool KavelReportEditAlert::_isValidSerialNumber() {
  // The mounted form has the say, as its text may not be in the report yet; otherwise the stored
  // number is judged, with "N/A" counting as missing.
  if (cubit_.serialNumberFormKey.hasState()) return cubit_.serialNumberFormKey.validate();
  const QString& s = cubit_.report()->others.mireSerialNumber;
  return !s.isEmpty() && s != QLatin1String("N/A");
}

void KavelReportEditAlert::closeWizard() {
  // Rejecting the dialog can bring further events back here, so the work is done once.
  if (closing_) return;
  closing_ = true;
  // The step goes before clearData(), so anything it writes on leaving is cleared too and does not
  // land in the emptied holder.
  delete step_;
  step_ = nullptr;
  if (holderAlive_) cubit_.clearData();
  // The wizard's own dialog closes (the router's pop of it), also when another window lies above it.
  if (auto* dialog = qobject_cast<QDialog*>(watchedWindow_.data()))
    dialog->reject();
  else
    NavigationController::pop();
}

void KavelReportEditAlert::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The surrounding dialog is known only once the widget has been placed in it, so the filter is
  // installed on showing and not in the constructor. If the widget turns up in another window, the
  // filter moves with it.
  QWidget* box = window();
  if (box == this || box == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = box;
  box->installEventFilter(this);
}

// Escape and the window's own close are cancels like the close control: the draft goes with them. A press
// outside the dialog only sets it aside (the dialog's frame closes it without either event).
bool KavelReportEditAlert::eventFilter(QObject* watched, QEvent* event) {
  if (watched != watchedWindow_ || closing_) return false;
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Escape with a modifier is left to the dialog.
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    closeWizard();
    // Swallows the key, so the dialog does not handle the same Escape a second time.
    return true;
  }
  if (event->type() == QEvent::Close) {
    closeWizard();
    // The close event still goes on to the dialog, which finishes closing by itself.
    return false;
  }
  return false;
}
