// Texts and templates of the generated tables, read through the typed members.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "i18n/translations.h"

namespace {

// Compares wording from the generated tables with the expected text, read through typed members so
// that a renamed member or argument stops the build. A TextCase pairs a locale with a function
// that reads one text from a table; the parameterised test fetches that locale's table through
// of(), calls the function and compares. Readers used in several locales are named lambdas, the
// others stand inline in their case. PlainTexts then checks texts without arguments, where blanks,
// line breaks and differences between views matter.
struct TextCase {
  const char* name;
  AppLocale locale;
  std::function<QString(const Translations&)> read;
  QString expected;
};

// Fetches a table by locale and leaves the current locale alone, so the cases do not depend on the
// order in which they run.
const Translations& of(AppLocale locale) { return LocaleSettings::instance().translations(locale); }

class TemplateTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(TemplateTexts, ReadsAsGiven) {
  const TextCase& c = GetParam();
  // The case name is printed on failure because the reader is a function object and would tell
  // nothing.
  EXPECT_EQ(c.read(of(c.locale)), c.expected) << c.name;
}

using L = AppLocale;
// One reader serves three locales, since the arguments are named and the same everywhere; the word
// order is left to each table. It gives "Step 2 / 3", "Etapa 2 / 3" and "Paso 2 / 3".
const auto step = [](const Translations& tr) {
  return tr.components.customAppUpdateFirmware.step({.taskStep = 2, .totalSteps = 3});
};
const auto mireTip = [](const Translations& tr) {
  return tr.components.customKavelEditLogDoseTooltip.mireDosimeter({.number = 2});
};
const auto hoursAgo = [](const Translations& tr) {
  return tr.components.customRecentActivity.hours({.count = 3});
};
// The argument is itself a text of the same table, so the number word follows the locale: TWO in
// en, DOIS in br, DOS in es.
const auto micTwo = [](const Translations& tr) {
  const auto& d = tr.views.kavelDosimeterChart;
  return d.micDosimeter({.number = d.two});
};
// Both values are texts, so they go in exactly as given; the template supplies the line break
// between the two parts.
const auto updateSubtitle = [](const Translations& tr) {
  return tr.views.kavelSettingsUpdate.subtitle({.version = "1.2.0", .data = "01/02/2024 10:00"});
};
const auto calibrationReference = [](const Translations& tr) {
  return tr.views.kavelInfoChart.calibrationReference({.reference = "94 dB", .preCalibratedAt = "T"});
};
const auto pageCount = [](const Translations& tr) {
  return tr.views.kavelPdfService.pageCountArea({.pageNumber = 2, .pageCount = 5});
};
// The hours are the same in each locale but the punctuation around them is not: "(8):" in English
// and ": (8)" in Spanish, so the colon belongs to the table and not to the caller.
const auto doseCalibrated = [](const Translations& tr) {
  return tr.views.kavelPdfService.doseCalibrated({.hours = 8});
};
const auto exposureProjected = [](const Translations& tr) {
  return tr.views.kavelPdfService.exposureProjected({.hours = 8});
};
const auto instantTitle = [](const Translations& tr) {
  return tr.views.kavelPdfService.instantDataTitle({.value = "(MIC)"});
};

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateTexts,
    ::testing::Values(
        TextCase{"step en", L::en, step, "Step 2 / 3"}, TextCase{"step br", L::br, step, "Etapa 2 / 3"},
        TextCase{"step es", L::es, step, "Paso 2 / 3"},
        TextCase{"step without padding", L::en,
                 [](const Translations& tr) {
                   // One-digit numbers stay as they are: 1 and 2 give "Step 1 / 2", with no
                   // leading zeros.
                   return tr.components.customAppUpdateFirmware.step({.taskStep = 1, .totalSteps = 2});
                 },
                 "Step 1 / 2"},
        TextCase{"delete text", L::en,
                 [](const Translations& tr) {
                   // The item name is read from the table being tested, so the sentence is
                   // composed in one language.
                   return tr.components.customDeleteConfirmationModal.text(
                       {.item = tr.components.customExpandedTestTile.test});
                 },
                 "All data from this test will be deleted. This action cannot be undone."},
        TextCase{"mire tooltip en", L::en, mireTip, "MIRE Dosimeter 2"},
        TextCase{"mire tooltip br", L::br, mireTip, "MIRE Dosímetro 2"},
        TextCase{"mire tooltip es", L::es, mireTip, "Dosímetro MIRE 2"},
        TextCase{"hours en", L::en, hoursAgo, "3 hours ago"},
        TextCase{"hours br", L::br, hoursAgo, "3 horas atrás"},
        TextCase{"hours es", L::es, hoursAgo, "Hace 3 horas"},
        TextCase{"storage order", L::en,
                 [](const Translations& tr) {
                   // Two plain numbers of like meaning are told apart by name; swapping them would
                   // still compile, and the expected text, 512 used and 4096 available, would
                   // catch it.
                   return tr.components.customStorageDeviceCard.totalStorage(
                       {.usedSize = 512, .totalSize = 4096});
                 },
                 "512 MB used 4096 MB available"},
        TextCase{"minimum en", L::en,
                 [](const Translations& tr) { return tr.validator.validatorHelper.minimum({.min = 5}); },
                 "Min number is 5."},
        TextCase{"minimum br", L::br,
                 [](const Translations& tr) { return tr.validator.validatorHelper.minimum({.min = 5}); },
                 "Valor mínimo é 5."},
        TextCase{
            "max hours br", L::br,
            [](const Translations& tr) { return tr.validator.validatorHelper.maximumHours({.maxHour = 12}); },
            "O máximo são 12 horas."},
        TextCase{"maintenance", L::en,
                 [](const Translations& tr) {
                   return tr.warnings.zorpException.appSystemUnderMaintenance({.time = "23:50"});
                 },
                 "Our services are under maintenance. We will be back as soon as possible. Estimate: 23:50"},
        TextCase{"chart dosimeter", L::en,
                 [](const Translations& tr) {
                   const auto& d = tr.enums.kavelChartDosimetersEnum;
                   // The number is a text of the enum's own group, d.one, and the dash after it
                   // comes from the template.
                   return d.dosimeter({.number = d.one});
                 },
                 "Dosimeter 1 -"},
        TextCase{"minutes", L::en,
                 [](const Translations& tr) { return tr.enums.intervalsEnum.minutes({.minutes = 3}); },
                 "3 minutes"},
        TextCase{"update subtitle en", L::en, updateSubtitle,
                 "Installed version: 1.2.0\nChecked at: 01/02/2024 10:00"},
        TextCase{"update subtitle es", L::es, updateSubtitle,
                 "Versión actual: 1.2.0\nVerificación realizada en: 01/02/2024 10:00"},
        TextCase{"update available br", L::br,
                 [](const Translations& tr) {
                   return tr.views.kavelSettingsUpdate.subtitleUpdate(
                       {.version = "1.1.0", .device = "1.0.0"});
                 },
                 "Versão disponível: 1.1.0\nVersão dispositivo: 1.0.0"},
        TextCase{"mic series en", L::en, micTwo, "MIC Dosimeter TWO"},
        TextCase{"mic series br", L::br, micTwo, "MIC Dosímetro DOIS"},
        TextCase{"mic series es", L::es, micTwo, "Dosímetro MIC DOS"},
        TextCase{
            "dose value", L::es,
            [](const Translations& tr) { return tr.views.kavelMetricsChart.doseValue({.value = "12.50"}); },
            "12.50 %"},
        TextCase{"calibration reference br", L::br, calibrationReference, "94 dB | T"},
        TextCase{"calibration reference es", L::es, calibrationReference,
                 "94 dB | Calibrado anteriormente en T"},
        TextCase{"table title", L::en,
                 [](const Translations& tr) {
                   // A number and a text are mixed in one call: 2 and "NR 15" give "Dosimeter 2 -
                   // NR 15".
                   return tr.views.kavelInfoChart.dosimeterTableTitle({.value = 2, .standard = "NR 15"});
                 },
                 "Dosimeter 2 - NR 15"},
        TextCase{"page en", L::en, pageCount, "Page 2 of 5"},
        TextCase{"page br", L::br, pageCount, "Página 2 de 5"},
        TextCase{"page es", L::es, pageCount, "Página 2 de 5"},
        TextCase{"noise title es", L::es, instantTitle, "INFORME DE RUIDO INSTANTÁNEO x TIEMPO (MIC)"},
        TextCase{"dose projected en", L::en, doseCalibrated, "Projected dose (8):"},
        TextCase{"dose projected es", L::es, doseCalibrated, "Dosis Proyectada: (8)"},
        TextCase{"exposure en keeps blank", L::en, exposureProjected, "Exposure by Settings (8): "},
        TextCase{"exposure br", L::br, exposureProjected, "Exposição configurada (8):"},
        TextCase{"add report es", L::es,
                 [](const Translations& tr) { return tr.warnings.reports.addReport({.name = "A"}); },
                 "Informe A generado."},
        TextCase{"negative number", L::en,
                 [](const Translations& tr) { return tr.views.kavelInfoChart.offsetValue({.value = -3}); },
                 "-3 dB"},
        TextCase{"argument not escaped", L::en,
                 [](const Translations& tr) { return tr.views.kavelInfoChart.peakId({.id = "{id} %1 <b>"}); },
                 "Peak {id} %1 <b>"}),
    [](const ::testing::TestParamInfo<TextCase>& param) {
      // GoogleTest takes letters, digits and underscores in a parameter name, so other characters
      // become underscores: "step en" turns into "step_en". Case names must therefore still differ
      // after this change.
      std::string n;
      // The cast matters because isalnum is undefined for a negative char, which a byte outside
      // ASCII can be.
      for (const char* p = param.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(PlainTexts, KeepTheTablesWordingAndBlanks) {
  // Blanks at the end of a text are part of it, since callers may put a value right after it;
  // trimming the tables would change these strings.
  EXPECT_EQ(of(L::en).views.kavelReport.offset, "Offset: ");
  EXPECT_EQ(of(L::en).views.kavelPdfService.evaluatedCompany, "Evaluated company: ");
  EXPECT_EQ(of(L::en).views.applicationSettings.legend, "Application language settings ");
  // The blank before the full stop is in the table and is expected as it stands.
  EXPECT_EQ(of(L::en).components.customFilterOverlayModal.emptyData, "No option available .");
  EXPECT_EQ(of(L::en).views.kavelTestSaved.filter, "Filter");
  EXPECT_EQ(of(L::br).views.kavelTestSaved.filter, "Filtro");
  EXPECT_EQ(of(L::es).views.kavelTestSaved.filter, "Filtro");
  EXPECT_EQ(of(L::en).views.kavelInfoChart.realDuration, "Duration");
  EXPECT_EQ(of(L::br).views.kavelInfoChart.realDuration, "Duração real");
  EXPECT_EQ(of(L::br).views.kavelReport.date, "Data:");
  EXPECT_EQ(of(L::es).views.kavelReport.date, "Fecha:");
  for (AppLocale l : {L::en, L::br, L::es}) EXPECT_EQ(of(l).views.kavelReportStepOctaves.band, "Banda:");
  // Two keys share one Spanish text, so both have to be changed when the wording changes.
  EXPECT_EQ(of(L::es).views.home.warningNews, of(L::es).views.home.warningBanner);
  EXPECT_EQ(of(L::es).views.login.signInGoogle, "Sign in with Google");
  EXPECT_EQ(of(L::br).views.login.signInApple, "Entrar com a Apple");
  // The line break is a matter of each translation: none in English, exactly one in br and in es.
  EXPECT_FALSE(of(L::en).views.forgotPassword.text.contains(u'\n'));
  EXPECT_EQ(of(L::br).views.forgotPassword.text.count(u'\n'), 1);
  EXPECT_EQ(of(L::es).views.forgotPassword.text.count(u'\n'), 1);
  // The main view's notice differs from the settings pages' one outside English.
  EXPECT_EQ(of(L::en).views.kavelMain.emptyData, of(L::en).views.kavelSettingsSystem.emptyData);
  EXPECT_NE(of(L::br).views.kavelMain.emptyData, of(L::br).views.kavelSettingsSystem.emptyData);
  EXPECT_NE(of(L::es).views.kavelMain.emptyData, of(L::es).views.kavelSettingsTest.emptyData);
  // Key names that are C++ keywords carry a trailing underscore in code only.
  EXPECT_EQ(of(L::en).components.customTables.delete_, "Delete");
  EXPECT_EQ(of(L::en).views.analyzedCompanies.register_, "Register");
  // The lookup takes the table's own key, "register", without the underscore that the C++ member
  // needs.
  const auto entry = of(L::en)[u"views.analyzedCompanies.register"];
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->text(), "Register");
}

}  // namespace
