// Every key of the generated tables, and the generator's refusal of tables that do not agree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "i18n/translations.h"

namespace {

// Walks the generated tables by dotted key in the three locales, checking that each text exists
// and each template fills, and that br or es texts equal to English are on an allow list. The
// second half runs the table generator as a separate process on small en and br tables and judges
// it by exit code and error text. This lookup stands in for real settings: the name supportEmail
// becomes "<supportEmail>", so texts built from settings are not blank.
QString filled(AppLocale, QStringView name) { return "<" + name.toString() + ">"; }

TEST(Tables, EveryKeyHasATextInEveryLocale) {
  LocaleSettings settings;
  settings.setSettingLookup(filled);
  ASSERT_EQ(Translations::keys().size(), kTranslationKeyCount);
  // The two totals, 898 keys here and 95 templates below, are pinned, so adding or removing a key
  // means changing them on purpose.
  EXPECT_EQ(kTranslationKeyCount, 898);
  int templates = 0;
  for (AppLocale locale : AppLocaleUtils::instance().supportedLocales()) {
    const Translations& tr = settings.translations(locale);
    for (const QString& key : Translations::keys()) {
      const auto entry = tr[key];
      ASSERT_TRUE(entry.has_value()) << key.toStdString();
      EXPECT_FALSE(entry->text().trimmed().isEmpty()) << key.toStdString();
      if (entry->isTemplate()) {
        QHash<QString, QString> args;
        // Each parameter is given the same text, so "{n} of {m}" would become "7 of 7" and a brace
        // left over shows a placeholder that was not filled.
        for (const QString& p : entry->parameters()) args.insert(p, "7");
        const auto text = (*entry)(args);
        ASSERT_TRUE(text.has_value()) << key.toStdString();
        EXPECT_FALSE(text->contains(u'{')) << key.toStdString();
        // Counted in English alone; counting in the three locales would give 285 instead of 95.
        if (locale == AppLocale::en) ++templates;
      }
    }
  }
  EXPECT_EQ(templates, 95);
  EXPECT_EQ(Translations::keys().first(), "components.customVersionDropdown.title");
  EXPECT_EQ(Translations::keys().last(), "views.reports.search");
}

// Texts that may read as in English: units, abbreviations, channel and metric names, numbers, and
// words spelled alike. Reviewed; anything else equal to its English text is an untranslated line.
const QSet<QString> kSameInBothLocales = {
    // Channels, metrics, units and abbreviations kept in every table.
    "MIC",
    "MIRE",
    "EL",
    "SEL",
    "SEL:",
    "TWA",
    "TWA:",
    "Leq",
    "Leq:",
    "Lavg",
    "Lavg:",
    "Laeq",
    "Laeq:",
    "LAeq [dB]",
    "NE:",
    "NEN:",
    "NPS [dB(A)]:",
    "NPSp [dB(A)]:",
    "NPS Total [dB(A)]:",
    "NPSp Total [dB(A)]:",
    "D/H",
    "Ind",
    "CA:",
    "C.A.:",
    "C.A.: ",
    "SAC",
    "Offset",
    "Offset:",
    "Offset: ",
    "{value} dB",
    "{value} %",
    // Pointer modes, named the same in every language.
    "CrossHair",
    "TrackBall",
    "Tooltip",
    // Numbers and signs.
    "1",
    "2",
    "3",
    "?",
    // Given as the same text in all three tables.
    "Banda:",
};
const QSet<QString> kSameInPortuguese = {
    "Dose", "Dose:", "Dose [%]", "E-mail", "Download", "{reference} | {preCalibratedAt}",
};
const QSet<QString> kSameInSpanish = {
    "Error",
    "Error {code}",
    "General",
    // The Spanish edition keeps the providers' own button texts.
    "Sign in with Google",
    "Sign in with Apple",
};
// Texts whose values are settings, the same in every locale unless the settings differ.
const QSet<QString> kSettingKeys = {
    "views.support.quorvelEmail",
    "views.support.quorvelTelephone",
    "views.support.sacTelephone",
};

TEST(Tables, TranslationsEqualToEnglishAreOnTheAllowList) {
  LocaleSettings settings;
  const Translations& en = settings.translations(AppLocale::en);
  QStringList untranslated;
  for (AppLocale locale : {AppLocale::br, AppLocale::es}) {
    const Translations& tr = settings.translations(locale);
    const QSet<QString>& own = locale == AppLocale::br ? kSameInPortuguese : kSameInSpanish;
    for (const QString& key : Translations::keys()) {
      if (kSettingKeys.contains(key)) continue;
      const QString english = en[key]->text();
      if (tr[key]->text() != english) continue;
      // The lists hold English texts, not keys, so an entry excuses that text wherever it occurs.
      // "Dose" passes in br but would be reported in es, whose own list lacks it.
      if (!kSameInBothLocales.contains(english) && !own.contains(english)) {
        untranslated << AppLocaleUtils::languageCode(locale) + ": " + key;
      }
    }
  }
  EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join("\n").toStdString();
}

// A generator run on small tables written to a temporary folder.
struct GeneratorRun {
  // The value -1 covers a run that did not start or end normally, so 0 can be trusted to mean that
  // the generator accepted the tables.
  int exitCode = -1;
  QString errors;
};

// Writes both tables, runs the generator with the two output paths and the locale=path pairs, and
// waits up to 30 seconds. The temporary folder goes away on return, so the caller gets the exit
// code and error text but no output files.
GeneratorRun runGenerator(const QString& en, const QString& br) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const QString& content) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.toUtf8());
    // The QFile is closed as the lambda returns, so the text is on disk before the generator
    // starts reading.
    return f.fileName();
  };
  const QString enPath = write("en.txt", en);
  const QString brPath = write("br.txt", br);
  QProcess p;
  p.start(QStringLiteral(QUORVEL_I18N_GENERATOR),
          {dir.filePath("out.h"), dir.filePath("out.cpp"), "en=" + enPath, "br=" + brPath});
  EXPECT_TRUE(p.waitForFinished(30000));
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardError())};
}

TEST(Generator, AcceptsAgreeingTables) {
  // The en table declares the parameter list, step(n, m), and br repeats the bare key. A
  // translation may use the placeholders in another order, as "{m}: {n}" does.
  const auto run = runGenerator("a.b.c = \"One\"\na.b.step(n, m) = \"{n} of {m}\"\n",
                                "# comment\na.b.c = \"Um\"\na.b.step = \"{m}: {n}\"\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

TEST(Generator, RefusesTablesThatDisagree) {
  struct Case {
    const char* what;
    QString en;
    QString br;
    const char* message;
  };
  // Shared by most rows below, so that in those rows the br table carries the one disagreement
  // under test.
  const QString en = "a.b.c = \"One\"\na.b.step(n) = \"Step {n}\"\n";
  for (const Case& c : {
           Case{"missing key", en, "a.b.step = \"Etapa {n}\"\n", "missing key 'a.b.c'"},
           Case{"extra key", en, "a.b.c = \"Um\"\na.b.step = \"Etapa {n}\"\na.b.x = \"X\"\n",
                "not in the en table"},
           Case{"other placeholder", en, "a.b.c = \"Um\"\na.b.step = \"Etapa {m}\"\n", "placeholders"},
           Case{"lost placeholder", en, "a.b.c = \"Um\"\na.b.step = \"Etapa\"\n", "placeholders"},
           Case{"other order", en, "a.b.step = \"Etapa {n}\"\na.b.c = \"Um\"\n", "order"},
           Case{"undeclared parameter", "a.b.c = \"One {x}\"\n", "a.b.c = \"Um {x}\"\n", "parameter list"},
           Case{"parameters out of text order", "a.b.c(m, n) = \"{n} of {m}\"\n", "a.b.c = \"{n} de {m}\"\n",
                "order of its placeholders"},
           Case{"empty text", en, "a.b.c = \"\"\na.b.step = \"Etapa {n}\"\n", "empty text"},
           Case{"duplicate key", en, "a.b.c = \"Um\"\na.b.c = \"Um\"\na.b.step = \"Etapa {n}\"\n", "twice"},
           Case{"text and group", "a.b.c = \"One\"\na.b.c.d = \"Two\"\n",
                "a.b.c = \"Um\"\na.b.c.d = \"Dois\"\n", "both a text and a group"},
           Case{"bad escape", en, "a.b.c = \"U\\m\"\na.b.step = \"Etapa {n}\"\n", "escape"},
       }) {
    const auto run = runGenerator(c.en, c.br);
    EXPECT_NE(run.exitCode, 0) << c.what;
    // A crash also gives a code other than 0, so the message is what shows that the tables were
    // refused, and for the reason named in the row.
    EXPECT_TRUE(run.errors.contains(c.message)) << c.what << ": " << run.errors.toStdString();
  }
}

}  // namespace
