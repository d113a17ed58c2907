/*
 * Drives the sign-in pages as real widgets over a real AuthCubit, with FakeAuth behind it in place
 * of the services. A page test fills fields or presses buttons, then reads the texts on the page,
 * the state of the cubit, or the calls and navigations the fake recorded. A second fixture mounts
 * the auth module in a Router to check its guard and how long the shared holder lives. The
 * interface language is one process-wide setting and many expected texts are literal English, so
 * both fixtures set English before a test runs.
 */
#include "fake_auth_services.h"

#include "auth_screens/auth/auth_module.h"
#include "auth_screens/auth/pages/complete_data_page.h"
#include "auth_screens/auth/pages/login_page.h"
#include "auth_screens/auth/pages/user_notice_page.h"
#include "auth_screens/auth/widgets/auth_form_field.h"
#include "framework/router.h"
#include "framework/router_outlet.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using auth_test::FakeAuth;

namespace {

// Each test starts and ends in English.
class AuthPagesTest : public ::testing::Test {
 protected:
  // The locale sits in a singleton, so a test that switches to es or br would otherwise leave it
  // so for the tests after it.
  void SetUp() override { LocaleSettings::instance().setLocale(AppLocale::en); }
  void TearDown() override { LocaleSettings::instance().setLocale(AppLocale::en); }

  // Must stay declared before cubit: the cubit is built from fake.services(), a pointer that does
  // not own the fake, and reverse destruction lets the cubit go first.
  FakeAuth fake;
  std::shared_ptr<AuthCubit> cubit = std::make_shared<AuthCubit>(fake.services());
};

TEST_F(AuthPagesTest, LoginRulesBlockTheCallAndShowTheirTexts) {
  LoginView view(cubit, {});
  view.submitLogin();
  EXPECT_EQ(view.emailField()->errorText(), "Field can't be empty.");
  EXPECT_EQ(view.passwordField()->errorText(), "Field can't be empty.");

  view.emailField()->setText("ana@example.com");
  // Five characters, one short of the minimum. The same submit must also clear the e-mail error
  // left by the empty attempt.
  view.passwordField()->setText("12345");
  view.submitLogin();
  EXPECT_TRUE(view.emailField()->errorText().isEmpty());
  EXPECT_EQ(view.passwordField()->errorText(), "Password must have at least 6 length.");
  // Two submits were refused so far and neither reached the service.
  EXPECT_TRUE(fake.calls.isEmpty());

  // Six characters is the shortest password accepted. The fake's gate is open and it records the
  // call before waiting, so no event loop has to run.
  view.passwordField()->setText("123456");
  view.submitLogin();
  EXPECT_EQ(fake.calls, QStringList{"loginWithEmail ana@example.com 123456"});
}

TEST_F(AuthPagesTest, RegistrationTabSharesTheInputsAndChecksTheConfirmation) {
  LoginView view(cubit, {});
  view.emailField()->setText("new@example.com");
  view.passwordField()->setText("secret1");
  // Tab 1 is the registration form. E-mail and password were typed before the switch and are not
  // typed again, so the submit works only if both tabs use the same inputs.
  view.showTab(1);
  view.confirmField()->setText("secret2");
  view.submitRegister();
  EXPECT_EQ(view.confirmField()->errorText(), "Passwords don't match.");
  EXPECT_TRUE(fake.navigations.isEmpty());

  view.confirmField()->setText("secret1");
  view.submitRegister();
  // Registering from this page opens the next one; the typed data waits in the cubit until the
  // rest is filled in.
  EXPECT_EQ(fake.navigations, QStringList{"/auth/complete-data"});
  EXPECT_TRUE(cubit->isRegister());
  EXPECT_EQ(cubit->user().email, QString("new@example.com"));

  // A later visit to the page shows what was typed.
  LoginView again(cubit, {});
  // The second view shares nothing with the first but the cubit, so these texts come from there.
  EXPECT_EQ(again.emailField()->text(), "new@example.com");
  EXPECT_EQ(again.passwordField()->text(), "secret1");
}

TEST_F(AuthPagesTest, AppleDialogClosedWithoutSignInEndsLoading) {
  std::function<void()> close;
  // Stands in for the dialog: it opens nothing and keeps the done callback, so the test decides
  // when the dialog closes.
  LoginView view(cubit, {.openAppleSignIn = [&](QWidget*, std::function<void()> done) { close = done; }});
  // The button's object name is its translated label, so the lookup depends on the current
  // language.
  auto* apple = view.findChild<QWidget*>(t().views.login.signInApple);
  ASSERT_NE(apple, nullptr);
  QTest::mouseClick(apple, Qt::LeftButton);
  EXPECT_EQ(cubit->state().status, AuthStatus::loading);
  // Calling an empty std::function would throw, so the test stops here if the page passed no
  // callback.
  ASSERT_TRUE(close);
  close();
  EXPECT_EQ(cubit->state().status, AuthStatus::initial);
}

// Without a browser the Google sign-in says so on the page and shows the consent page's address as text
// that can be selected and copied; the note goes when the sign-in ends. With a browser there is none.
TEST_F(AuthPagesTest, GoogleSignInWithoutABrowserShowsTheAddressToOpen) {
  for (const bool browser : {true, false}) {
    fake.browserOpens = browser;
    // A closed gate suspends the sign-in after the fake has reported the address, which leaves the
    // page to be examined midway. The release below opens the gate again, so each pass has to
    // close it.
    fake.gate.open = false;
    LoginView view(cubit, {});
    view.resize(1280, 720);
    // isVisible() is true only when the ancestors are shown too, so the checks below need a shown
    // view.
    view.show();
    auto* google = view.findChild<QWidget*>(t().views.login.signInGoogle);
    ASSERT_NE(google, nullptr);
    QTest::mouseClick(google, Qt::LeftButton);
    auto* note = view.findChild<QWidget*>(QStringLiteral("noBrowser"));
    auto* address = view.findChild<QLineEdit*>(QStringLiteral("consentAddress"));
    if (browser) {
      // With a browser the note may be missing or just hidden; both count as no note.
      EXPECT_TRUE(note == nullptr || !note->isVisible());
    } else {
      ASSERT_NE(note, nullptr) << "no browser and nothing on the page";
      ASSERT_NE(address, nullptr);
      EXPECT_TRUE(note->isVisible());
      bool reasonShown = false;
      for (const QLabel* l : note->findChildren<QLabel*>())
        reasonShown |=
            l->isVisible() && l->text().startsWith(QStringLiteral("Unable to detect a web browser"));
      EXPECT_TRUE(reasonShown);
      EXPECT_TRUE(address->isVisible());
      EXPECT_TRUE(address->isReadOnly());
      EXPECT_EQ(address->text(), "http://127.0.0.1:4711/o/oauth2/auth?client_id=desktop&state=abc");
      address->selectAll();
      EXPECT_EQ(address->selectedText(), address->text()) << "the address can be selected to copy it";
    }
    // Resumes the suspended sign-in directly, so its end is checked without running the event
    // loop.
    fake.gate.release();
    EXPECT_EQ(cubit->state().status, AuthStatus::initial);
    // The pointer is used after the sign-in has ended, so this relies on the page hiding the note
    // and not deleting it at once.
    if (note) {
      EXPECT_FALSE(note->isVisible()) << "the note goes with the sign-in";
    }
  }
}

TEST_F(AuthPagesTest, ChoosingALanguageRebuildsThePageInItAndKeepsTheInput) {
  QList<LanguageEnum> chosen;
  // The callback switches the locale as well as noting the choice, and that switch is what the
  // page must react to by rebuilding itself.
  LoginView view(cubit, {.changeLanguage = [&](LanguageEnum l) {
                   chosen << l;
                   LocaleSettings::instance().setLocale(AppLocale::es);
                 }});
  view.emailField()->setText("ana@example.com");
  view.chooseLanguage(LanguageEnum::spanish);
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen[0], LanguageEnum::spanish);
  auto* tabs = view.findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  // Widgets given to deleteLater() stay findable as children until their deferred deletion is
  // delivered. Delivering it here removes the old tab bar, so the pointer found above must be
  // looked up again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  tabs = view.findChild<QTabBar*>();
  EXPECT_EQ(tabs->tabText(0), LocaleSettings::instance().translations(AppLocale::es).views.login.login);
  EXPECT_EQ(tabs->tabText(1), LocaleSettings::instance().translations(AppLocale::es).views.login.signIn);
  // The field is asked for again after the rebuild, since the earlier widget may be gone.
  EXPECT_EQ(view.emailField()->text(), "ana@example.com");
}

TEST_F(AuthPagesTest, RegisterRuleAndMaskFollowTheInterfaceLanguage) {
  struct Case {
    AppLocale locale;
    const char* typed;
    const char* shown;
    bool passes;
  };
  // The language decides how strict the rule is: "123" passes in English, "12" fails in Spanish,
  // and in br a full-length number can still fail.
  const Case cases[] = {
      {AppLocale::br, "12345678900", "123.456.789-00", false},  // wrong check digits
      {AppLocale::br, "52998224725", "529.982.247-25", true},  {AppLocale::en, "123", "123", true},
      {AppLocale::es, "12345678Z", "123.456.78Z", true},       {AppLocale::es, "12", "12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    LocaleSettings::instance().setLocale(c.locale);
    // A fresh cubit per case, because the page keeps typed texts in its holder and would carry
    // them into the next case. The locale is set before the view is built.
    FakeAuth f;
    auto holder = std::make_shared<AuthCubit>(f.services());
    CompleteDataView view(holder);
    // Key events instead of setText(), so the mask works on a growing text as it does for a user.
    QTest::keyClicks(view.registerField()->edit(), c.typed);
    EXPECT_EQ(view.registerField()->text(), c.shown);
    // validate() returns the verdict and also sets the error text read below.
    EXPECT_EQ(view.registerField()->validate(), c.passes);
    if (c.locale == AppLocale::br && !c.passes) {
      EXPECT_EQ(view.registerField()->errorText(), t().validator.validatorHelper.isCpfValid);
    }
  }
}

TEST(InputMaskTest, DigitsAndLettersFillTheirSlotsAndLiteralsAreInserted) {
  struct Case {
    const char* mask;
    const char* typed;
    const char* expected;
  };
  // In a mask, 9 takes a digit and A a letter; other characters are inserted when a later
  // character needs them. So "1" gives "(1" without the closing bracket, "12a3" drops the letter
  // and gives "123" with no trailing dash, and empty input stays empty.
  const Case cases[] = {
      {"(99) 99999-9999", "11987654321", "(11) 98765-4321"},
      {"(99) 99999-9999", "1198765432199", "(11) 98765-4321"},  // extra digits are dropped
      {"(99) 99999-9999", "1", "(1"},
      {"999.999.99A", "12345678Z", "123.456.78Z"},
      {"999.999.99A", "123456789", "123.456.78"},  // a digit does not go into a letter's slot
      {"999-99-9999", "12a3", "123"},
      {"999.999.999-99", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyInputMask(c.mask, c.typed), c.expected) << c.mask << " " << c.typed;
  }
}

TEST_F(AuthPagesTest, CompleteDataShowsTheSignedInRecordAndKeepsTypedTextsForTheNextVisit) {
  // The cubit already exists at this point, so the record has to be read when the page opens, not
  // when the cubit is made.
  fake.current.id = "uid-1";
  fake.current.name = "Ana Lima";
  fake.current.phone = "11987654321";
  {
    CompleteDataView view(cubit);
    EXPECT_EQ(view.nameField()->text(), "Ana Lima");
    // The record holds bare digits; the mask is applied for display.
    EXPECT_EQ(view.phoneField()->text(), "(11) 98765-4321");
    view.nameField()->setText("Ana L. Lima");
  }
  CompleteDataView again(cubit);
  // The typed text wins over the record, which still says "Ana Lima".
  EXPECT_EQ(again.nameField()->text(), "Ana L. Lima");
}

TEST_F(AuthPagesTest, CompleteDataContinueDoesNotStopOnTheFieldRules) {
  CompleteDataView view(cubit);
  view.nameField()->setText("Al");
  view.submit();
  // No registration was started on this cubit, so the submit updates the user and does not
  // register one.
  EXPECT_EQ(fake.calls, QStringList{"handleUserUpdate"});
}

TEST_F(AuthPagesTest, NoticePageTextsAndLoginTargetFollowTheAccountStatus) {
  struct Case {
    const char* name;
    bool emailNotVerified, providerRegister, emailVerified;
    QString heading, message, target;
  };
  // The flags act separately: emailNotVerified changes the heading, emailVerified changes the
  // message, and providerRegister sends the button to /home in place of the login page.
  const Case cases[] = {
      {"new e-mail account", false, false, false, "Account created successfully!",
       "Account created successfully. Confirm your e-mail to validate your account.", "/auth/login"},
      // The embedded back end sends no e-mails and verifies a new account at once: nothing to confirm.
      {"new e-mail account verified at once", false, false, true, "Account created successfully!",
       "Account created successfully. You can now sign in with your e-mail and password.", "/auth/login"},
      {"unverified sign-in", true, false, false, "Check your e-mail",
       "Account created successfully. Confirm your e-mail to validate your account.", "/auth/login"},
      {"Google sign-up", false, true, true, "Account created successfully!",
       "Account created successfully. You can now access the application and connect your devices.", "/home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAuth f;
    f.emailNotVerified = c.emailNotVerified;
    f.providerRegister = c.providerRegister;
    f.emailVerified = c.emailVerified;
    UserNoticeView view(std::make_shared<AuthCubit>(f.services()));
    // Pictures are made only when the variable names a folder, and just for the second case, so a
    // normal run skips this block.
    if (const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        !dir.isEmpty() && c.emailVerified && !c.providerRegister) {
      // The notice of an account verified at once, in each language, at the program's first window size.
      for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
        LocaleSettings::instance().setLocale(locale);
        QWidget frame;
        frame.setStyleSheet(QStringLiteral("background: #161616; color: white;"));
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(0, 56, 0, 0);
        // The layout makes the page a child of frame, which deletes it at the end of the pass.
        column->addWidget(new UserNoticeView(std::make_shared<AuthCubit>(f.services())));
        column->addStretch(1);
        frame.resize(1280, 720);
        frame.show();
        QCoreApplication::processEvents();
        const QString suffix = locale == AppLocale::en   ? QStringLiteral("en")
                               : locale == AppLocale::br ? QStringLiteral("br")
                                                         : QStringLiteral("es");
        frame.grab().save(dir + QStringLiteral("/user_notice_verified_%1.png").arg(suffix));
      }
      // The view checked below was built in English, so the language is put back, and whatever the
      // pictured pages recorded is dropped before the navigation check.
      LocaleSettings::instance().setLocale(AppLocale::en);
      f.navigations.clear();
    }
    EXPECT_EQ(view.headingText(), c.heading);
    EXPECT_EQ(view.messageText(), c.message);
    view.pressLogin();
    EXPECT_EQ(f.navigations, QStringList{c.target});
  }
}

// The module through the router: guards, one holder for all pages, a fresh holder per visit.
class AuthModuleTest : public ::testing::Test {
 protected:
  struct Root : framework::Module {
    AuthModuleConfig config;
    std::vector<framework::Route> routes() const override {
      return {
          authModuleRoute(config),
          framework::Route::view("/home", [](const framework::RouteContext&) { return new QLabel("home"); }),
          framework::Route::view("/status/notice",
                                 [](const framework::RouteContext&) { return new QLabel("notice"); })};
    }
  };

  void SetUp() override {
    LocaleSettings::instance().setLocale(AppLocale::en);
    auto root = std::make_unique<Root>();
    root->config.services = [this] { return fake.services(); };
    // The lambda reads blocked when the guard is asked, so a test can set it after the router is
    // built.
    root->config.guards = {std::make_shared<framework::PredicateGuard>(
        "/status/notice", [this](const QString&) { return !blocked; })};
    // Owned by window as its child. The router is declared after window and so is destroyed while
    // the outlet still exists.
    outlet = new framework::RouterOutlet(&window);
    router = std::make_unique<framework::Router>(std::move(root), outlet);
  }
  FakeAuth fake;
  bool blocked = false;
  QWidget window;
  framework::RouterOutlet* outlet = nullptr;
  std::unique_ptr<framework::Router> router;
};

TEST_F(AuthModuleTest, PagesShareOneHolderAndALaterVisitStartsEmpty) {
  ASSERT_TRUE(router->navigate("/auth/login"));
  // Holding the pointer keeps the first cubit alive after the visit, so it can be asked whether it
  // was closed and its address cannot be reused by the second one.
  auto first = router->get<AuthCubit>();
  first->handleContinueData("new@example.com", "secret1");
  ASSERT_TRUE(router->navigate("/auth/complete-data"));
  EXPECT_EQ(router->get<AuthCubit>(), first);

  ASSERT_TRUE(router->navigate("/home"));
  // Leaving the auth pages closes the holder even though the test still refers to it.
  EXPECT_TRUE(first->isClosed());
  ASSERT_TRUE(router->navigate("/auth/login"));
  auto second = router->get<AuthCubit>();
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->user().email.has_value());
  EXPECT_TRUE(second->password().isEmpty());
}

TEST_F(AuthModuleTest, BlockedApplicationSendsEverySignInPageToTheNotice) {
  blocked = true;
  for (const char* path : {"/auth/login", "/auth/forgot-password", "/auth/complete-data", "/auth/notice"}) {
    // The return value is ignored because the landing place is what counts. /auth/notice is a
    // sign-in page and is blocked as well, unlike /status/notice.
    router->navigate(path);
    EXPECT_EQ(router->currentPath(), "/status/notice") << path;
  }
}

}  // namespace
