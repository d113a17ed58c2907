/*
 * Shows a form for the missing account data and passes it to the shared AuthCubit. The fields are
 * filled from the cubit's user record, on opening and again after a refresh. Typed text goes back
 * to the cubit through submit(), or through the destructor when the page is left. State changes
 * only switch the progress bar; they don't refill the fields.
 */
#include "auth_screens/auth/pages/complete_data_page.h"

#include "auth_screens/auth/auth_cubit.h"
#include "auth_screens/auth/pages/auth_page_parts.h"
#include "auth_screens/auth/widgets/auth_form_field.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

AppLocale currentLocale() { return LocaleSettings::instance().currentLocale(); }

// Only the br locale uses the dedicated register check; the other locales use the general text
// rule.
AuthFormField::Rule registerRule() {
  if (currentLocale() == AppLocale::br) return [](const QString& s) { return ValidatorHelper::register_(s); };
  return [](const QString& s) { return ValidatorHelper::string(s); };
}

}  // namespace

// The br mask has eleven 9s, the es mask eight 9s and an A, and the mask for the remaining locales
// nine 9s. The constructor reads it once, so an open form keeps the mask it was made with.
QString CompleteDataView::registerMask() {
  const AppLocale locale = currentLocale();
  if (locale == AppLocale::br) return QStringLiteral("999.999.999-99");
  if (locale == AppLocale::es) return QStringLiteral("999.999.99A");
  return QStringLiteral("999-99-9999");
}

CompleteDataView::CompleteDataView(std::shared_ptr<AuthCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setObjectName(QStringLiteral("CompleteDataView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  progress_ = auth_parts::progressBar(this);
  outer->addWidget(progress_);

  // The width of 460 less the side margins of 28 each leaves 404, the width of the fields. The two
  // buttons fill the same row: 196 + 12 + 196 = 404.
  auto* card = auth_parts::card(this, 460);
  auto* form = new QVBoxLayout(card);
  form->setContentsMargins(28, 24, 28, 28);
  form->setSpacing(12);
  form->addWidget(auth_parts::heading(t().views.completeData.completeData, card, 16));
  auto stringRule = [](const QString& s) { return ValidatorHelper::string(s); };
  name_ = new AuthFormField({.label = t().views.completeData.name,
                             .icon = QStringLiteral("fieldUser"),
                             .maxLength = 50,
                             .rule = stringRule,
                             .width = 404},
                            card);
  register_ = new AuthFormField({.label = t().views.completeData.cpf,
                                 .icon = QStringLiteral("fieldUser"),
                                 .mask = registerMask(),
                                 .rule = registerRule(),
                                 .width = 404},
                                card);
  register_->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
  // The mask is 15 characters long with its brackets, space and dash, which is why maxLength is 15
  // for eleven digits.
  phone_ = new AuthFormField({.label = t().views.completeData.telephone,
                              .icon = QStringLiteral("fieldPhone"),
                              .maxLength = 15,
                              .mask = QStringLiteral("(99) 99999-9999"),
                              .rule = stringRule,
                              .width = 404},
                             card);
  form->addWidget(name_);
  form->addWidget(register_);
  form->addWidget(phone_);
  // The fields say what is wrong as soon as the user leaves them; "Continue" itself does not stop on them.
  for (AuthFormField* f : {name_, register_, phone_}) {
    // An empty field is skipped, so moving through an untouched form raises no errors.
    connect(f->edit(), &QLineEdit::editingFinished, f, [f] {
      if (!f->text().isEmpty()) f->validate();
    });
  }
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addWidget(auth_parts::button(
      t().views.completeData.logout, [this] { quit(); }, card, true, {}, 196));
  buttons->addWidget(auth_parts::button(
      t().views.completeData.complete, [this] { submit(); }, card, false, {}, 196));
  form->addSpacing(8);
  form->addLayout(buttons);

  outer->addSpacing(40);
  auth_parts::addCentred(outer, card);

  fill();
  cubit_->listen(this, [this](const AuthState&) { onState(); });
  // The holder takes the user service's record; the form shows it.
  cubit_->refresh();
  // Filled a second time because refresh() may have changed the record since the first fill.
  fill();
  onState();
}

// Disconnects first, so that storing the data below can't call back into a page that is being
// destroyed.
CompleteDataView::~CompleteDataView() {
  // Leaving the page keeps what was typed for a later visit within the module.
  cubit_->disconnect(this);
  // A closed cubit is left alone, as when the module ends together with the page.
  if (!cubit_->isClosed()) cubit_->handleInformationData(name_->text(), phone_->text(), register_->text());
}

// Overwrites all three fields; a missing name becomes empty text.
void CompleteDataView::fill() {
  const UserModel& user = cubit_->user();
  name_->setText(user.name.value_or(QString()));
  register_->setText(user.register_);
  phone_->setText(user.phone);
}

void CompleteDataView::submit() {
  // The order is name, phone, register, unlike the order on the form; all three are text, so a
  // swap would still compile.
  cubit_->handleRegisterOrUpdate(name_->text(), phone_->text(), register_->text());
}

void CompleteDataView::quit() { cubit_->handleCompleteDataQuit(); }

void CompleteDataView::onState() { progress_->setVisible(cubit_->state().status == AuthStatus::loading); }
