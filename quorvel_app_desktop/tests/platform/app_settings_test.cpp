/*
 * Exercises settings storage, language choice and the AppHelper functions on real files in a
 * temporary folder. The fixture builds a SharedPrefService over a settings file and a secrets
 * file, and reopen() replaces it to imitate a restart, so what is read afterwards has come from
 * disk. The locale, clock, link opener and write fault are process-wide hooks: tests set them to
 * control the outcome and put them back so that later tests are not affected.
 */
#include "platform/files/file_writer.h"
#include "platform/helpers/app_helper.h"
#include "platform/services/app_settings_service.h"
#include "platform/services/shared_pref_service.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QTemporaryDir>

#include "date_time_helper.h"
#include "i18n/locale_settings.h"
#include "platform_test_support.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/zorp_exception.h"

using platform_test::RecordingSink;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void TearDown() override {
    AppHelper::setLocaleNameSource({});
    LocaleSettings::instance().setLocale(AppLocale::en);
  }

  // A fresh service over the same files, as at the next start.
  void reopen() {
    // Replacing the service destroys the previous one, so a pointer taken earlier from
    // prefs_.get() must not be used after this. The FileOnly backend keeps the secrets in the
    // test's own folder.
    prefs_ = std::make_unique<SharedPrefService>(
        std::make_unique<SettingsStore>(dir_.filePath("settings.json")),
        std::make_unique<SecretStore>("quorvel-test", dir_.filePath("secrets.json"),
                                      SecretStore::Backend::FileOnly),
        ".apps.example.test");
    prefs_->open();
    // The user is looked up through the lambda, so a test signs someone in or out just by
    // assigning userId_.
    prefs_->setUserIdProvider([this] { return userId_; });
  }

  // Reads the raw entry without adding a user prefix, so callers spell out the full key, such as
  // U1_evaluators.
  std::optional<QString> stored(const QString& key) { return prefs_->store().getString(key); }

  // Declared before prefs_, so the folder outlives the service that works in it.
  QTemporaryDir dir_;
  QString userId_;
  std::unique_ptr<SharedPrefService> prefs_;
};

}  // namespace

TEST_F(SettingsTest, FirstStartTakesTheLanguageFromTheSystemLocale) {
  struct Case {
    QString systemLocale;
    QString stored;
    AppLocale applied;
  };
  const Case cases[] = {
      {"pt_BR", R"({"language":"portuguese"})", AppLocale::br},
      {"pt_PT", R"({"language":"portuguese"})", AppLocale::br},
      {"es_ES", R"({"language":"english"})", AppLocale::en},
      {"en_US", R"({"language":"english"})", AppLocale::en},
  };
  for (const auto& c : cases) {
    // Without the entry, load() behaves as at a first start and falls back to the system locale.
    prefs_->store().remove("applicationSettings");
    // Spanish is expected by no row, so a locale left untouched by load() would fail the check.
    LocaleSettings::instance().setLocale(AppLocale::es);
    AppHelper::setLocaleNameSource([&] { return c.systemLocale; });
    AppSettingsService settings(prefs_.get());
    settings.load();
    // Reading through a new service proves that the chosen language was written to disk, not just
    // kept in memory.
    reopen();
    EXPECT_EQ(stored("applicationSettings"), c.stored) << c.systemLocale.toStdString();
    EXPECT_EQ(LocaleSettings::instance().currentLocale(), c.applied) << c.systemLocale.toStdString();
  }
}

TEST_F(SettingsTest, StoredLanguageWinsAndAnEmptyObjectCountsAsFirstStart) {
  AppHelper::setLocaleNameSource([] { return QStringLiteral("pt_BR"); });
  prefs_->store().setString("applicationSettings", R"({"language":"spanish"})");
  AppSettingsService settings(prefs_.get());
  settings.load();
  EXPECT_EQ(settings.appSettings().language, LanguageEnum::spanish);
  EXPECT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::es);

  // The system locale is still pt_BR, so the language moves from Spanish to Portuguese and is
  // written back.
  prefs_->store().setString("applicationSettings", "{}");
  settings.load();
  EXPECT_EQ(settings.appSettings().language, LanguageEnum::portuguese);
  EXPECT_EQ(stored("applicationSettings"), QString(R"({"language":"portuguese"})"));
}

TEST_F(SettingsTest, UnreadableSettingsStayAtTheirDefaultAndReportTheError) {
  // An unknown language name, broken JSON, an array instead of an object, and a number instead of
  // a name.
  for (const QString& bad : {QString(R"({"language":"klingon"})"), QString("{not json"), QString("[1]"),
                             QString(R"({"language":3})")}) {
    std::vector<ResponseStatusModel> errors;
    // Owns the connection and is destroyed before errors, so the handler cannot write to a vector
    // that is gone.
    QObject context;
    QObject::connect(ZorpException::streamException(), &ZorpExceptionStream::received, &context,
                     [&](const ResponseStatusModel& r) { errors.push_back(r); });
    prefs_->store().setString("applicationSettings", bad);
    AppSettingsService settings(prefs_.get());
    settings.load();
    platform_test::spin();
    EXPECT_EQ(settings.appSettings().language, LanguageEnum::english) << bad.toStdString();
    EXPECT_EQ(errors.size(), 1u) << bad.toStdString();
    EXPECT_EQ(stored("applicationSettings"), bad) << "the stored entry is left as it was";
  }
}

TEST_F(SettingsTest, ChangeLanguageAppliesSavesGloballyAndTellsTheUser) {
  RecordingSink sink;
  // Signed in on purpose: the language must still land under the plain key and not under U1_.
  userId_ = "U1";
  AppSettingsService settings(prefs_.get());
  settings.changeLanguage(LanguageEnum::spanish);
  EXPECT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::es);
  EXPECT_EQ(stored("applicationSettings"), QString(R"({"language":"spanish"})"));
  EXPECT_FALSE(stored("U1_applicationSettings"));
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_TRUE(sink.messages[0].hasCode(AppResponseCodesEnum::appLanguageChange));
}

// A change that cannot be written (a full or read-only settings folder) is said as not made, in the
// language in use, and the language stays the stored one, now and at the next start.
TEST_F(SettingsTest, ALanguageChangeThatCannotBeSavedIsSaidAndNotMade) {
  for (const int error : {ENOSPC, EROFS}) {
    SCOPED_TRACE(error);
    AppSettingsService settings(prefs_.get());
    settings.changeLanguage(LanguageEnum::portuguese);
    ASSERT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::br);
    // Created after the first change, so the success message of that change is not counted below.
    RecordingSink sink;
    // Only the write step fails, with the given errno; 0 lets the other steps go on.
    FileWriter::setFault([error](const QString&, FileWriter::Step step) {
      return step == FileWriter::Step::write ? error : 0;
    });
    settings.changeLanguage(LanguageEnum::english);
    // Cleared at once, since the fault applies to every FileWriter and not just to this service.
    FileWriter::setFault({});
    EXPECT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::br);
    EXPECT_EQ(settings.appSettings().language, LanguageEnum::portuguese);
    EXPECT_EQ(stored("applicationSettings"), QString(R"({"language":"portuguese"})"));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_FALSE(sink.messages[0].isSuccess());
    EXPECT_FALSE(sink.messages[0].hasCode(AppResponseCodesEnum::appLanguageChange));
    const QString said = ZorpExceptionHelper::getMessage(sink.messages[0]);
    EXPECT_TRUE(said.startsWith(QStringLiteral("Idioma não alterado"))) << said.toStdString();
    reopen();
    AppSettingsService next(prefs_.get());
    next.load();
    EXPECT_EQ(next.appSettings().language, LanguageEnum::portuguese);
  }
}

TEST_F(SettingsTest, ListsFollowTheSignedInUser) {
  EXPECT_EQ(prefs_->getList("evaluators"), nlohmann::ordered_json::array());
  // Reading a list that does not exist yet also stores an empty one under the same key.
  EXPECT_EQ(stored("evaluators"), QString("[]"));

  userId_ = "U1";
  EXPECT_EQ(prefs_->getList("evaluators"), nlohmann::ordered_json::array());
  EXPECT_EQ(stored("U1_evaluators"), QString("[]"));
  // The outer braces list the array's elements and the inner ones make an object, giving
  // [{"name":"Ana"}].
  prefs_->saveList(nlohmann::ordered_json::array({{{"name", "Ana"}}}), "evaluators");
  EXPECT_EQ(prefs_->getList("evaluators"), nlohmann::ordered_json::parse(R"([{"name":"Ana"}])"));

  userId_ = "U2";
  EXPECT_TRUE(prefs_->getList("evaluators").empty());
  // A list holding just an empty object reads as empty, whereas broken JSON, below, throws instead
  // of passing for an empty list.
  prefs_->store().setString("U2_devicesHistory", "[{}]");
  EXPECT_TRUE(prefs_->getList("devicesHistory").empty());
  prefs_->store().setString("U2_recentActivities", "{oops");
  EXPECT_ANY_THROW(prefs_->getList("recentActivities"));

  userId_ = "U1";
  // Deletes the entry of the current user; the list stored while nobody was signed in stays.
  prefs_->delete_("evaluators");
  EXPECT_FALSE(stored("U1_evaluators"));
  EXPECT_EQ(stored("evaluators"), QString("[]"));

  // saveMap keeps the settings global unless told otherwise.
  prefs_->saveMap({{"language", "english"}});
  EXPECT_TRUE(stored("applicationSettings"));
  prefs_->saveMap({{"language", "english"}}, true);
  EXPECT_TRUE(stored("U1_applicationSettings"));
}

TEST_F(SettingsTest, RevokeAuthTokenRemovesExactlyTheSignInEntries) {
  userId_ = "U1";
  prefs_->store().setString("applicationSettings", R"({"language":"english"})");
  prefs_->store().setString("U1_evaluators", "[]");
  // The middle part matches the suffix given to the service in reopen(), which marks the entry as
  // belonging to the sign-in. The idToken secret below carries it too, but cloud-refreshToken does
  // not and survives.
  prefs_->store().setString("123-abc.apps.example.test-credentials", "{}");
  // The coroutine reads prefs_ through the lambda's captures, so the lambda is a named variable
  // that lives until waitFor returns.
  auto seed = [&]() -> QCoro::Task<> {
    co_await prefs_->secrets().write("123-abc.apps.example.test-idToken", "secret");
    co_await prefs_->secrets().write("cloud-refreshToken", "keep");
  };
  QCoro::waitFor(seed());
  QCoro::waitFor(prefs_->revokeAuthToken());
  EXPECT_EQ(prefs_->store().keys(), (QStringList{"U1_evaluators", "applicationSettings"}));
  EXPECT_EQ(QCoro::waitFor(prefs_->secrets().keys()), QStringList{"cloud-refreshToken"});
}

TEST(AppHelper, OutputPathIsStampedWithTheLocalTimeAndStaysInItsFolder) {
  const qint64 at = QDateTime(QDate(2022, 10, 6), QTime(14, 5, 9), Qt::LocalTime).toMSecsSinceEpoch();
  // The clock hook counts in microseconds, hence the factor 1000 on the milliseconds.
  DateTimeHelper::setClock([at] { return at * 1000; });
  EXPECT_EQ(AppHelper::getOutputPathFromPathAndFileName("/out", "Test 7", ".pdf"),
            QString("/out/Test 7-14-05-09 06-10-2022.pdf"));
  // Both kinds of slash become underscores, so the text turns into a single file name within /out;
  // the leading dots stay.
  EXPECT_EQ(AppHelper::getOutputPathFromPathAndFileName("/out", "../a/b\\c", ".csv"),
            QString("/out/.._a_b_c-14-05-09 06-10-2022.csv"));
  DateTimeHelper::setClock({});
}

TEST(AppHelper, OpensOnlyHttpsAndMailLinks) {
  RecordingSink sink;
  std::vector<QUrl> opened;
  // Captured by reference, so the last part of the test can make the same opener fail.
  bool succeed = true;
  AppHelper::setUriOpener([&](const QUrl& url) {
    opened.push_back(url);
    return succeed;
  });
  struct Case {
    QString link;
    bool opens;
  };
  const Case cases[] = {
      {"https://quorvel.example/news/1", true},
      {"mailto:support@quorvel.example", true},
      {"HTTPS://quorvel.example/", true},
      {"http://quorvel.example/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    opened.clear();
    sink.alerts.clear();
    AppHelper::openUri(c.link);
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.link.toStdString();
    EXPECT_EQ(sink.alerts.size(), c.opens ? 0u : 1u) << c.link.toStdString();
  }
  // The handler's failure is reported, not shown as an alert.
  succeed = false;
  sink.alerts.clear();
  AppHelper::openUri("https://quorvel.example/");
  EXPECT_TRUE(sink.alerts.empty());
  // The opener refers to locals of this test and must not outlive them.
  AppHelper::setUriOpener({});
}

TEST(AppHelper, AlertsAndMessagesCarryTheirOwnText) {
  RecordingSink sink;
  AppHelper::displayAlertError("Boom");
  AppHelper::displayAlertSuccess("Done");
  AppHelper::displaySnackBarError("Careful");
  ASSERT_EQ(sink.alerts.size(), 2u);
  EXPECT_EQ(sink.alerts[0].status, ResponseStatusEnum::failed);
  EXPECT_EQ(sink.alerts[0].message, "Boom");
  EXPECT_TRUE(sink.alerts[0].hasCode(ZorpExceptionCodesEnum::exceptionDefault));
  EXPECT_EQ(sink.alerts[1].status, ResponseStatusEnum::success);
  // The snack bar text arrives among the messages, so the alert count above stays at two.
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].message, "Careful");
}

TEST(AppHelper, LanguageFromTheSystemLocale) {
  // Spanish is a language of the app, yet es_ES gives English: only the Portuguese locale here is
  // mapped to its own language.
  for (const auto& [name, language] :
       {std::pair{"pt_BR", LanguageEnum::portuguese}, std::pair{"es_ES", LanguageEnum::english},
        std::pair{"en_US", LanguageEnum::english}, std::pair{"C", LanguageEnum::english}}) {
    AppHelper::setLocaleNameSource([n = QString(name)] { return n; });
    EXPECT_EQ(AppHelper::getLanguage(), language) << name;
  }
  AppHelper::setLocaleNameSource({});
}
