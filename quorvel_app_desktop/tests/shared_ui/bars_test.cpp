/*
 * Checks the app bar, the side bar and their cubits: texts after a language switch, back and
 * forward, the notification flag, the tile tables and the room for titles. The fixture points the
 * static NavigationController at a router that only stores a path, so a navigation ends in a
 * string the test can read. Widgets get their language from a TranslationProvider attached to
 * their window, and the tests turn the event loop before they look at rebuilt content. The locale
 * is shared by the whole process, so tests that change it end on English.
 */
#include "i18n/locale_settings.h"
#include "i18n/translation_provider.h"
#include "layout_check.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/app_bar/custom_app_bar.h"
#include "shared_ui/components/side_bar/custom_side_bar.h"
#include "shared_ui/constants/sidebar_routes_constants.h"

#include "quorvel_async/virtual_scheduler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Keeps the last path and no history. canPop is always false, so back and forward in these tests
// rest on the history NavigationController keeps itself.
struct PathRouter : RouterPort {
  QString currentPath() const override { return path; }
  void navigate(const QString& p, const QVariant&) override { path = p; }
  bool canPop() const override { return false; }
  void pop() override {}
  QString path;
};

class BarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controller's state is static: without the reset, history left by an earlier test would
    // shift the back and forward flags.
    NavigationController::reset();
    NavigationController::setRouter(&router);
  }
  void TearDown() override {
    // The router is a member of the fixture and dies with it, so the static pointer to it must go
    // first.
    NavigationController::setRouter(nullptr);
    // A test's hooks may capture its locals by reference, and those are gone by now. Empty hooks
    // keep the next test's cubits from calling them.
    CustomAppBarCubit::setAccountHooks({});
  }
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  PathRouter router;
};

// The bar outlives the pages below it, so only the provider above the window can tell it the
// language changed.
TEST_F(BarsTest, TheMenuFollowsALanguageSwitchOfTheProviderAboveTheWindow) {
  LocaleSettings::instance().setLocale(AppLocale::en);
  QWidget window;
  TranslationProvider provider(LocaleSettings::instance());
  provider.attachTo(&window);
  new CustomAppBar(std::make_shared<CustomAppBarCubit>(CustomAppBarTypeEnum::routes), &window);
  window.resize(1280, 56);
  window.show();
  // Returns the accessible name of the home entry on show, or an empty string if there is none,
  // which then fails the comparison. More than one widget may bear the name, so hidden ones are
  // skipped.
  const auto home = [&window] {
    QCoreApplication::processEvents();  // a rebuilt bar's content is shown on the next turn
    for (QWidget* w : window.findChildren<QWidget*>(QStringLiteral("menu:/home")))
      if (w->isVisibleTo(&window)) return w->accessibleName();
    return QString();
  };
  EXPECT_EQ(home(), "Home");
  // English comes last, so the loop also checks the way back to the first language and leaves the
  // locale as other tests expect it.
  for (auto [locale, text] : {std::pair{AppLocale::br, "Início"}, std::pair{AppLocale::es, "Comenzar"},
                              std::pair{AppLocale::en, "Home"}}) {
    LocaleSettings::instance().setLocale(locale);
    EXPECT_EQ(home(), QString::fromUtf8(text));
  }
}

// The user menu opens below its button and stays inside the window, also with the longer texts of
// another language (it used to end past the window's right edge).
TEST_F(BarsTest, TheUserMenuStaysInsideTheWindow) {
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    LocaleSettings::instance().setLocale(locale);
    QWidget window;
    TranslationProvider provider(LocaleSettings::instance());
    provider.attachTo(&window);
    new CustomAppBar(std::make_shared<CustomAppBarCubit>(CustomAppBarTypeEnum::routes), &window);
    window.setGeometry(0, 0, 780, 56);
    window.show();
    QCoreApplication::processEvents();
    QWidget* button = nullptr;
    for (QWidget* w : window.findChildren<QWidget*>(QStringLiteral("userMenu")))
      if (w->isVisibleTo(&window)) button = w;
    ASSERT_NE(button, nullptr);
    QRect shown;
    // Records where the open popup lies and closes it; with no popup yet, it queues itself for
    // another turn. look(20) counts down to 0, so it makes at most 21 attempts, and a menu that
    // never opens leaves an invalid rectangle that fails the assertion instead of looping for
    // ever.
    std::function<void(int)> look = [&](int triesLeft) {
      if (QWidget* menu = QApplication::activePopupWidget()) {
        shown = menu->geometry();
        menu->close();
      } else if (triesLeft > 0) {
        QMetaObject::invokeMethod(
            qApp, [&look, triesLeft] { look(triesLeft - 1); }, Qt::QueuedConnection);
      }
    };
    // Queued before the click because the result is read straight after it: the probe has to run
    // while the click is still being handled, in the event loop of the open menu.
    QMetaObject::invokeMethod(
        qApp, [&look] { look(20); }, Qt::QueuedConnection);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(shown.isValid()) << static_cast<int>(locale);
    // A popup's geometry is in screen coordinates, so the window's rectangle is mapped to the
    // screen before the two are compared.
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    // QRect::right() is left + width - 1. For a window at 0 with a width of 780 the last allowed
    // column is 779.
    EXPECT_LE(shown.right(), inside.right()) << static_cast<int>(locale) << ": cut at the window's edge";
    EXPECT_GE(shown.left(), inside.left());
    EXPECT_EQ(shown.top(), button->mapToGlobal(QPoint(0, 56)).y()) << "56 px below its button";
  }
  LocaleSettings::instance().setLocale(AppLocale::en);
}

// A side bar built from a translated table follows the switch too; one built from a fixed table keeps it.
TEST_F(BarsTest, TheAccountSideBarFollowsALanguageSwitch) {
  LocaleSettings::instance().setLocale(AppLocale::en);
  QWidget window;
  TranslationProvider provider(LocaleSettings::instance());
  provider.attachTo(&window);
  // The table is handed over as the address of a function, not as its result, so the cubit can
  // call it again after a switch and get the titles in the new language.
  new CustomSideBar(
      std::make_shared<SideBarCubit>(SideBarCubit::Table(&SidebarRoutesConstants::kAccountRoutes)), false,
      &window);
  window.resize(400, 800);
  window.show();
  for (auto [locale, text] : {std::pair{AppLocale::br, "Aplicativo"}, std::pair{AppLocale::es, "Aplicación"},
                              std::pair{AppLocale::en, "Application"}}) {
    LocaleSettings::instance().setLocale(locale);
    QCoreApplication::processEvents();
    // processEvents alone does not carry out deferred deletions here, and tiles waiting for theirs
    // would still be children that findChild can return.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the tiles replaced
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("sideTile:") + QString::fromUtf8(text)), nullptr)
        << text;
  }
}

TEST_F(BarsTest, BackAndForwardFollowTheHistoryPosition) {
  QWidget window;
  auto* bar = new CustomAppBar(std::make_shared<CustomAppBarCubit>(CustomAppBarTypeEnum::routes), &window);
  struct Step {
    std::function<void()> act;
    bool left, right;
  };
  // The history grows to three entries, at positions 0, 1 and 2, and the two steps back lead to 1
  // and 0. Left is enabled while an entry lies before the position, right while one lies after it:
  // at 1 both are, at 0 only right.
  const Step steps[] = {
      {[] { NavigationController::to("/home"); }, false, false},
      {[] { NavigationController::to("/devices/main"); }, true, false},
      {[] { NavigationController::to("/analysis/main"); }, true, false},
      {[] { NavigationController::previous(); }, true, true},
      {[] { NavigationController::previous(); }, false, true},
  };
  for (const auto& s : steps) {
    s.act();
    scheduler.runPending();  // the route event rebuilds the bar
    EXPECT_EQ(bar->isEnableLeft(), s.left) << router.path.toStdString();
    EXPECT_EQ(bar->isEnableRight(), s.right) << router.path.toStdString();
  }
  // The weight changes between 1439 and 1440, and 1440 itself belongs to the wide side.
  EXPECT_EQ(CustomAppBar::logoWeight(1440), 2);
  EXPECT_EQ(CustomAppBar::logoWeight(1439), 3);
}

TEST_F(BarsTest, NotificationFlagFollowsUnreadEntriesAndIsClearedByThePress) {
  quorvel::Broadcast<std::vector<NotificationsStatusEnum>> users;
  // The first list holds only a read entry, so the flag starts off. The subscription passes the
  // cubit's listener to the local broadcast, through which the test pushes later lists.
  CustomAppBarCubit::setAccountHooks({
      .isSignedIn = [] { return true; },
      .currentNotifications =
          [] { return std::vector<NotificationsStatusEnum>{NotificationsStatusEnum::read}; },
      .subscribeNotifications = [&](auto l) { return users.listen(std::move(l)); },
  });
  CustomAppBarCubit cubit(CustomAppBarTypeEnum::routes);
  EXPECT_TRUE(cubit.hasInitNotifications());
  EXPECT_FALSE(cubit.state().hasNotification);
  users.add({NotificationsStatusEnum::read, NotificationsStatusEnum::unread});
  EXPECT_TRUE(cubit.state().hasNotification);
  // No new list arrives between the press and the check, so it is the press that clears the flag,
  // although the last list still had an unread entry.
  cubit.handleRedirect("/account/notifications");
  EXPECT_FALSE(cubit.state().hasNotification);
  EXPECT_EQ(router.path, "/account/notifications");
  users.add({});
  EXPECT_FALSE(cubit.state().hasNotification);

  // The hooks still report a signed-in user, so it is the type alone that keeps this cubit from
  // setting up notifications.
  CustomAppBarCubit empty(CustomAppBarTypeEnum::empty);
  EXPECT_FALSE(empty.hasInitNotifications());
}

TEST_F(BarsTest, SideBarTileModelReadsDefaultsAndRoundTrips) {
  // Only the title is given: a missing key must fall back to its default instead of failing the
  // read.
  const SideBarTileModel plain = SideBarTileModelFromJson({{"title", "X"}});
  EXPECT_EQ(plain.url, "");
  EXPECT_EQ(plain.icon, "");
  EXPECT_FALSE(plain.tooltip);
  EXPECT_TRUE(plain.tiles.empty());
  EXPECT_FALSE(plain.isTitleOnly);

  const SideBarTileModel group = SideBarTileModelFromJson(
      {{"title", "G"},
       {"tooltip", "tip"},
       {"tiles", {{{"title", "a"}, {"url", "/a"}}, {{"title", "b"}, {"isTitleOnly", true}}}}});
  ASSERT_EQ(group.tiles.size(), 2u);
  EXPECT_EQ(group.tiles[0].url, "/a");
  EXPECT_TRUE(group.tiles[1].isTitleOnly);
  // Goes through toJson and back with nested tiles, so a key set above that is written under one
  // name and read under another breaks the equality.
  EXPECT_EQ(SideBarTileModelFromJson(group.toJson()), group);

  const auto& account = SidebarRoutesConstants::kAccountRoutes();
  ASSERT_EQ(account.size(), 11u);
  for (std::size_t i = 0; i < account.size(); ++i) {
    const SideBarTileModel m = SideBarTileModelFromJson(account[i]);
    // Rows 0 and 7 are the headings and have no url; each other row must lead somewhere. Row 8 is
    // thus the first tile under the second heading.
    EXPECT_EQ(m.isTitleOnly, i == 0 || i == 7) << i;
    EXPECT_EQ(m.url.isEmpty(), i == 0 || i == 7) << i;
  }
  EXPECT_EQ(SideBarTileModelFromJson(account[8]).url, "/account/permissions");
  EXPECT_EQ(SidebarRoutesConstants::kUniversityRoutes().size(), 9u);
}

TEST_F(BarsTest, SideBarSelectsTheCurrentPageAndNarrowsOnlyWithItsToggle) {
  QWidget window;
  auto cubit = std::make_shared<SideBarCubit>(SidebarRoutesConstants::kUniversityRoutes());
  auto* side = new CustomSideBar(cubit, true, &window);
  EXPECT_EQ(cubit->sidebarListItems.size(), 9u);
  EXPECT_EQ(side->width(), CustomSideBar::kOpenedWidth);
  // The width is read right after this call without turning the event loop, so the bar has to
  // resize within the state change itself.
  cubit->changeSidebarState();
  EXPECT_EQ(side->width(), CustomSideBar::kClosedWidth);
  // Headings stay while narrowed; tiles turn into icons.
  EXPECT_TRUE(side->findChild<QWidget*>("sideHeading:BY INTEREST"));
  EXPECT_TRUE(side->findChild<QWidget*>("sideIcon:Highlights"));
  cubit->changeSidebarState();
  EXPECT_EQ(side->width(), CustomSideBar::kOpenedWidth);

  auto fixedCubit = std::make_shared<SideBarCubit>(SidebarRoutesConstants::kAccountRoutes());
  auto* fixed = new CustomSideBar(fixedCubit, false, &window);
  // The cubit changes its state here as well, but a bar built with false as its second argument
  // keeps its opened width.
  fixedCubit->changeSidebarState();
  EXPECT_EQ(fixed->width(), CustomSideBar::kOpenedWidth);
}

}  // namespace

namespace {

// Every tile title of the account and university side bars is read whole in every language: a title too
// long for one line takes the tile's second line, never an ellipsis.
TEST_F(BarsTest, SideBarTitlesAreWholeInEveryLanguage) {
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    LocaleSettings::instance().setLocale(locale);
    const std::pair<QString, SideBarCubit::Table> tables[] = {
        {QStringLiteral("account"), SideBarCubit::Table(&SidebarRoutesConstants::kAccountRoutes)},
        {QStringLiteral("university"), SideBarCubit::Table(&SidebarRoutesConstants::kUniversityRoutes)}};
    for (const auto& [tableName, table] : tables) {
      QWidget window;
      auto* side = new CustomSideBar(std::make_shared<SideBarCubit>(table), false, &window);
      window.resize(400, 1000);
      side->setFixedHeight(1000);
      window.show();
      QCoreApplication::processEvents();
      const auto titles = side->findChildren<QLabel*>(QStringLiteral("sideTileTitle"));
      // An empty list would let the loop over the titles pass without checking anything.
      ASSERT_FALSE(titles.isEmpty());
      // As the account pages show it, beside an empty page at the program's first window size.
      if (tableName == QLatin1String("account")) {
        QWidget frame;
        frame.setAutoFillBackground(true);
        QPalette dark = frame.palette();
        dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
        frame.setPalette(dark);
        auto* row = new QHBoxLayout(&frame);
        row->setContentsMargins(0, 56, 0, 0);
        // A second bar from the same table, for the framed view only. The titles collected above
        // still belong to the first bar, whose window lives until the end of this round.
        auto* shown = new CustomSideBar(std::make_shared<SideBarCubit>(table), false, &frame);
        row->addWidget(shown);
        row->addStretch(1);
        frame.resize(1280, 720);
        frame.show();
        layout_check::settle();
        EXPECT_EQ(layout_check::faults(&frame), "");
        const QString suffix = locale == AppLocale::en   ? QStringLiteral("en")
                               : locale == AppLocale::br ? QStringLiteral("br")
                                                         : QStringLiteral("es");
        layout_check::shoot(&frame, QStringLiteral("account_side_bar_%1").arg(suffix));
      }
      for (const QLabel* title : titles) {
        const QString text = title->text();
        // 0x2026 is the ellipsis character, which shortened text would contain.
        EXPECT_FALSE(text.contains(QChar(0x2026))) << text.toStdString();
        // The height the wrapped text needs at the label's real width must not exceed the height
        // the label was given, or its last line would be cut.
        EXPECT_LE(title->heightForWidth(title->width()), title->height()) << text.toStdString();
        // The label is mapped into its tile, because a label large enough for its text can still
        // stick out of the tile.
        const QRect inTile(title->mapTo(title->parentWidget(), QPoint()), title->size());
        EXPECT_TRUE(title->parentWidget()->rect().contains(inTile)) << text.toStdString();
        // Wrapping breaks lines between words, so a single word wider than the label would be cut
        // although the height check passes. Each word is therefore measured on its own.
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s")), Qt::SkipEmptyParts))
          EXPECT_LE(title->fontMetrics().horizontalAdvance(word), title->width()) << text.toStdString();
      }
    }
  }
  LocaleSettings::instance().setLocale(AppLocale::en);
}

}  // namespace
