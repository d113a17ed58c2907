/*
 * Builds a labelled line edit that shapes its text with an optional mask and checks it with an
 * optional rule. Typing goes through onEdited(), which re-masks and can only take an error away;
 * validate() is what makes one appear. Return is passed on as submitted() without running the
 * rule.
 */
#include "modules/auth/widgets/auth_form_field.h"

#include "shared/helpers/icon_pixmap.h"
#include "shared/styles/app_colors.h"

#include <QAction>
#include <QFile>
#include <QVBoxLayout>

QString applyInputMask(const QString& mask, const QString& typed) {
  QString input;
  for (QChar c : typed) {
    // Separators are stripped first, so text that is already masked can be masked again: 12-3 with
    // mask 99-99 becomes 123 and then 12-3. This needs a mask whose fixed characters are not
    // letters or digits.
    if (c.isLetterOrNumber()) input.append(c);
  }
  QString out;
  qsizetype next = 0;
  // Ending with the input leaves off trailing separators: 12 stays 12 under 99-99, which lets
  // backspace remove the dash.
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
  edit_ = new QLineEdit(this);
  edit_->setMinimumHeight(40);
  if (options_.hidden) edit_->setEchoMode(QLineEdit::Password);
  // The limit also counts the characters a mask inserts.
  if (options_.maxLength > 0) edit_->setMaxLength(options_.maxLength);
  if (!options_.icon.isEmpty() && QFile::exists(iconAssetPath(options_.icon))) {
    edit_->addAction(QIcon(iconPixmap(options_.icon, 64, 20, AppColors::grey)), QLineEdit::LeadingPosition);
  }
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2;"
                                      " border-radius: 4px; padding: 0 10px; font-size: 14px; }"
                                      "QLineEdit:focus { border-color: %3; }")
                           .arg(AppColors::panel.name(), AppColors::hoverTile.name(), AppColors::accent.name()));
  error_ = new QLabel(this);
  error_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(AppColors::failure.name()));
  error_->hide();
  layout->addWidget(label_);
  layout->addWidget(edit_);
  layout->addWidget(error_);
  connect(edit_, &QLineEdit::textEdited, this, &AuthFormField::onEdited);
  connect(edit_, &QLineEdit::returnPressed, this, &AuthFormField::submitted);
}

void AuthFormField::setText(const QString& text) {
  // QLineEdit::setText() does not emit textEdited, so onEdited() would not apply the mask here.
  edit_->setText(options_.mask.isEmpty() ? text : applyInputMask(options_.mask, text));
}

void AuthFormField::setLabel(const QString& label) { label_->setText(label); }

void AuthFormField::setMask(const QString& mask) {
  options_.mask = mask;
  if (!mask.isEmpty()) edit_->setText(applyInputMask(mask, edit_->text()));
}

void AuthFormField::onEdited(const QString& text) {
  if (!options_.mask.isEmpty()) {
    const QString masked = applyInputMask(options_.mask, text);
    // Setting the text moves the cursor to the end, so it is done only when the mask changed
    // something.
    if (masked != text) edit_->setText(masked);
  }
  // A rule's text goes once the input passes it.
  if (error_->isVisible() && options_.rule && !options_.rule(edit_->text())) {
    error_->hide();
    edit_->setToolTip({});
  }
}

bool AuthFormField::validate() {
  // Without a rule every text passes, and an earlier message is cleared.
  const std::optional<QString> failure = options_.rule ? options_.rule(edit_->text()) : std::nullopt;
  error_->setText(failure.value_or(QString()));
  error_->setVisible(failure.has_value());
  edit_->setToolTip(failure.value_or(QString()));
  return !failure.has_value();
}
