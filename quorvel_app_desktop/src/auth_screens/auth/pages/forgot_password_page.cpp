/*
 * Asks for an e-mail address and hands it to the shared AuthCubit, which runs the reset call. The
 * button and the field's submitted signal both lead to submit(), so the check applies either way.
 * The cubit's state comes back through the listener, which shows the bar while a call runs.
 */
#include "auth_screens/auth/pages/forgot_password_page.h"

#include "auth_screens/auth/auth_cubit.h"
#include "auth_screens/auth/pages/auth_page_parts.h"
#include "auth_screens/auth/widgets/auth_form_field.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"

#include <QProgressBar>
#include <QVBoxLayout>

ForgotPasswordView::ForgotPasswordView(std::shared_ptr<AuthCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setObjectName(QStringLiteral("ForgotPasswordView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  progress_ = auth_parts::progressBar(this);
  outer->addWidget(progress_);

  // The width of 460 less the margins of 28 on each side leaves 404 for the field and the button.
  auto* card = auth_parts::card(this, 460);
  auto* form = new QVBoxLayout(card);
  form->setContentsMargins(28, 24, 28, 28);
  form->setSpacing(12);
  form->addWidget(auth_parts::heading(t().views.forgotPassword.forgotPassword, card, 16));
  form->addWidget(auth_parts::bodyText(t().views.forgotPassword.text, card));
  email_ = new AuthFormField({.label = t().views.forgotPassword.email,
                              .icon = QStringLiteral("fieldMail"),
                              .rule = [](const QString& s) { return ValidatorHelper::email(s); },
                              .width = 404},
                             card);
  form->addWidget(email_);
  form->addSpacing(8);
  form->addWidget(auth_parts::button(
      t().views.forgotPassword.complete, [this] { submit(); }, card, false, {}, 404));
  connect(email_, &AuthFormField::submitted, this, &ForgotPasswordView::submit);

  outer->addSpacing(40);
  auth_parts::addCentred(outer, card);

  cubit_->listen(this,
                 [this](const AuthState& s) { progress_->setVisible(s.status == AuthStatus::loading); });
  // Sets the bar from the present state, since a call may already be running when the page opens.
  progress_->setVisible(cubit_->state().status == AuthStatus::loading);
}

void ForgotPasswordView::submit() {
  // A failed check ends here, so the cubit is not called.
  if (!email_->validate()) return;
  cubit_->forgotPassword(email_->text());
}
