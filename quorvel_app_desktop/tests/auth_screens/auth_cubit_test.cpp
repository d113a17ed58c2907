/*
 * Drives the sign-in state holder through its public calls against a fake authentication service
 * and checks three things: the calls that reach the service, the messages and navigations it
 * causes, and the state left behind. The fake's result decides whether a call succeeds, and its
 * gate can hold calls open so that a test can act while one is running. With the gate open, calls
 * finish before they return, so most tests check the outcome on the next line.
 */
#include "fake_auth_services.h"

#include "auth_screens/auth/auth_cubit.h"
#include "i18n/translations.h"

#include <gtest/gtest.h>

using auth_test::FakeAuth;

namespace {

ResponseStatusModel failure(ZorpExceptionCodesEnum code) { return ResponseStatusModel::failed(code); }

// The fake is declared before the cubit because the cubit's initializer uses it. Members are
// destroyed in reverse order, so the fake also outlives the cubit.
class AuthCubitTest : public ::testing::Test {
 protected:
  FakeAuth fake;
  std::unique_ptr<AuthCubit> cubit = std::make_unique<AuthCubit>(fake.services());
  AuthStatus status() const { return cubit->state().status; }
};

TEST_F(AuthCubitTest, SecondLoginWhileOneRunsIsRefusedAndTheRefusalFreesTheNextClick) {
  // A closed gate keeps the first login unfinished, which is what makes the second one overlap it.
  fake.gate.open = false;
  cubit->login("ana@example.com", "secret1");
  EXPECT_EQ(status(), AuthStatus::loading);
  EXPECT_FALSE(cubit->isEnabled());
  EXPECT_EQ(cubit->state().user->email, QString("ana@example.com"));
  EXPECT_EQ(cubit->state().password, "secret1");

  cubit->login("ana@example.com", "secret1");
  // Still one call: the refused login produced a message but never reached the service.
  ASSERT_EQ(fake.calls.size(), 1);
  ASSERT_EQ(fake.snacks.size(), 1u);
  EXPECT_EQ(fake.snacks[0].message, t().warnings.zorpException.textWait);
  EXPECT_EQ(fake.snacks[0].message, "Wait before try again.");
  EXPECT_TRUE(fake.snacks[0].hasCode(ZorpExceptionCodesEnum::exceptionDefault));
  EXPECT_TRUE(fake.snacks[0].isFailed());
  // The refusal clears the busy mark and the loading state.
  EXPECT_EQ(status(), AuthStatus::initial);
  EXPECT_TRUE(cubit->isEnabled());

  // So a further click starts a sign-in again.
  cubit->login("ana@example.com", "secret1");
  EXPECT_EQ(fake.calls.size(), 2);
  // Both held logins end here, the one from before the refusal and the later one, and the holder
  // must come out idle.
  fake.gate.release();
  EXPECT_EQ(status(), AuthStatus::initial);
  EXPECT_TRUE(cubit->isEnabled());
}

TEST_F(AuthCubitTest, FailedLoginShowsTheResultAndEndsLoading) {
  // The result is set before the call, because login() has already finished when it returns here.
  fake.result = failure(ZorpExceptionCodesEnum::firebaseAuthWrongPassword);
  cubit->login("ana@example.com", "wrong12");
  ASSERT_EQ(fake.snacks.size(), 1u);
  EXPECT_EQ(fake.snacks[0], fake.result);
  EXPECT_EQ(status(), AuthStatus::initial);
  EXPECT_TRUE(cubit->isEnabled());
}

TEST_F(AuthCubitTest, PasswordResetAlwaysReturnsToLogin) {
  // Success: the message becomes "E-mail sent." (also for an address without an account: the back end
  // answers success then).
  cubit->forgotPassword("nobody@example.com");
  ASSERT_EQ(fake.snacks.size(), 1u);
  EXPECT_EQ(fake.snacks[0].message, "E-mail sent.");
  EXPECT_TRUE(fake.snacks[0].isSuccess());
  EXPECT_EQ(fake.navigations, QStringList{"/auth/login"});
  EXPECT_EQ(status(), AuthStatus::initial);

  // Failure: the failure record as it came, and back to the sign-in page as well.
  fake.result = failure(ZorpExceptionCodesEnum::firebaseAuthInvalidEmail);
  // The list of navigations is not cleared after the first half, so two equal entries below mean
  // one return to the sign-in page per attempt.
  cubit->forgotPassword("bad");
  ASSERT_EQ(fake.snacks.size(), 2u);
  EXPECT_EQ(fake.snacks[1], fake.result);
  EXPECT_EQ(fake.navigations, (QStringList{"/auth/login", "/auth/login"}));
}

// Which call finishes the complete-data page, by how the page was reached.
TEST_F(AuthCubitTest, CompleteDataFinishesThroughRegistrationOrSaveByHowThePageWasReached) {
  struct Case {
    const char* name;
    // The three ways differ in where the e-mail comes from: typed on the previous step for
    // continueTab, taken from the signed-in record for the other two.
    enum { continueTab, googleNewUser, signedInIncomplete } reached;
    bool missingFields;
    const char* expectedCall;
    AuthStatus afterSuccess;
  };
  const Case cases[] = {
      {"new e-mail account", Case::continueTab, false, "register", AuthStatus::initial},
      {"Google sign-up already signed in", Case::googleNewUser, true, "handleUserUpdate",
       AuthStatus::initial},
      // The service's routing leaves the page after a save: the bar keeps running meanwhile.
      {"signed-in account lacking data", Case::signedInIncomplete, true, "handleUserUpdate",
       AuthStatus::loading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fake and holder, so calls and saved users from one case cannot count
    // in the next.
    FakeAuth f;
    AuthCubit holder(f.services());
    f.missingFields = c.missingFields;
    if (c.reached == Case::continueTab) {
      holder.handleContinueData("new@example.com", "secret1");
      EXPECT_EQ(f.navigations, QStringList{"/auth/complete-data"});
    } else {
      // The signed-in record must be filled before the holder acts. The signedInIncomplete case
      // does nothing more and goes straight to the save.
      f.current.id = "uid-1";
      f.current.email = "signed@example.com";
      if (c.reached == Case::googleNewUser) {
        f.googleNewUser = true;
        holder.loginWithGoogle();
        EXPECT_TRUE(holder.isRegister());
      }
    }
    holder.handleRegisterOrUpdate("Ana Lima", "(11) 98765-4321", "123.456.789-09");
    // The Google case records two calls, the sign-in and then the save. The others record one,
    // since handleContinueData only navigates and keeps the typed e-mail and password.
    ASSERT_EQ(f.calls.size(), c.reached == Case::googleNewUser ? 2 : 1);
    EXPECT_EQ(f.calls.back(), c.expectedCall);
    ASSERT_EQ(f.savedUsers.size(), 1u);
    const UserModel& saved = f.savedUsers[0];
    EXPECT_EQ(saved.name, QString("Ana Lima"));
    // Phone and register are expected exactly as typed, punctuation included; the holder does not
    // reduce them to digits.
    EXPECT_EQ(saved.phone, "(11) 98765-4321");
    EXPECT_EQ(saved.register_, "123.456.789-09");
    if (c.reached == Case::continueTab) {
      EXPECT_EQ(saved.email, QString("new@example.com"));
      EXPECT_EQ(f.registeredPassword, "secret1");
    } else {
      EXPECT_EQ(saved.email, QString("signed@example.com"));
      EXPECT_EQ(saved.id, QString("uid-1"));
    }
    EXPECT_EQ(holder.state().status, c.afterSuccess);
    EXPECT_TRUE(f.snacks.empty());
  }
}

TEST_F(AuthCubitTest, FailedRegistrationShowsItsTextAndEndsLoading) {
  fake.result = failure(ZorpExceptionCodesEnum::firebaseAuthEmailInUse);
  // This step supplies the e-mail and password that the registration on the next line needs.
  cubit->handleContinueData("taken@example.com", "secret1");
  cubit->handleRegisterOrUpdate("Ana Lima", "11987654321", "12345678909");
  ASSERT_EQ(fake.snacks.size(), 1u);
  EXPECT_EQ(fake.snacks[0], fake.result);
  EXPECT_EQ(status(), AuthStatus::initial);
}

TEST_F(AuthCubitTest, LogoutOnCompleteDataDuringRegistrationGoesStraightToLogin) {
  cubit->handleContinueData("new@example.com", "secret1");
  // Drops the move to the complete-data page made by the call above, so that the check below sees
  // only what quitting did.
  fake.navigations.clear();
  fake.userLogged = false;
  cubit->handleCompleteDataQuit();
  EXPECT_EQ(fake.navigations, QStringList{"/auth/login"});
  EXPECT_FALSE(fake.calls.contains("logout"));

  // A signed-in account signs out instead; the sign-out reaction does the routing.
  fake.navigations.clear();
  fake.userLogged = true;
  cubit->handleCompleteDataQuit();
  EXPECT_TRUE(fake.calls.contains("logout"));
  EXPECT_TRUE(fake.navigations.isEmpty());
}

TEST_F(AuthCubitTest, TypedDataSurviveLeavingTheCompleteDataPageAndALaterRefresh) {
  fake.current.id = "uid-1";
  fake.current.email = "signed@example.com";
  cubit->refresh();
  // Deliberately short, unfinished texts: they are kept as typed, without being checked for
  // completeness.
  cubit->handleInformationData("Ana", "(11) 9", "123");
  // Coming back: the view refreshes from the user service's record, the typed texts stay.
  cubit->refresh();
  // The signed-in record has only an id and an e-mail, so a refresh that copied it whole would
  // lose the three typed values. The e-mail is the one field expected from the record.
  EXPECT_EQ(cubit->state().user->name, QString("Ana"));
  EXPECT_EQ(cubit->state().user->phone, "(11) 9");
  EXPECT_EQ(cubit->state().user->register_, "123");
  EXPECT_EQ(cubit->state().user->email, QString("signed@example.com"));
  EXPECT_EQ(status(), AuthStatus::initial);
}

TEST_F(AuthCubitTest, TypedEmailNeverReplacesTheEmailOfASignedInAccount) {
  // The failed login leaves the mistyped address in the holder's state, which sets up the conflict
  // this test is about.
  fake.result = failure(ZorpExceptionCodesEnum::firebaseAuthUserNotFound);
  cubit->login("typo@example.com", "secret1");
  // Back to the default result, so that the Google sign-in and the save that follow do not fail as
  // well.
  fake.result = {};
  fake.current.id = "uid-g";
  fake.current.email = "google@example.com";
  fake.googleNewUser = true;
  fake.missingFields = true;
  cubit->loginWithGoogle();
  cubit->handleRegisterOrUpdate("Ana Lima", "11987654321", "12345678909");
  ASSERT_FALSE(fake.savedUsers.empty());
  // The saved record must carry the account's own address, not the one still held from the failed
  // login.
  EXPECT_EQ(fake.savedUsers.back().email, QString("google@example.com"));
}

TEST_F(AuthCubitTest, EveryCopyDiffersSoEachEmissionReachesTheViews) {
  int emissions = 0;
  QObject context;
  cubit->listen(&context, [&](const AuthState&) { ++emissions; });
  // Nothing changes between the two resets, so if equal states were dropped the second would go
  // unseen and the count would stop at 1.
  cubit->_resetIsEnabled();
  cubit->_resetIsEnabled();
  EXPECT_EQ(emissions, 2);
}

TEST_F(AuthCubitTest, CallThatEndsAfterTheHolderWentTouchesNothing) {
  fake.gate.open = false;
  cubit->login("ana@example.com", "secret1");
  // The holder is destroyed while its login is still held at the gate. The order matters:
  // releasing first would let the call end normally and test nothing.
  cubit.reset();
  fake.gate.release();
  EXPECT_TRUE(fake.snacks.empty());
}

}  // namespace
