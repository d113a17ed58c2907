/*
 * Checks which text a user is shown for a record, and how the statuses are named, in three
 * languages. The fixture switches the shared LocaleSettings to the locale under test before a test
 * body runs and puts the former one back afterwards. Expected texts are mostly read from the
 * translation table after that switch, so the tests pin which entry is chosen rather than its
 * wording. A few literals guard against a table that merely agrees with itself.
 */
#include <gtest/gtest.h>

#include "i18n/translations.h"
#include "zorp_exception/core/zorp_exception_helper.h"

namespace {

using C = ZorpExceptionCodesEnum;
using A = AppResponseCodesEnum;
using S = ResponseStatusEnum;

// The parameter is the locale. LocaleSettings is one instance for the whole test program, so a
// locale left behind would change the texts that later tests read.
class ZorpExceptionHelperTest : public ::testing::TestWithParam<AppLocale> {
 protected:
  void SetUp() override {
    // Saved before the switch; read afterwards, it would be the test's own locale and TearDown
    // would restore nothing.
    previous_ = LocaleSettings::instance().currentLocale();
    LocaleSettings::instance().setLocale(GetParam());
  }
  void TearDown() override { LocaleSettings::instance().setLocale(previous_); }

  // Allows combinations that the model's own factories do not offer, such as a success with the
  // text "Saved" or an application code with a message of its own.
  static ResponseStatusModel record(S status, const char* message, ZorpExceptionCodesInterface code) {
    return {.status = status, .message = QString::fromUtf8(message), .code = code, .error = nullptr};
  }

 private:
  AppLocale previous_ = AppLocale::en;
};

}  // namespace

TEST_P(ZorpExceptionHelperTest, PicksTheTextOfEachRecord) {
  const auto& z = t().warnings.zorpException;
  const auto& login = t().warnings.login;
  // A generic text containing "Error:" is held back from the user, so the expectation follows the
  // table: empty where the marker occurs, the text itself elsewhere.
  const QString notMapped =
      z.errorNotMapped.contains(QStringLiteral("Error:")) ? QString() : z.errorNotMapped;

  struct Case {
    ResponseStatusModel response;
    QString expected;
  };
  // The rows show which rule wins. With an exception code, a message other than "Success" is shown
  // as it stands: warning, "Look here" and socketException give "Look here". With "Success" the
  // status decides next: a success shows nothing even for grpcNotFound, while a failure takes the
  // text of its code. An application code beats both, so "Custom" with testNotFound still gives
  // the testNotFound text.
  const std::vector<Case> cases = {
      {record(S::success, "Success", C::exceptionDefault), QString()},
      {record(S::success, "Saved", C::exceptionDefault), QStringLiteral("Saved")},
      {record(S::success, "Success", C::grpcNotFound), QString()},
      {record(S::failed, "Success", C::exceptionTimeout), z.timeout},
      // no code's name ever reaches the screen: each says what kind of thing failed
      {record(S::failed, "Success", C::grpcNotFound), z.unexpectedError},
      {record(S::failed, "Success", C::grpcUnavailable), z.serviceUnavailable},
      {record(S::failed, "Success", C::grpcDeadLineExceeded), z.serviceUnavailable},
      {record(S::failed, "Success", C::grpcPermissionDenied), z.permissionDenied},
      {record(S::info, "Success", C::ioExceptionNotMapped), z.fileFailed},
      {record(S::failed, "Success", C::ioExceptionFileSystemException), z.fileFailed},
      {record(S::failed, "Success", C::ioExceptionReadOnly), z.fileReadOnly},
      {record(S::failed, "Success", C::ioExceptionDiskFull), z.fileDiskFull},
      {record(S::failed, "Success", C::ioExceptionFileMissing), z.fileMissing},
      {record(S::failed, "Success", C::coreStateError), z.unexpectedError},
      {record(S::failed, "Success", C::exceptionGeneral), z.unexpectedError},
      {record(S::failed, "Success", C::exceptionDefault), notMapped},
      {record(S::failed, "Success", C::socketException), notMapped},
      {record(S::warning, "Look here", C::socketException), QStringLiteral("Look here")},
      {record(S::failed, "Success", C::firebaseAuthEmailInUse), login.validatorEmailInUse},
      {record(S::failed, "Success", C::firebaseAuthUserNotFound), login.validatorErrorEmail},
      {record(S::failed, "Success", C::firebaseAuthWrongPassword), login.validatorErrorEmail},
      {record(S::failed, "Success", C::firebaseAuthWeakPassword), login.validatorPasswordError},
      {record(S::failed, "Success", C::firebaseAuthNotMapped), z.authNotMapped},
      {record(S::failed, "Success", C::firebaseAuthTooManyRequests), z.tooManyRequests},
      {record(S::failed, "Success", C::firebaseAuthEmailDeliveryUnavailable), z.emailDeliveryUnavailable},
      {record(S::failed, "Success", C::firebaseAuthCredentialAlreadyInUse), z.unexpectedError},
      // an application code always shows its own text
      {record(S::success, "Success", A::testDeleted), z.testDeleted},
      {record(S::failed, "Custom", A::testNotFound), z.testNotFound},
      {ResponseStatusModel::fromAppCode(A::accountSupportCreated), z.supportCreated},
      {ResponseStatusModel::fromAppCode(A::reportInvalidPathForFile), z.reportInvalidPathFor},
      {ResponseStatusModel::fromAppCode(A::appSystemUnderMaintenance),
       z.appSystemUnderMaintenance({.time = QStringLiteral("23:50")})},
      {ResponseStatusModel::fromAppCode(A::fileInvalidAppFolder), QString()},
      {ResponseStatusModel::fromAppCode(A::fileInvalidFile), QString()},
      {ResponseStatusModel::fromAppCode(A::fileInvalidFolder), QString()},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // EXPECT lets the remaining rows run after a mismatch, and the index with the code's text
    // tells which row failed.
    EXPECT_EQ(ZorpExceptionHelper::getMessage(cases[i].response), cases[i].expected)
        << "case " << i << " " << cases[i].response.codeText().toStdString();
  }
}

// Guards the properties of the translations that getMessage depends on; a reworded translation can
// break these without any change to the code.
TEST_P(ZorpExceptionHelperTest, LocaleFactsTheRulesRelyOn) {
  const auto& z = t().warnings.zorpException;
  // The errorNotMapped text holds "Error:" in English and Spanish only, so Portuguese shows it.
  const QString shown = ZorpExceptionHelper::getMessage({.status = S::failed,
                                                         .message = QStringLiteral("Success"),
                                                         .code = C::socketException,
                                                         .error = nullptr});
  if (GetParam() == AppLocale::br) {
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown, z.errorNotMapped);
  } else {
    EXPECT_TRUE(shown.isEmpty());
  }
  // Whatever the code, the text shown holds no code's name and is of the user's language.
  for (const auto code : ZorpExceptionCodesEnum::values()) {
    // Goes through all the exception codes, so a newly added code is covered as soon as values()
    // returns it.
    const QString text = ZorpExceptionHelper::getMessage(
        {.status = S::failed, .message = QStringLiteral("Success"), .code = code, .error = nullptr});
    EXPECT_FALSE(text.contains(QStringLiteral("ZorpExceptionCodesEnum"))) << code.name().toStdString();
    // The bare name is checked apart from the prefix, since a text such as "socketException
    // failed" would pass the check above. An empty text passes both.
    EXPECT_FALSE(text.contains(code.name())) << code.name().toStdString();
  }
  if (GetParam() != AppLocale::en) {
    // A translation left as a copy of the English sentence would fail here.
    EXPECT_NE(z.fileDiskFull, QStringLiteral("The disk is full. Free some space and try again."));
  }
  // The time is a parameter of this text, filled in by getMessage. The check also requires the
  // three translations to end with it.
  EXPECT_TRUE(ZorpExceptionHelper::getMessage(ResponseStatusModel::fromAppCode(A::appSystemUnderMaintenance))
                  .endsWith(QStringLiteral("23:50")));
}

TEST_P(ZorpExceptionHelperTest, StatusNames) {
  const auto& z = t().warnings.zorpException;
  EXPECT_EQ(ZorpExceptionHelper::responseStatusEnumToString(S::success), z.success);
  EXPECT_EQ(ZorpExceptionHelper::responseStatusEnumToString(S::failed), z.failed);
  EXPECT_EQ(ZorpExceptionHelper::responseStatusEnumToString(S::warning), z.warning);
  EXPECT_EQ(ZorpExceptionHelper::responseStatusEnumToString(S::info), z.info);
  // One literal anchors the table, as the comparisons above would also hold if both sides were
  // wrong in the same way.
  if (GetParam() == AppLocale::en) {
    EXPECT_EQ(z.failed, QStringLiteral("Failed"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ZorpExceptionHelperTest, ::testing::Values(AppLocale::en, AppLocale::br, AppLocale::es),
    [](const ::testing::TestParamInfo<AppLocale>& p) {
      // The suffix appears in the test's name, and GoogleTest requires it to be unique. A fourth
      // locale needs its own branch, because it would otherwise also be called "es".
      return std::string(p.param == AppLocale::en ? "en" : p.param == AppLocale::br ? "br" : "es");
    });
