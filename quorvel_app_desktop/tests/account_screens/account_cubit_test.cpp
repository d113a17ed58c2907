/*
 * Tests the account cubit alone, with FakeAccount standing behind its services: it records the
 * calls, supplies the outcomes and holds the user record. Cubit methods are started without
 * awaiting them; they run up to the fake's delay and continue when the test advances the virtual
 * scheduler, which lets a test look at the state during a request as well as after it. Outcomes
 * put in fake.results are used by the next requests. Edits set flags in the cubit, and a departure
 * or a sign-out turns those into writes.
 */
#include "account_fakes.h"

#include "i18n/translations.h"

#include <QLabel>

#include <gtest/gtest.h>

using account_test::FakeAccount;

namespace {

ResponseStatusModel failure(const QString& text = QStringLiteral("Boom")) {
  return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault, text);
}

class AccountCubitTest : public ::testing::Test {
 protected:
  FakeAccount fake;
  // Declared after the fake, so it is built from it and destroyed before it.
  std::unique_ptr<AccountCubit> cubit = std::make_unique<AccountCubit>(fake.services());
  // The open dialog's one field.
  bool fieldValid = true;
  QObject dialog;
  // The validator reads fieldValid when it is called, so a test can make the dialog invalid at any
  // moment. Clearing the alerts lets the tests count from zero.
  void SetUp() override {
    cubit->settingsFormKey.add(&dialog, [this] { return fieldValid; });
    // The evaluators service's first load shows its own result.
    fake.sink.alerts.clear();
  }
  AccountStatusEnum status() const { return cubit->state().status; }
  // Calls still waiting for their answer get it while the cubit lives, so their frames end.
  ~AccountCubitTest() override { fake.scheduler.advanceBy(fake.latencyMs); }
};

TEST_F(AccountCubitTest, StartsInInitialWithTheHeldRecordAndTheServicesLists) {
  EXPECT_EQ(status(), AccountStatusEnum::initial);
  ASSERT_TRUE(cubit->state().user);
  EXPECT_EQ(cubit->state().user->name, QString("Ana Lima"));
  // The evaluators service made its first row from the user record.
  ASSERT_EQ(cubit->state().evaluators.size(), 1u);
  EXPECT_EQ(cubit->state().evaluators[0].name, "Ana Lima");
  ASSERT_TRUE(cubit->state().support);
  EXPECT_EQ(cubit->state().support->type, SupportRequestTypeEnum::general);

  // A republished record reaches the pages.
  int emissions = 0;
  QObject ctx;
  // Listening does not itself deliver the current state: the one emission counted below is the
  // republished record.
  cubit->listen(&ctx, [&](const AccountState&) { ++emissions; });
  fake.user.name = QStringLiteral("Ana B");
  fake.userStream.add(1);
  EXPECT_EQ(emissions, 1);
  EXPECT_EQ(cubit->state().user->name, QString("Ana B"));
  // After dispose() the cubit no longer follows the stream, so the second event changes nothing.
  cubit->dispose();
  fake.userStream.add(2);
  EXPECT_EQ(emissions, 1);
}

TEST_F(AccountCubitTest, NameChangeSendsOneRequestAndASecondSubmitIsRefusedWhileItRuns) {
  // The method runs up to its request before returning, so the networkRequest state is visible at
  // once and the second submit meets a request in progress.
  cubit->updateUserName(QStringLiteral("Ana Souza"));
  EXPECT_EQ(status(), AccountStatusEnum::networkRequest);
  cubit->updateUserName(QStringLiteral("Ana Souza"));
  fake.scheduler.advanceBy(100);
  // One entry for two submits shows that the second was dropped and not queued.
  EXPECT_EQ(fake.calls, QStringList{"updateName:Ana Souza"});
  EXPECT_EQ(status(), AccountStatusEnum::initial);
  EXPECT_EQ(fake.user.name, QString("Ana Souza"));
  EXPECT_TRUE(cubit->hasEditedUser());
  EXPECT_EQ(fake.dialogsClosed, 1);
  ASSERT_EQ(fake.sink.alerts.size(), 1u);
  EXPECT_TRUE(fake.sink.alerts[0].isSuccess());

  // The document is written when the page is left.
  cubit->handleUserUpdateChanges();
  // The name request went to the account; the departure sends the whole user record as a separate
  // call.
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls.last(), "updateUser:Ana Souza");
}

TEST_F(AccountCubitTest, FailedNameChangePutsTheOldNameBackAndWritesNothingOnLeaving) {
  // The next request takes this outcome.
  fake.results = {failure("Name refused")};
  cubit->updateUserName(QStringLiteral("Xy Z"));
  EXPECT_EQ(fake.user.name, QString("Xy Z"));  // shown at once while the request runs
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.user.name, QString("Ana Lima"));
  EXPECT_EQ(cubit->state().user->name, QString("Ana Lima"));
  EXPECT_FALSE(cubit->hasEditedUser());
  ASSERT_EQ(fake.sink.alerts.size(), 1u);
  EXPECT_EQ(fake.sink.alerts[0].message, "Name refused");
  // The rollback also leaves the user unedited, so neither departure call has anything to send.
  // The one recorded call is the refused name change.
  cubit->handleUserUpdateChanges();
  cubit->updateCompany();
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls.size(), 1);
}

TEST_F(AccountCubitTest, InvalidDialogFieldsKeepTheDialogOpenAndSendNothing) {
  // The form is checked before anything else happens: no request, no closed dialog, no message and
  // no change to the held record.
  fieldValid = false;
  cubit->updateUserName(QStringLiteral("ab"));
  cubit->updateUserPassword(QStringLiteral("12"), QStringLiteral("34"));
  cubit->updateCompanyName(QStringLiteral("ab"));
  fake.scheduler.advanceBy(200);
  EXPECT_TRUE(fake.calls.isEmpty());
  EXPECT_EQ(fake.dialogsClosed, 0);
  EXPECT_TRUE(fake.sink.alerts.empty());
  EXPECT_EQ(fake.user.company.name, "Acme");
}

TEST_F(AccountCubitTest, PasswordChangeMarksTheUserEditedWhateverTheResult) {
  fake.results = {failure("Wrong password")};
  cubit->updateUserPassword(QStringLiteral("old123"), QStringLiteral("new456"));
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls, QStringList{"updatePassword:old123>new456"});
  // In contrast to a failed name change, a failed password change leaves the user marked as
  // edited.
  EXPECT_TRUE(cubit->hasEditedUser());
  ASSERT_EQ(fake.sink.alerts.size(), 1u);
  EXPECT_TRUE(fake.sink.alerts[0].isFailed());
  EXPECT_EQ(status(), AccountStatusEnum::initial);
}

TEST_F(AccountCubitTest, CompanyEditsAreWrittenByTheNextDepartureOnce) {
  // A departure before any edit sends nothing.
  cubit->updateCompany();
  fake.scheduler.advanceBy(100);
  EXPECT_TRUE(fake.calls.isEmpty());

  cubit->updateCompanyName(QStringLiteral("Acme Ltda"));
  cubit->updateCompanyRegister(QStringLiteral("12.345"));
  cubit->updateCompanyAddress(QStringLiteral("Rua A, 1"));
  EXPECT_EQ(fake.user.company.register_, "12.345");
  EXPECT_EQ(fake.user.company.address, "Rua A, 1");
  EXPECT_EQ(fake.dialogsClosed, 3);
  EXPECT_EQ(fake.sink.alerts.size(), 3u);
  EXPECT_TRUE(fake.calls.isEmpty());  // nothing is sent while editing
  // Three edits are gathered into one write by the first departure; that write clears the mark, so
  // the second departure sends nothing.
  for (int departure = 0; departure < 2; ++departure) {
    cubit->updateCompany();
    cubit->handleUserUpdateChanges();
    fake.scheduler.advanceBy(100);
  }
  EXPECT_EQ(fake.calls, (QStringList{"updateCompany:Acme Ltda"})) << "a departure without an edit wrote";
  // A new edit sets the mark again, so writing once does not stop later writes.
  cubit->updateCompanyName(QStringLiteral("Acme SA"));
  cubit->updateCompany();
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls, (QStringList{"updateCompany:Acme Ltda", "updateCompany:Acme SA"}));
}

// A sign-out from the settings page empties the held record before the page is taken down: it writes
// first what no departure has written, and the page left after it writes nothing.
TEST_F(AccountCubitTest, ASignOutWritesTheEditsNoDepartureHasWritten) {
  // The cubit has registered one save with the sign-out; fake.signOut() goes through it.
  ASSERT_EQ(fake.signOutSaves.size(), 1u);
  fake.signOut();
  fake.scheduler.advanceBy(200);
  EXPECT_TRUE(fake.calls.isEmpty()) << "nothing edited, nothing written";

  // Edited, then the page left: the sign-out after it has nothing more to send.
  cubit->updateCompanyName(QString::fromUtf8("Acme Ltda"));
  cubit->updateCompany();
  fake.scheduler.advanceBy(100);
  fake.signOut();
  fake.scheduler.advanceBy(200);
  EXPECT_EQ(fake.calls, QStringList{"updateCompany:Acme Ltda"});

  // Edited and signed out from the page itself.
  fake.calls.clear();
  cubit->updateUserName(QString::fromUtf8("Ana Souza"));
  fake.scheduler.advanceBy(100);
  cubit->updateCompanyAddress(QString::fromUtf8("Rua A, 1"));
  // Both records are pending here: the name change marked the user, the address marked the
  // company. The sign-out writes the company first and then the user.
  fake.signOut();
  fake.scheduler.advanceBy(200);
  EXPECT_EQ(fake.calls,
            (QStringList{"updateName:Ana Souza", "updateCompany:Acme Ltda", "updateUser:Ana Souza"}));
  // The sign-out's writes clear the same marks that a departure reads, which is why the late
  // departure below stays silent.
  EXPECT_FALSE(cubit->hasEditedUser());
  EXPECT_FALSE(cubit->hasEditedCompany());
  cubit->updateCompany();
  cubit->handleUserUpdateChanges();
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls.size(), 3) << "the page left after the sign-out wrote again";
}

TEST_F(AccountCubitTest, ADepartureWriteThatFailedIsSentAgainByTheSignOutAndAGoneHolderSendsNothing) {
  // The departure's write takes this failure, so the edit stays marked and the sign-out sends it
  // again. Both calls show "Acme" because the register changed and the name did not.
  fake.results = {failure()};
  cubit->updateCompanyRegister(QString::fromUtf8("12.345"));
  cubit->updateCompany();
  fake.scheduler.advanceBy(100);
  fake.signOut();
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls, (QStringList{"updateCompany:Acme", "updateCompany:Acme"}));

  cubit->updateCompanyAddress(QString::fromUtf8("Rua B, 2"));
  // A disposed cubit no longer takes part in a sign-out, so its pending address is not sent and
  // the count stays at two.
  cubit->dispose();
  fake.signOut();
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls.size(), 2);
}

TEST_F(AccountCubitTest, CancelRefillsFromTheHeldRecordAfter200ms) {
  int emissions = 0;
  QObject ctx;
  cubit->listen(&ctx, [&](const AccountState&) { ++emissions; });
  cubit->handleCancelChanges();
  EXPECT_EQ(fake.dialogsClosed, 1);
  // The dialog closes at once, but the refill waits: nothing at 199 ms, one emission at 200 ms.
  fake.scheduler.advanceBy(199);
  EXPECT_EQ(emissions, 0);
  fake.scheduler.advanceBy(1);
  EXPECT_EQ(emissions, 1);
}

TEST_F(AccountCubitTest, LogoIsCopiedAsCompanyLogoWithThePickedExtensionAndACancelDoesNothing) {
  // No file has been picked yet, which stands for a cancelled file dialog.
  cubit->updateLogo();
  EXPECT_TRUE(fake.copies.empty());
  EXPECT_TRUE(fake.sink.alerts.empty());
  EXPECT_FALSE(cubit->hasEditedCompany());

  fake.picked = QStringLiteral("/home/ana/Pictures/Logo.PNG");
  cubit->updateLogo();
  ASSERT_EQ(fake.copies.size(), 1u);
  // The base name is fixed and the extension is kept as picked, capitals included: Logo.PNG
  // becomes company-logo.PNG.
  EXPECT_EQ(fake.copies[0].second, fake.dir.path() + "/company-logo.PNG");
  EXPECT_EQ(fake.user.company.imageLogo, fake.dir.path() + "/company-logo.PNG");
  EXPECT_TRUE(cubit->hasEditedCompany());

  fake.copyResult = failure("Copy failed");
  fake.picked = QStringLiteral("/tmp/b.jpg");
  cubit->updateLogo();
  // A failed copy leaves the earlier logo path in place.
  EXPECT_EQ(fake.user.company.imageLogo, fake.dir.path() + "/company-logo.PNG");
  EXPECT_EQ(fake.sink.alerts.back().message, "Copy failed");
}

TEST_F(AccountCubitTest, NotificationsDeletedInMemoryAreWrittenWithTheRestMarkedRead) {
  NotificationModel a, b;
  a.id = "n1";
  b.id = "n2";
  b.status = NotificationsStatusEnum::deleted;
  fake.user.notifications = {a, b};
  // Marks the notifications as shown; the update that follows depends on it. On writing, n1
  // becomes read while n2 keeps its deleted status.
  cubit->showNotifications();
  cubit->updateFirebaseNotifications();
  ASSERT_EQ(fake.written.size(), 2u);
  EXPECT_EQ(fake.written[0].status, NotificationsStatusEnum::read);
  EXPECT_EQ(fake.written[1].status, NotificationsStatusEnum::deleted);

  cubit->showNotifications();
  // Changes the held notifications only. The last written list still has n1 as read until the next
  // update.
  cubit->deleteAllNotifications();
  EXPECT_TRUE(fake.written[0].status == NotificationsStatusEnum::read);  // nothing written yet
  cubit->updateFirebaseNotifications();
  for (const auto& n : fake.written) EXPECT_EQ(n.status, NotificationsStatusEnum::deleted);
  // Written once per showing: a second departure, or the page going after a sign-out wrote it, sends none.
  cubit->updateFirebaseNotifications();
  // Three updates after two showings give two writes: the last one had no new showing before it.
  EXPECT_EQ(fake.calls.count(QStringLiteral("updateNotifications")), 2);
}

TEST_F(AccountCubitTest, SupportRequestCarriesTheChosenSubjectAndRefusesAnInvalidForm) {
  bool supportValid = false;
  QObject form;
  // The support form has its own key, separate from the one the dialogs use, so its validity is
  // set independently.
  cubit->supportFormKey.add(&form, [&] { return supportValid; });
  // An invalid form is refused before any delay, so this wait ends without advancing the
  // scheduler.
  EXPECT_FALSE(QCoro::waitFor(cubit->createSupportRequest("Acme", "a@b.co", "Help", "T")));
  EXPECT_TRUE(fake.sent.empty());

  supportValid = true;
  // The task is kept, and the scheduler advanced, before waiting on it: waitFor() alone would not
  // move the virtual clock that the answer depends on.
  auto first = cubit->createSupportRequest("Acme", "a@b.co", "Help me", "Title 1");
  fake.scheduler.advanceBy(100);
  EXPECT_TRUE(QCoro::waitFor(std::move(first)));
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].type, SupportRequestTypeEnum::general);
  EXPECT_EQ(fake.sent[0].userId, "uid-ana");
  EXPECT_EQ(fake.sent[0].id.size(), 28);
  EXPECT_EQ(fake.sent[0].company, "Acme");
  EXPECT_EQ(fake.sent[0].message, "Help me");

  const auto other = SupportRequestTypeEnum(SupportRequestTypeEnum::device);
  // The subject is held in the state, and the next request takes it from there and not from an
  // argument.
  cubit->handleSupportRequestTypeEnum(other);
  EXPECT_EQ(cubit->state().support->type, other);
  fake.results = {failure()};
  auto second = cubit->createSupportRequest("Acme", "a@b.co", "Again", "Title 2");
  fake.scheduler.advanceBy(100);
  EXPECT_FALSE(QCoro::waitFor(std::move(second)));
  EXPECT_EQ(fake.sent[1].type, other);
  // Every request gets an id of its own, even after the previous one succeeded with the same
  // sender.
  EXPECT_NE(fake.sent[1].id, fake.sent[0].id);
}

TEST_F(AccountCubitTest, SuccessfulDeletionThanksThenSignsOutAfterThreeSeconds) {
  cubit->confirmDeleteAccount(
      {ReasonsToDeleteAccountEnum(ReasonsToDeleteAccountEnum::useless), QStringLiteral("less mail")});
  EXPECT_EQ(status(), AccountStatusEnum::loading);
  fake.scheduler.advanceBy(100);
  ASSERT_EQ(fake.sink.snackBars.size(), 1u);
  EXPECT_EQ(fake.sink.snackBars[0].message, t().views.accountDelete.messageThanks);
  EXPECT_EQ(status(), AccountStatusEnum::loading);
  // The three seconds start with the thanks: after 2999 ms nobody is signed out, and one more
  // millisecond does it.
  fake.scheduler.advanceBy(2999);
  EXPECT_EQ(fake.logouts, 0);
  fake.scheduler.advanceBy(1);
  EXPECT_EQ(fake.logouts, 1);
  EXPECT_EQ(fake.routes, QStringList{"/auth/login"});
}

TEST_F(AccountCubitTest, FailedDeletionShowsTheFailureAndReturnsToTheForm) {
  fake.results = {failure("Function failed")};
  cubit->confirmDeleteAccount({ReasonsToDeleteAccountEnum(ReasonsToDeleteAccountEnum::useless), QString()});
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(status(), AccountStatusEnum::initial);
  ASSERT_EQ(fake.sink.snackBars.size(), 1u);
  EXPECT_EQ(fake.sink.snackBars[0].message, "Function failed");
  // Longer than the three-second delay, so a sign-out wrongly scheduled by the failure would show
  // up here.
  fake.scheduler.advanceBy(5000);
  EXPECT_EQ(fake.logouts, 0);
  EXPECT_TRUE(fake.routes.isEmpty());
}

TEST_F(AccountCubitTest, EvaluatorAndCompanyRowsGoThroughTheirServicesAndTheStateFollows) {
  EvaluatorModel e(QStringLiteral("Bruno Dias"), QStringLiteral("REG-22"));
  e.id = QStringLiteral("e2");
  EXPECT_TRUE(cubit->addEvaluator(e).isSuccess());
  ASSERT_EQ(cubit->state().evaluators.size(), 2u);
  // A new evaluator goes to the front, ahead of the row made from the user record.
  EXPECT_EQ(cubit->state().evaluators[0].name, "Bruno Dias");
  // The id stays e2, so the update changes the existing row and does not add one.
  e.name = QStringLiteral("Bruno D.");
  EXPECT_TRUE(cubit->updateEvaluator(e).isSuccess());
  EXPECT_EQ(cubit->state().evaluators[0].name, "Bruno D.");
  EvaluatorModel incomplete(QStringLiteral("Jo"), QString());
  incomplete.id = QStringLiteral("e3");
  // A row with a missing field is refused and the list keeps its two entries.
  EXPECT_TRUE(cubit->addEvaluator(incomplete).isFailed());
  EXPECT_EQ(cubit->state().evaluators.size(), 2u);
  EXPECT_TRUE(cubit->removeEvaluator(e).isSuccess());
  EXPECT_EQ(cubit->state().evaluators.size(), 1u);

  AnalyzedCompanyModel c(QStringLiteral("Metal SA"), QStringLiteral("m@s.co"), QStringLiteral("123"),
                         QStringLiteral("Campinas"));
  c.id = QStringLiteral("c1");
  EXPECT_TRUE(cubit->addAnalyzedCompany(c).isSuccess());
  c.location = QStringLiteral("Santos");
  EXPECT_TRUE(cubit->updateAnalyzedCompany(c).isSuccess());
  ASSERT_EQ(cubit->state().analyzedCompanies.size(), 1u);
  EXPECT_EQ(cubit->state().analyzedCompanies[0].location, "Santos");
  // A cancelled new row drops it.
  EXPECT_TRUE(cubit->cancelAnalyzedCompany(c, false, false).isSuccess());
  EXPECT_TRUE(cubit->state().analyzedCompanies.empty());
  // The lists survive a new holder: they are the services' stored lists.
  cubit = std::make_unique<AccountCubit>(fake.services());
  // The new cubit is built before the old one is released. It shows the one evaluator left after
  // the removal, read from the services and not handed over by the old cubit.
  EXPECT_EQ(cubit->state().evaluators.size(), 1u);
}

}  // namespace
