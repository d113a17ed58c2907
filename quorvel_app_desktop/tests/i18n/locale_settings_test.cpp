// Locale switching, the dotted-key lookup, locale resolution and the translation provider.
#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>

#include "i18n/translation_provider.h"
#include "i18n/translations.h"

namespace {

// Drives LocaleSettings, the dotted-key lookup and TranslationProvider through a handful of known
// texts in en, br and es. Where a test builds its own LocaleSettings, a locale set there cannot
// reach other tests; those that use t() or LocaleSettings::instance() share one object across the
// process. The provider tests put a TranslationProvider over such settings, watch its change
// signal and look it up through the parent chain of plain QObjects. The last test feeds texts from
// a setting lookup and reads them back both as members and by key.
TEST(LocaleSettings, StartsInEnglishAndSwitches) {
  LocaleSettings settings;
  EXPECT_EQ(settings.currentLocale(), AppLocale::en);
  EXPECT_EQ(settings.current().components.customAppBar.home, "Home");
  // No locale has been set at this point, so the en read above is what an undefined locale falls
  // back to, not a choice taken from the desktop.
  EXPECT_FALSE(settings.followsSystemLocale());

  EXPECT_EQ(settings.setLocale(AppLocale::br), AppLocale::br);
  EXPECT_EQ(settings.currentLocale(), AppLocale::br);
  EXPECT_EQ(settings.current().components.customAppBar.home, "Início");
  EXPECT_EQ(settings.setLocale(AppLocale::es), AppLocale::es);
  EXPECT_EQ(settings.current().components.customAppBar.home, "Comenzar");
}

TEST(LocaleSettings, NotifiesOnlyOnChange) {
  LocaleSettings settings;
  std::vector<AppLocale> seen;
  const int id = settings.addListener([&](AppLocale l) { seen.push_back(l); });
  // The undefined start locale is not en itself, so the first en is a change.
  settings.setLocale(AppLocale::en);
  settings.setLocale(AppLocale::en);
  settings.setLocale(AppLocale::br);
  settings.setLocale(AppLocale::br);
  // Four calls (en, en, br, br) give two notifications, because setting the locale that is already
  // set is silent.
  EXPECT_EQ(seen, (std::vector<AppLocale>{AppLocale::en, AppLocale::br}));
  settings.removeListener(id);
  settings.setLocale(AppLocale::es);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(LocaleSettings, GlobalAccessorFollowsTheInstance) {
  auto& settings = LocaleSettings::instance();
  settings.setLocale(AppLocale::br);
  EXPECT_EQ(t().components.customAppBar.home, "Início");
  // The addresses are compared, not the texts: t() hands out the very table that the settings hold
  // for br.
  EXPECT_EQ(&t(), &settings.translations(AppLocale::br));
  // The instance outlives this test, so English is put back for whatever reads t() next in this
  // process.
  settings.setLocale(AppLocale::en);
  EXPECT_EQ(t().components.customAppBar.home, "Home");
}

TEST(LocaleSettings, SubgroupIsTheSameObjectOnEveryRead) {
  const auto& first = t().components.customAppBar;
  const auto& second = t().components.customAppBar;
  EXPECT_EQ(&first, &second);
}

TEST(DottedKeyLookup, GivesTheLocalesOwnValueOrNothing) {
  LocaleSettings settings;
  const Translations& es = settings.translations(AppLocale::es);
  const auto home = es[u"components.customAppBar.home"];
  ASSERT_TRUE(home.has_value());
  EXPECT_FALSE(home->isTemplate());
  EXPECT_EQ(home->text(), "Comenzar");
  EXPECT_EQ((*home)(), "Comenzar");

  // A group, an unknown leaf, an empty key and a path that goes on past a text each give an empty
  // optional, so a caller tests one condition for every kind of miss.
  EXPECT_FALSE(es[u"components.customAppBar"].has_value());
  EXPECT_FALSE(es[u"components"].has_value());
  EXPECT_FALSE(es[u"components.customAppBar.nothing"].has_value());
  EXPECT_FALSE(es[u""].has_value());
  EXPECT_FALSE(es[u"components.customAppBar.home.more"].has_value());
}

TEST(DottedKeyLookup, TemplatesAreCallableWithNamedArguments) {
  LocaleSettings settings;
  const auto step = settings.translations(AppLocale::br)[u"components.customAppUpdateFirmware.step"];
  ASSERT_TRUE(step.has_value());
  EXPECT_TRUE(step->isTemplate());
  EXPECT_EQ(step->parameters(), (QStringList{"taskStep", "totalSteps"}));
  EXPECT_EQ(step->text(), "Etapa {taskStep} / {totalSteps}");
  EXPECT_EQ((*step)({{"taskStep", "2"}, {"totalSteps", "3"}}), "Etapa 2 / 3");
  // With totalSteps left out the result is nullopt rather than a text with an open placeholder.
  // The typed form of the same mistake is meant to fail at compile time.
  EXPECT_EQ((*step)({{"taskStep", "2"}}), std::nullopt);
}

TEST(AppLocaleUtils, ResolvesByLanguageThenFallsBack) {
  const auto& utils = AppLocaleUtils::instance();
  EXPECT_EQ(utils.baseLocale(), AppLocale::en);
  EXPECT_EQ(utils.supportedLocales(),
            (std::array<AppLocale, 3>{AppLocale::en, AppLocale::br, AppLocale::es}));
  // The language decides and the country does not: es_AR gives es, while pt_BR falls back to en
  // because br is matched as a language code here.
  struct Case {
    const char16_t* language;
    const char16_t* country;
    AppLocale expected;
  };
  for (const Case& c :
       {Case{u"en", u"", AppLocale::en}, Case{u"br", u"", AppLocale::br}, Case{u"es", u"", AppLocale::es},
        Case{u"es", u"AR", AppLocale::es}, Case{u"pt", u"BR", AppLocale::en}, Case{u"pt", u"", AppLocale::en},
        Case{u"fr", u"FR", AppLocale::en}, Case{u"", u"", AppLocale::en}}) {
    EXPECT_EQ(utils.parse(QStringView(c.language), {}, QStringView(c.country)), c.expected)
        << QString::fromUtf16(c.language).toStdString() << "_" << QString::fromUtf16(c.country).toStdString();
  }
  EXPECT_EQ(AppLocaleUtils::languageCode(AppLocale::br), "br");
}

TEST(TranslationProvider, RebuildsDependentsOnlyWhenTheObjectChanges) {
  LocaleSettings settings;
  settings.setLocale(AppLocale::en);
  TranslationProvider provider(settings);
  QSignalSpy spy(&provider, &TranslationProvider::translationsChanged);
  EXPECT_EQ(&provider.translations(), &settings.translations(AppLocale::en));

  // The locale was already en when the provider was made, so this repeat must leave the signal
  // count at 0.
  settings.setLocale(AppLocale::en);
  EXPECT_EQ(spy.count(), 0);
  settings.setLocale(AppLocale::es);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(&provider.translations(), &settings.translations(AppLocale::es));
  EXPECT_EQ(provider.translations().components.customAppBar.home, "Comenzar");
}

TEST(TranslationProvider, ViewsFindTheNearestProviderAbove) {
  LocaleSettings settings;
  settings.setLocale(AppLocale::br);
  TranslationProvider provider(settings);
  QObject root;
  // Each QObject is declared after its parent, so it is destroyed first; a parent that went first
  // would delete an object living on the stack.
  QObject page(&root);
  QObject button(&page);
  EXPECT_EQ(TranslationProvider::find(&button), nullptr);
  provider.attachTo(&root);
  EXPECT_EQ(TranslationProvider::find(&button), &provider);
  EXPECT_EQ(TranslationProvider::of(&button).components.customAppBar.home, "Início");

  // Here the provider is itself the QObject parent, so the lookup succeeds without attachTo().
  QObject child(&provider);
  EXPECT_EQ(TranslationProvider::find(&child), &provider);
}

TEST(TranslationProviderDeathTest, ViewWithoutProviderStops) {
  // This style runs the test binary anew for the death check, which suits a process that may
  // already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QObject orphan;
  EXPECT_DEATH(TranslationProvider::of(&orphan), "wrap the application in a TranslationProvider");
}

TEST(TranslationProvider, DetachesWhenTheRootOrProviderGoes) {
  LocaleSettings settings;
  QObject root;
  QObject leaf(&root);
  {
    TranslationProvider provider(settings);
    provider.attachTo(&root);
    EXPECT_EQ(TranslationProvider::find(&leaf), &provider);
  }
  // The inner scope has destroyed the provider while the root lives on, so the lookup has to give
  // null and not a pointer to the dead provider.
  EXPECT_EQ(TranslationProvider::find(&leaf), nullptr);
}

TEST(SettingTexts, ComeFromTheSuppliedSettings) {
  LocaleSettings settings;
  EXPECT_TRUE(Translations::settingNames().contains("supportEmail"));
  EXPECT_TRUE(Translations::settingNames().contains("supportTelephone"));
  EXPECT_TRUE(Translations::settingNames().contains("sacTelephone"));
  settings.setSettingLookup([](AppLocale locale, QStringView name) -> QString {
    if (name == u"supportEmail") return "help@example.test";
    if (name == u"supportTelephone") return locale == AppLocale::br ? "+55 1" : "+1 2";
    if (name == u"sacTelephone") return "0800";
    return {};
  });
  const auto& br = settings.translations(AppLocale::br);
  const auto& en = settings.translations(AppLocale::en);
  EXPECT_EQ(en.views.support.quorvelEmail, "help@example.test");
  EXPECT_EQ(br.views.support.quorvelTelephone, "+55 1");
  EXPECT_EQ(en.views.support.quorvelTelephone, "+1 2");
  EXPECT_EQ(en.views.support.sacTelephone, "0800");
  // The telephone is set into the middle of a longer sentence, and per locale: "+1 2" lands in the
  // English text and "+55 1" in the br one.
  EXPECT_EQ(
      en.enums.kavelRegisterLogEnum.message,
      "The calibration date for your device is approaching. Contact Quorvel on +1 2 for more information");
  EXPECT_TRUE(br.enums.kavelRegisterLogEnum.message.contains("+55 1"));
  const auto viaLookup = en[u"views.support.sacTelephone"];
  ASSERT_TRUE(viaLookup.has_value());
  EXPECT_EQ(viaLookup->text(), "0800");
}

}  // namespace
