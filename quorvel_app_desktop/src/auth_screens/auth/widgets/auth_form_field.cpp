/*
 * Wraps the shared text field with a label, an optional input mask and a validation rule. The
 * field's formatter and validator call back into this object and read options_ each time, so a
 * mask or rule replaced later works without rebuilding the field. Text set by the program goes
 * through the same mask function as typed text.
 */
#include "auth_screens/auth/widgets/auth_form_field.h"

#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>

// With the mask 999-AA, the input 12a3b4c gives 123-bc: the third digit slot skips a, and the
// second letter slot skips 4.
QString applyInputMask(const QString& mask, const QString& typed) {
  QString input;
  for (QChar c : typed) {
    // Separators are dropped first, so masked text can be formatted again: under 99-99, 12-34
    // becomes 1234 and then 12-34.
    if (c.isLetterOrNumber()) input.append(c);
  }
  QString out;
  qsizetype next = 0;
  // Stopping once the input is used up keeps a separator from appearing early: 12 under 99-99
  // stays 12.
  for (qsizetype i = 0; i < mask.size() && next < input.size(); ++i) {
    const QChar slot = mask.at(i);
    if (slot == QLatin1Char('9') || slot == QLatin1Char('A')) {
      const bool digit = slot == QLatin1Char('9');
      // Skip what cannot go into this slot.
      while (next < input.size() && (digit ? !input.at(next).isDigit() : !input.at(next).isLetter())) ++next;
      if (next >= input.size()) break;
      out.append(input.at(next++));
    } else {
      out.append(slot);
    }
  }
  return out;
}

AuthFormField::AuthFormField(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  label_ = new QLabel(options_.label, this);
  label_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(AppColors::lightGrey.name()));

  CustomTextFormField::Options o;
  o.isPassword = options_.hidden;
  o.width = options_.width;
  o.height = 44;
  o.contentPadding = {12, 0, 12, 0};
  // Without a limit the shared field keeps its own default.
  if (options_.maxLength > 0) o.maxLength = options_.maxLength;
  if (!options_.icon.isEmpty() && QFile::exists(iconAssetPath(options_.icon))) o.prefixImage = options_.icon;
  // The mask is read at every change, so a new mask applies from the next key.
  o.inputFormatters.push_back(
      [this](const QString& s) { return options_.mask.isEmpty() ? s : applyInputMask(options_.mask, s); });
  // No rule means no error, so the text passes.
  o.validator = [this](const QString& s) -> std::optional<QString> {
    return options_.rule ? options_.rule(s) : std::nullopt;
  };
  field_ = new CustomTextFormField(o, this);
  layout->addWidget(label_);
  layout->addWidget(field_);
  connect(field_->lineEdit(), &QLineEdit::returnPressed, this, &AuthFormField::submitted);
}

QString AuthFormField::text() const { return field_->text(); }

QLineEdit* AuthFormField::edit() const { return field_->lineEdit(); }

void AuthFormField::setText(const QString& text) {
  field_->setText(options_.mask.isEmpty() ? text : applyInputMask(options_.mask, text));
}

void AuthFormField::setLabel(const QString& label) { label_->setText(label); }

void AuthFormField::setMask(const QString& mask) {
  options_.mask = mask;
  // options_.mask must be set before this, because setText formats with it. Clearing the mask
  // leaves the shown text as it is.
  if (!mask.isEmpty()) setText(field_->text());
}

bool AuthFormField::validate() { return field_->validate(); }

QString AuthFormField::errorText() const {
  return field_->isValidated() ? QString() : field_->validateMessage();
}
