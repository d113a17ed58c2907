/*
 * Builds the notice card that tells the user an account was created or its e-mail must be
 * verified. The constructor reads the registration state from the cubit's services and picks the
 * heading and the message from it, so a later change of that state does not alter an open page.
 * The provider flag read there also decides where the card's button leads.
 */
#include "auth_screens/auth/pages/user_notice_page.h"

#include "auth_screens/auth/auth_cubit.h"
#include "auth_screens/auth/pages/auth_page_parts.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

UserNoticeView::UserNoticeView(std::shared_ptr<AuthCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setObjectName(QStringLiteral("UserNoticeView"));
  const AuthServices& s = cubit_->services();
  emailNotVerified_ = s.statusIsEmailNotVerified();
  isProviderRegister_ = s.isProviderRegister();
  // A new e-mail account that is verified already has nothing to confirm: it signs in at once.
  const bool verifiedAtOnce = !isProviderRegister_ && !emailNotVerified_ && s.isEmailVerified();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 40, 0, 0);
  auto* card = auth_parts::card(this, 520);
  auto* box = new QVBoxLayout(card);
  box->setContentsMargins(28, 24, 28, 24);
  box->setSpacing(14);
  heading_ = auth_parts::heading(
      emailNotVerified_ ? t().views.userNotice.verifyEmail : t().views.userNotice.accountCreated, card, 16);
  const auto& texts = t().views.userNotice;
  // The heading depends on emailNotVerified_ alone, the message on all three cases: a new e-mail
  // account not yet verified can show the created heading above the request to verify.
  message_ = auth_parts::bodyText(isProviderRegister_ ? texts.messageAccountCreated
                                  : verifiedAtOnce    ? texts.messageAccountVerified
                                                      : texts.messageVerifyEmail,
                                  card);
  box->addWidget(heading_);
  box->addWidget(message_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(auth_parts::button(
      t().views.userNotice.login, [this] { pressLogin(); }, card, false, {}, 160));
  box->addLayout(row);
  auth_parts::addCentred(outer, card);
}

QString UserNoticeView::headingText() const { return heading_->text(); }
QString UserNoticeView::messageText() const { return message_->text(); }

void UserNoticeView::pressLogin() {
  // Verified or not, an e-mail account goes to the login page; only a provider registration goes
  // on to /home.
  cubit_->navigate(isProviderRegister_ ? QStringLiteral("/home") : QStringLiteral("/auth/login"));
}
