/*
 * Lays out the PIN dialog: the current PIN as bullets, two entry fields and an update button. The
 * fields carry their own validators, and pressUpdate runs both before it hands a PIN on. The
 * second validator looks at the first field, so the two entries are judged together. The close
 * button leaves through the navigation controller without calling the callback.
 */
#include "device_screens/device/custom_device_password_change_modal.h"

#include "device_screens/device/device_text.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The fields take this as their maximum length and the validators as their minimum, so both limits
// move together when it changes. The mask in pinField spells the same length out as four signs and
// has to be changed by hand.
constexpr int kPinLength = 4;

// Both entry fields come from here so that they differ in nothing but their validator. The parent
// owns the returned field.
CustomTextFormField* pinField(std::function<std::optional<QString>(const QString&)> validator,
                              QWidget* parent) {
  CustomTextFormField::Options o;
  o.inputFormatters = {maskFormatter(QStringLiteral("####"))};
  o.isPassword = true;
  o.keyboardType = CustomTextFormField::KeyboardType::number;
  o.isTooltipError = true;
  o.maxLength = kPinLength;
  o.validator = std::move(validator);
  o.width = 274;
  o.height = 40;
  o.contentPadding = {12, 10, 12, 10};
  return new CustomTextFormField(std::move(o), parent);
}

}  // namespace

CustomDevicePasswordChangeModal::CustomDevicePasswordChangeModal(
    const QString& currentPassword, std::function<void(const QString&)> onConfirm, QWidget* parent)
    : QWidget(parent), onConfirm_(std::move(onConfirm)) {
  const auto& texts = t().components.customDevicePasswordChangeModal;
  setFixedSize(400, 432);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(30, 24, 30, 24);
  column->setSpacing(10);

  auto* header = new QHBoxLayout();
  header->addWidget(deviceLabel(texts.changePassword, 18, Qt::white, this, QFont::Medium));
  header->addStretch(1);
  auto* close = new CustomHoverIconButton(
      {.icon = QStringLiteral("close"), .onTap = [] { NavigationController::pop(); }, .size = 24}, this);
  close->setObjectName(QStringLiteral("closeButton"));
  header->addWidget(close);
  column->addLayout(header);
  column->addSpacing(10);

  auto* current = new QWidget(this);
  current->setObjectName(QStringLiteral("currentPasswordLine"));
  current->setFixedSize(274, 40);
  // The id selector keeps the border on the frame; a bare rule would also reach the labels inside
  // it.
  current->setStyleSheet(QStringLiteral("#currentPasswordLine { border: 1px solid %1; border-radius: 4px; }")
                             .arg(AppColors::grey.name()));
  auto* currentRow = new QHBoxLayout(current);
  currentRow->setContentsMargins(10, 0, 10, 0);
  currentRow->addWidget(deviceLabel(texts.currentPassword, 14, AppColors::lightGrey, current));
  // The PIN is used here to make the bullets and is not kept in a member.
  auto* bullets = deviceLabel(masked(currentPassword), 14, Qt::white, current);
  bullets->setObjectName(QStringLiteral("maskedPassword"));
  currentRow->addWidget(bullets);
  currentRow->addStretch(1);
  column->addWidget(current);
  column->addSpacing(6);

  column->addWidget(deviceLabel(texts.newPassword, 14, Qt::white, this));
  newField_ = pinField(
      [](const QString& text) { return ValidatorHelper::password(text, {.minLength = kPinLength}); }, this);
  column->addWidget(newField_);
  column->addWidget(deviceLabel(texts.confirmNewPassword, 14, Qt::white, this));
  confirmField_ = pinField(
      [this](const QString& text) {
        // Reads the new field when the check runs, not when the lambda is made, so a later edit of
        // the first entry is taken into account. This needs newField_ to be set before the first
        // validation.
        return ValidatorHelper::password(
            text, {.confirmPassword = newField_->text(), .isConfirmPassword = true, .minLength = kPinLength});
      },
      this);
  column->addWidget(confirmField_);
  column->addStretch(1);

  auto* footer = new QHBoxLayout();
  footer->addStretch(1);
  // Capturing this is sound because the button is a child of the dialog and is destroyed with it.
  footer->addWidget(new CustomButton(
      {.title = texts.updated, .width = 120, .height = 40, .onTap = [this] { pressUpdate(); }}, this));
  column->addLayout(footer);
}

void CustomDevicePasswordChangeModal::pressUpdate() {
  // Both fields are checked so that each shows its own message.
  const bool first = newField_->validate();
  const bool second = confirmField_->validate();
  if (first && second && onConfirm_) onConfirm_(confirmField_->text());
}

void CustomDevicePasswordChangeModal::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::panel);
}
