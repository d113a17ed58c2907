/*
 * Checks how the start-up status is decided and shown. A fake set of services supplies the
 * blocking flags and the notice, and records redirects and opened addresses. The cubit reads it
 * when constructed and again on each completed data load, then either keeps a notice in its state
 * or asks for the redirect. The page tests put views on top of that cubit, and the last one checks
 * the version label in three languages.
 */
#include "auth_screens/app_status/app_status_cubit.h"
#include "auth_screens/app_status/pages/app_status_loading_page.h"
#include "auth_screens/app_status/pages/app_status_notice_page.h"
#include "i18n/locale_settings.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// The flags and the notice are plain fields that a test may change between steps; the cubit sees
// the new values at its next decision. The redirects counter and the opened list are the only
// record of what the cubit asked for.
struct FakeApp : AppStatusServices {
  bool update = false;
  bool maintenance = false;
  bool offline = false;
  AppNoticeModel notice;
  int redirects = 0;
  QStringList opened;
  quorvel::Broadcast<int> dataStatus;

  // This fake, not owned: it outlives the holders a test makes with it.
  std::shared_ptr<AppStatusServices> services() {
    // The empty deleter matters because the fake lives on the test's stack and must not be deleted
    // when the last shared_ptr goes.
    return std::shared_ptr<AppStatusServices>(this, [](AppStatusServices*) {});
  }
  bool hasRequiredUpdate() const override { return update; }
  bool hasCloudMaintenance() const override { return maintenance; }
  bool isOffline() const override { return offline; }
  AppNoticeModel appNotice() const override { return notice; }
  void handleRedirect() override { ++redirects; }
  quorvel::Subscription subscribeDataCompleted(std::function<void()> fn) override {
    // The broadcast value is dropped, so a test can send any number to signal a completed load.
    return dataStatus.listen([fn](const int&) { fn(); });
  }
  void openUri(const QString& uri) override { opened << uri; }
};

// Has two descriptions, so that the order of the shown list can be checked as well as its
// presence.
AppNoticeModel updateNotice() {
  return {.title = "Versão 1.5.0 disponível",
          .subtitle =
              "Clique no botão abaixo para fazer download. Feche a aplicação e faça a instalação. Confira as "
              "mudanças:",
          .uri = "https://downloads.example.com/halvix-1.5.0.exe",
          .descriptions = {"Novos relatórios", "Correções"},
          .type = AppNoticeTypeEnum::softwareUpdate};
}

TEST(AppStatusCubitTest, EachBlockingFlagShowsTheNoticeOtherwiseTheAuthServiceRoutes) {
  struct Case {
    const char* name;
    bool update, maintenance, offline;
  };
  const Case cases[] = {{"nothing blocks", false, false, false},
                        {"required update", true, false, false},
                        {"maintenance", false, true, false},
                        {"offline", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app;
    app.update = c.update;
    app.maintenance = c.maintenance;
    app.offline = c.offline;
    app.notice = {.title = "Manutenção", .type = AppNoticeTypeEnum::maintenance};
    // The flags must be set before this line, because the cubit decides while it is being
    // constructed. With only offline set, for example, it makes 0 redirects, its status is initial
    // and the notice is present; with no flag it makes 1 redirect and stays loading without a
    // notice.
    AppStatusCubit cubit(app.services());
    const bool blocked = c.update || c.maintenance || c.offline;
    EXPECT_EQ(app.redirects, blocked ? 0 : 1);
    EXPECT_EQ(cubit.state().status, blocked ? AppStatusCubitEnum::initial : AppStatusCubitEnum::loading);
    EXPECT_EQ(cubit.state().appNotice.has_value(), blocked);
  }
}

TEST(AppStatusCubitTest, EveryCompletedDataLoadDecidesAgainUntilDisposed) {
  FakeApp app;
  app.offline = true;
  app.notice = {.title = "Desconectado", .type = AppNoticeTypeEnum::maintenance};
  AppStatusCubit cubit(app.services());
  EXPECT_EQ(cubit.state().appNotice->title, "Desconectado");

  // The network is back: the next completed load hands over to the routing.
  app.offline = false;
  // The listener runs inside add(), so the redirect can be checked on the next line without an
  // event loop.
  app.dataStatus.add(1);
  EXPECT_EQ(app.redirects, 1);

  // After this the same signal must leave the count at 1; a subscription that was still alive
  // would raise it to 2.
  cubit.dispose();
  app.dataStatus.add(1);
  EXPECT_EQ(app.redirects, 1);
}

TEST(AppStatusPagesTest, UpdateNoticeShowsItsTextsInOrderAndDownloadOpensTheLocation) {
  FakeApp app;
  app.update = true;
  app.notice = updateNotice();
  auto cubit = std::make_shared<AppStatusCubit>(app.services());
  AppStatusNoticeView view(cubit);
  // The expected order is title, subtitle, then the descriptions in their list order.
  EXPECT_EQ(view.shownTexts(),
            (QStringList{app.notice.title, app.notice.subtitle, "Novos relatórios", "Correções"}));
  ASSERT_TRUE(view.hasDownloadButton());
  view.pressDownload();
  EXPECT_EQ(app.opened, QStringList{"https://downloads.example.com/halvix-1.5.0.exe"});
  // The program stays on the notice.
  EXPECT_EQ(app.redirects, 0);
}

TEST(AppStatusPagesTest, MaintenanceAndOfflineNoticesHaveNoButtonAndAFreedNoticeRoutesOnAtOnce) {
  FakeApp app;
  app.maintenance = true;
  app.notice = {
      .title = "Manutenção",
      .subtitle = "Nossos serviços estão passando por uma manutenção. Retornaremos assim que possível",
      .type = AppNoticeTypeEnum::maintenance};
  auto cubit = std::make_shared<AppStatusCubit>(app.services());
  {
    AppStatusNoticeView view(cubit);
    EXPECT_EQ(view.shownTexts(), (QStringList{app.notice.title, app.notice.subtitle}));
    EXPECT_FALSE(view.hasDownloadButton());
  }
  // Opened again once nothing blocks: straight on to the account's page.
  app.maintenance = false;
  // No completed load is signalled here. Building a view on the existing cubit is enough to make
  // it decide again, which gives the single redirect.
  AppStatusNoticeView again(cubit);
  EXPECT_EQ(app.redirects, 1);
}

TEST(AppStatusPagesTest, LoadingPageShowsTheVersionInTheInterfaceLanguage) {
  // The locale belongs to a shared instance, so the value found here is kept and put back after
  // the loop.
  const AppLocale before = LocaleSettings::instance().currentLocale();
  // std::pair turns each literal into a const char*, which gives the three entries one type
  // although the texts differ in byte length.
  for (const auto& [locale, text] :
       {std::pair{AppLocale::en, "Version 1.4.3"}, std::pair{AppLocale::br, "Versão 1.4.3"},
        std::pair{AppLocale::es, "Versión 1.4.3"}}) {
    LocaleSettings::instance().setLocale(locale);
    // A new view is built after each locale change, so the label is created under the language
    // being checked.
    AppStatusLoadingView view;
    auto* version = view.findChild<QLabel*>("version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QString::fromUtf8(text));
  }
  LocaleSettings::instance().setLocale(before);
}

}  // namespace
