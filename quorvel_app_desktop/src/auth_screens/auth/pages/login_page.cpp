/*
 * Shows the sign-in and registration tabs with a language row above them, and turns clicks into
 * calls on the shared AuthCubit. build() makes the whole widget tree and runs again after a
 * language change, because the texts are read when the widgets are made; it carries the typed
 * values and the tab over. The e-mail and password fields exist once per tab and mirror each
 * other, so either pair gives the same text. The cubit's state comes back through onState(), which
 * must follow each build() because the new bar and address panel start hidden.
 */
#include "auth_screens/auth/pages/login_page.h"

#include "auth_screens/auth/auth_cubit.h"
#include "auth_screens/auth/pages/auth_page_parts.h"
#include "auth_screens/auth/widgets/auth_form_field.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"
#include "platform/services/app_settings_service.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Called once for each tab, so the two mirrored inputs share one label and one rule.
AuthFormField* makeEmailField(QWidget* parent) {
  return new AuthFormField({.label = t().views.login.email,
                            .icon = QStringLiteral("fieldMail"),
                            .rule = [](const QString& s) { return ValidatorHelper::email(s); }},
                           parent);
}

AuthFormField* makePasswordField(QWidget* parent) {
  return new AuthFormField({.label = t().views.login.password,
                            .icon = QStringLiteral("fieldPassword"),
                            .hidden = true,
                            .rule = [](const QString& s) { return ValidatorHelper::password(s); }},
                           parent);
}

QWidget* separator(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 4, 0, 4);
  // Makes a new line at each call, as a widget can have only one place in a layout. Equal stretch
  // on both sides keeps the text in the middle.
  auto line = [row] {
    auto* f = new QFrame(row);
    f->setFrameShape(QFrame::HLine);
    f->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::hoverTile.name()));
    return f;
  };
  l->addWidget(line(), 1);
  auto* text = new QLabel(t().views.login.orContinueWith, row);
  text->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::textGrey.name()));
  l->addWidget(text);
  l->addWidget(line(), 1);
  return row;
}

// Two inputs that show the same text, as one controller shown on both tabs.
void mirror(AuthFormField* a, AuthFormField* b) {
  // The comparison stops the echo: typing "ab" in a sets b, whose signal comes back to a, which
  // already holds "ab" and is left alone. textChanged also reports text set by the program, so
  // writing to one field fills both. The receiving field is the context, so the connection ends
  // with it.
  QObject::connect(a->edit(), &QLineEdit::textChanged, b, [b](const QString& s) {
    if (b->text() != s) b->setText(s);
  });
  QObject::connect(b->edit(), &QLineEdit::textChanged, a, [a](const QString& s) {
    if (a->text() != s) a->setText(s);
  });
}

}  // namespace

// build() has to run before the rest, which writes to the fields it makes.
LoginView::LoginView(std::shared_ptr<AuthCubit> cubit, Options options, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)), options_(std::move(options)) {
  setObjectName(QStringLiteral("LoginView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  build();
  // The typed values survive a visit to the other sign-in pages.
  email_->setText(cubit_->user().email.value_or(QString()));
  password_->setText(cubit_->password());
  // The cubit holds one password, so the repeat field is filled from it too; otherwise the two
  // would differ after a return to this page.
  confirm_->setText(cubit_->password());
  cubit_->listen(this, [this](const AuthState&) { onState(); });
  onState();
}

void LoginView::build() {
  QString email, password, confirm;
  int tab = 0;
  // On a rebuild the typed values and the tab are read before the field pointers are replaced
  // below. On the first call there is nothing to save, and the empty texts and tab 0 apply.
  if (content_) {
    email = email_->text();
    password = password_->text();
    confirm = confirm_->text();
    tab = currentTab();
    // Deletion is deferred because a rebuild starts in the click handler of a language button
    // inside content_; deleting at once would destroy the button while its signal is still being
    // delivered.
    content_->deleteLater();
    layout()->removeWidget(content_);
  }
  content_ = new QWidget(this);
  auto* outer = new QVBoxLayout(content_);
  outer->setContentsMargins(0, 0, 0, 0);
  progress_ = auth_parts::progressBar(content_);
  outer->addWidget(progress_);

  // Language choice, top right.
  auto* languages = new QHBoxLayout;
  languages->setContentsMargins(0, 8, 16, 0);
  languages->addStretch(1);
  const std::array<std::pair<LanguageEnum, QString>, 3> choices = {
      {{LanguageEnum::portuguese, QStringLiteral("portuguese")},
       {LanguageEnum::english, QStringLiteral("english")},
       {LanguageEnum::spanish, QStringLiteral("spanish")}}};
  for (const auto& [language, icon] : choices) {
    auto* b = new QToolButton(content_);
    b->setObjectName(QStringLiteral("language_") + icon);
    b->setToolTip(language.title());
    const QPixmap pixmap = iconPixmap(icon, 64, 24);
    // A picture without any colour does not count as a flag, so it gets the locale code as well.
    if (!pixmap.isNull() && !pixmap.toImage().allGray()) {
      b->setIcon(QIcon(pixmap));
      b->setIconSize({24, 24});
    } else {
      // Without the flag asset the locale code stands in.
      b->setText(language.locale().toUpper());
    }
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; padding: 4px; }").arg(AppColors::textGrey.name()));
    // The handler keeps its own copy, since choices is gone by the time a button is clicked.
    const LanguageEnum chosen = language;
    connect(b, &QToolButton::clicked, this, [this, chosen] { chooseLanguage(chosen); });
    languages->addWidget(b);
  }
  outer->addLayout(languages);

  // The width of 420 less the margins of 28 on each side leaves the 364 used for the buttons.
  auto* card = auth_parts::card(content_, 420);
  auto* form = new QVBoxLayout(card);
  form->setContentsMargins(28, 20, 28, 28);
  form->setSpacing(12);
  // Tabs and stack pages are matched by index alone: 0 signs in, 1 registers. A new tab needs its
  // page at the same position in stack_.
  tabs_ = new QTabBar(card);
  tabs_->addTab(t().views.login.login);
  tabs_->addTab(t().views.login.signIn);
  tabs_->setExpanding(true);
  tabs_->setStyleSheet(
      QStringLiteral("QTabBar::tab { color: %1; background: transparent; padding: 10px;"
                     " font-size: 15px; border-bottom: 2px solid %2; }"
                     "QTabBar::tab:selected { color: white; border-bottom: 2px solid %3; }")
          .arg(AppColors::textGrey.name(), AppColors::hoverTile.name(), AppColors::accent.name()));
  form->addWidget(tabs_);
  stack_ = new QStackedWidget(card);
  form->addWidget(stack_);

  // Sign-in tab.
  auto* loginTab = new QWidget(stack_);
  auto* lt = new QVBoxLayout(loginTab);
  lt->setContentsMargins(0, 8, 0, 0);
  lt->setSpacing(10);
  email_ = makeEmailField(loginTab);
  password_ = makePasswordField(loginTab);
  lt->addWidget(email_);
  lt->addWidget(password_);
  auto* forgot = new CustomSimpleTextButton({.text = t().views.login.forgotPassword,
                                             .onTap = [this] { cubit_->goToForgotPassword(); },
                                             .font =
                                                 [] {
                                                   QFont f;
                                                   f.setUnderline(true);
                                                   return f;
                                                 }(),
                                             .textColor = AppColors::lightGrey,
                                             .alignment = Qt::AlignRight | Qt::AlignVCenter},
                                            loginTab);
  forgot->setObjectName(QStringLiteral("forgotPassword"));
  lt->addWidget(forgot, 0, Qt::AlignRight);
  lt->addWidget(auth_parts::button(
      t().views.login.login, [this] { submitLogin(); }, loginTab, false, {}, 364));
  lt->addWidget(separator(loginTab));
  // Starts without checking the fields, as this sign-in uses neither the e-mail nor the password
  // typed here.
  lt->addWidget(auth_parts::button(
      t().views.login.signInGoogle, [this] { cubit_->loginWithGoogle(); }, loginTab, true,
      QStringLiteral("googleIcon"), 364));
  // Sits right under the Google button and stays hidden until the state carries a consent address;
  // onState() fills and shows it.
  noBrowser_ = new QWidget(loginTab);
  noBrowser_->setObjectName(QStringLiteral("noBrowser"));
  auto* nb = new QVBoxLayout(noBrowser_);
  nb->setContentsMargins(0, 0, 0, 0);
  nb->setSpacing(4);
  auto* reason = new QLabel(t().views.login.noBrowser, noBrowser_);
  reason->setWordWrap(true);
  reason->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(AppColors::lightGrey.name()));
  nb->addWidget(reason);
  // Read-only but selectable, so that the address can be copied into a browser started by hand.
  consentAddress_ = new QLineEdit(noBrowser_);
  consentAddress_->setObjectName(QStringLiteral("consentAddress"));
  consentAddress_->setReadOnly(true);
  consentAddress_->setStyleSheet(
      QStringLiteral(
          "QLineEdit { color: white; background: %1; border: none; padding: 0 6px; font-size: 12px; }")
          .arg(AppColors::hoverTile.name()));
  consentAddress_->setFixedHeight(28);
  nb->addWidget(consentAddress_);
  noBrowser_->hide();
  lt->addWidget(noBrowser_);
  lt->addWidget(auth_parts::button(
      t().views.login.signInApple,
      [this] {
        // Loading is set before the opener runs, so that done comes after it even if the opener
        // calls done at once.
        cubit_->_setLoading();
        // The weak pointer keeps a dialog that is still open from holding the cubit alive; if the
        // cubit has gone, done does nothing.
        std::weak_ptr<AuthCubit> weak = cubit_;
        auto done = [weak] {
          if (auto c = weak.lock()) c->_resetIsEnabled();
        };
        if (options_.openAppleSignIn) {
          options_.openAppleSignIn(this, done);
        } else {
          // With no opener there is no dialog to end the loading, so it is ended here.
          done();
        }
      },
      loginTab, true, QStringLiteral("appleIcon"), 364));
  lt->addStretch(1);
  stack_->addWidget(loginTab);

  // Registration tab.
  auto* registerTab = new QWidget(stack_);
  auto* rt = new QVBoxLayout(registerTab);
  rt->setContentsMargins(0, 8, 0, 0);
  rt->setSpacing(10);
  regEmail_ = makeEmailField(registerTab);
  regPassword_ = makePasswordField(registerTab);
  // Connected before the saved values are written back below, so setting email_ and password_ also
  // fills the registration fields.
  mirror(email_, regEmail_);
  mirror(password_, regPassword_);
  confirm_ =
      new AuthFormField({.label = t().views.login.repeatPassword,
                         .icon = QStringLiteral("fieldPassword"),
                         .hidden = true,
                         .rule =
                             [this](const QString& s) {
                               // Reads the password when the check runs, not when the rule is
                               // made, so a later change to it counts. password_ mirrors the
                               // registration field and holds the same text.
                               return ValidatorHelper::password(
                                   password_->text(), {.confirmPassword = s, .isConfirmPassword = true});
                             }},
                        registerTab);
  rt->addWidget(regEmail_);
  rt->addWidget(regPassword_);
  rt->addWidget(confirm_);
  rt->addSpacing(8);
  rt->addWidget(auth_parts::button(
      t().views.login.complete, [this] { submitRegister(); }, registerTab, false, {}, 364));
  rt->addStretch(1);
  stack_->addWidget(registerTab);

  connect(tabs_, &QTabBar::currentChanged, stack_, &QStackedWidget::setCurrentIndex);
  connect(email_, &AuthFormField::submitted, this, &LoginView::submitLogin);
  connect(password_, &AuthFormField::submitted, this, &LoginView::submitLogin);
  connect(confirm_, &AuthFormField::submitted, this, &LoginView::submitRegister);

  outer->addSpacing(24);
  auth_parts::addCentred(outer, card);
  static_cast<QVBoxLayout*>(layout())->addWidget(content_);

  // Writing to the first tab's fields is enough for e-mail and password; the repeat field has no
  // mirror and is set by itself.
  email_->setText(email);
  password_->setText(password);
  confirm_->setText(confirm);
  showTab(tab);
}

// Sets the stack directly as well, because the tab bar sends no signal when the index stays the
// same, as with tab 0 on the first build.
void LoginView::showTab(int index) {
  tabs_->setCurrentIndex(index);
  stack_->setCurrentIndex(index);
}

int LoginView::currentTab() const { return tabs_->currentIndex(); }

// The single & runs both checks even if one fails, so two wrong fields are both checked in one go;
// && would stop at the first.
void LoginView::submitLogin() {
  // Both tabs belong to one form: every rule of the shown fields must pass.
  const bool ok = email_->validate() & password_->validate();
  if (!ok) return;
  cubit_->login(email_->text(), password_->text());
}

void LoginView::submitRegister() {
  const bool ok = regEmail_->validate() & regPassword_->validate() & confirm_->validate();
  if (!ok) return;
  // Takes the text from the sign-in tab's fields, which equal the registration ones through the
  // mirrors.
  cubit_->handleContinueData(email_->text(), password_->text());
}

// The language changes first, since build() reads the texts while making the widgets. onState()
// then brings back the bar of a running call and the consent address, which the new widgets don't
// have yet.
void LoginView::chooseLanguage(LanguageEnum language) {
  if (options_.changeLanguage) {
    options_.changeLanguage(language);
  } else {
    AppSettingsService::instance().changeLanguage(language);
  }
  build();
  onState();
}

void LoginView::onState() {
  progress_->setVisible(cubit_->state().status == AuthStatus::loading);
  const QUrl& consent = cubit_->state().consentAddress;
  if (!consent.isEmpty()) {
    // The encoded form keeps the address usable when copied: a space in it, for example, appears
    // as %20.
    const QString address = consent.toString(QUrl::FullyEncoded);
    // Unchanged text is not set again, because that would clear the user's selection whenever some
    // other part of the state changes.
    if (consentAddress_->text() != address) {
      consentAddress_->setText(address);
      // Setting text leaves the cursor at the end, which would scroll a long address to its tail;
      // position 0 shows its beginning.
      consentAddress_->setCursorPosition(0);
    }
  }
  // An empty address only hides the panel; the old text stays in the field until another address
  // replaces it.
  noBrowser_->setVisible(!consent.isEmpty());
}
