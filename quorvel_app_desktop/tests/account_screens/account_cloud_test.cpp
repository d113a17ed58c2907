/*
 * Runs the account cubit against a local back end and checks what reaches the stored user
 * document, the identity account and the notifications. The fixture signs up one user, puts the
 * same record in the document store and in the user service, and builds the cubit last, on top of
 * them. Network work is awaited in real time, while the cubit's delays and the sign-out limit run
 * on a virtual clock that the tests advance. Edits stay in the user service until a departure,
 * updateCompany() followed by handleUserUpdateChanges(), or a sign-out writes them.
 */
#include "../cloud/held_host.h"
#include "../cloud/local_cloud_fixture.h"

#include "account_screens/account/account_cubit.h"
#include "cloud/firebase_helper.h"
#include "cloud/repositories/user_repository.h"
#include "cloud/services/user_service.h"
#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_async/virtual_scheduler.h"

#include <QTest>

#include <optional>

namespace quorvel::cloud::test {
namespace {

// Registers itself as the process-wide sink for as long as it lives, so two must not overlap: the
// first one destroyed would unregister the other.
struct Sink : NotificationSink {
  Sink() { NotificationController::setSink(this); }
  ~Sink() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel& r, const AppAlertModel&) override { alerts.push_back(r); }
  void snackBar(const ResponseStatusModel& r, const AppAlertModel&) override { snacks.push_back(r); }
  std::vector<ResponseStatusModel> alerts, snacks;
};

// Counts the writes that have ended, whatever their outcome.
QCoro::Task<ResponseStatusModel> countedWrite(QCoro::Task<ResponseStatusModel> write, int* ended) {
  const ResponseStatusModel result = co_await std::move(write);
  // Runs when the write resumes this coroutine, possibly long after the call, so the counter must
  // outlive the write.
  ++*ended;
  co_return result;
}

// The account holder over the user service of a signed-in program talking to the local back end.
class AccountCloudTest : public LocalCloudTest {
 protected:
  // The order matters: the repository is built on the cloud services, the user service on the
  // repository, and the user id exists only after the sign-up. The cubit comes last so that it
  // starts from the complete record.
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    cloud_ = std::make_unique<CloudServices>(
        settings_, *main_.store, [](const QUrl&) { return true; }, scheduler_, http_);
    // The sharing lists reach the cloud through the process-wide clients.
    CloudServices::setInstance(cloud_.get());
    repository_ = std::make_unique<UserRepository>(*cloud_);
    users_ = std::make_unique<UserService>(*repository_, UserService::ListSources{}, &virtual_);
    await(cloud_->identity().signUp(QStringLiteral("ana@example.com"), QStringLiteral("secret1")));
    uid_ = cloud_->identity().currentUser()->uid;
    UserModel ana;
    ana.id = uid_;
    ana.name = QStringLiteral("Ana Lima");
    ana.email = QStringLiteral("ana@example.com");
    ana.phone = QStringLiteral("5511999");
    ana.company.name = QStringLiteral("Acme");
    // The stored and the held record start out equal, so a later difference in the document comes
    // from the test's own edits.
    await(cloud_->documents().update(QStringLiteral("users"), uid_, ana.toJson()));
    users_->setUser(ana);
    AccountServices s = AccountServices::fromUserService([this] { return users_.get(); });
    s.scheduler = &virtual_;
    s.closeDialog = [] {};
    // Signing out is only counted here; the session itself stays open.
    s.logout = [this]() -> QCoro::Task<void> {
      ++logouts_;
      co_return;
    };
    s.replaceRoute = [this](const QString& path) { routes_ << path; };
    cubit_ = std::make_unique<AccountCubit>(std::move(s));
  }
  // Takes things down in the reverse order of their dependence. The process-wide pointer is
  // cleared before the services it points to are destroyed.
  void TearDown() override {
    cubit_.reset();
    users_.reset();
    repository_.reset();
    CloudServices::setInstance(nullptr);
    cloud_.reset();
    LocalCloudTest::TearDown();
  }
  // Reads the document back from the back end, so that the tests compare what was written and not
  // what the cubit holds.
  Json stored() { return await(cloud_->documents().get(QStringLiteral("users"), uid_)); }

  quorvel::VirtualScheduler virtual_;
  std::unique_ptr<CloudServices> cloud_;
  std::unique_ptr<UserRepository> repository_;
  std::unique_ptr<UserService> users_;
  std::unique_ptr<AccountCubit> cubit_;
  QString uid_;
  int logouts_ = 0;
  QStringList routes_;
  Sink sink_;
};

TEST_F(AccountCloudTest, SettingsEditsReachTheUsersDocumentOnlyWhenThePageIsLeft) {
  await(cubit_->updateUserName(QStringLiteral("Ana Souza")));
  // The identity account takes the new name at once, while the document still has the old one
  // until the departure below.
  EXPECT_EQ(await(cloud_->identity().reload()).displayName, QStringLiteral("Ana Souza"));
  EXPECT_EQ(stored().value("name", ""), "Ana Lima");
  cubit_->updateCompanyAddress(QStringLiteral("Rua A, 1"));
  EXPECT_EQ(stored()["company"].value("address", ""), "");

  await(cubit_->updateCompany());
  await(cubit_->handleUserUpdateChanges());
  EXPECT_EQ(stored().value("name", ""), "Ana Souza");
  EXPECT_EQ(stored()["company"].value("address", ""), "Rua A, 1");
}

// Signed out from the settings page: the sign-out writes the edits while its session stands, then empties
// the record; the page taken down afterwards sends nothing.
TEST_F(AccountCloudTest, ASignOutFromTheSettingsPageWritesItsEditsBeforeTheSessionEnds) {
  await(cubit_->updateUserName(QString::fromUtf8("Ana Souza")));
  cubit_->updateCompanyName(QString::fromUtf8("Acme Ltda"));
  cubit_->updateCompanyRegister(QString::fromUtf8("12.345.678/0001-90"));
  cubit_->updateCompanyAddress(QString::fromUtf8("Rua A, 1"));

  // An empty list means that no edit was left unsaved. The save has to precede clearUser() and
  // signOut(), which take away the record and the session it needs.
  EXPECT_TRUE(await(users_->saveBeforeSignOut(4000, virtual_)).isEmpty());
  users_->clearUser();
  cloud_->identity().signOut();
  // A departure after the sign-out finds an emptied record; writing it would overwrite the
  // document that was just saved.
  await(cubit_->updateCompany());
  await(cubit_->handleUserUpdateChanges());

  // The session has ended, so a new one is opened before the document is read back.
  await(cloud_->identity().signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1")));
  const Json record = stored();
  EXPECT_EQ(record.value("name", ""), "Ana Souza");
  EXPECT_EQ(record["company"].value("name", ""), "Acme Ltda");
  EXPECT_EQ(record["company"].value("register", ""), "12.345.678/0001-90");
  EXPECT_EQ(record["company"].value("address", ""), "Rua A, 1");
  EXPECT_EQ(record.value("email", ""), "ana@example.com") << "the late departure wrote the emptied record";
}

// The document host takes the writes and never answers: the sign-out from the settings page waits its limit
// on the scheduler's clock, not the transport's minutes, and names the edits that were not saved.
TEST_F(AccountCloudTest, ASignOutFromTheSettingsPageWithAStalledBackEndEndsWithinItsLimit) {
  HeldHost held;
  CloudSettings settings = settings_;
  // Just the document host is replaced; identity requests still go to the working back end, so the
  // name change below can succeed.
  settings.firestoreHost = held.url();
  CloudServices stalled(
      settings, *main_.store, [](const QUrl&) { return true; }, scheduler_, http_);
  // Shares the fixture's store, from which restore() brings back the signed-in account without a
  // new sign-in.
  stalled.identity().restore();
  ASSERT_TRUE(stalled.identity().currentUser().has_value());
  UserRepository repository(stalled);
  UserService users(repository, UserService::ListSources{}, &virtual_);
  users.setUser(users_->user());
  AccountServices s = AccountServices::fromUserService([&users] { return &users; });
  s.scheduler = &virtual_;
  s.closeDialog = [] {};
  int ended = 0;
  // The capture copies the original function before the assignment replaces it; calling
  // s.updateCompany from inside the lambda would make it call itself.
  s.updateCompany = [write = s.updateCompany, &ended] { return countedWrite(write(), &ended); };
  s.updateUser = [write = s.updateUser, &ended](UserModel u) {
    return countedWrite(write(std::move(u)), &ended);
  };
  AccountCubit cubit(std::move(s));
  await(cubit.updateUserName(QString::fromUtf8("Ana Souza")));  // the identity host answers
  cubit.updateCompanyAddress(QString::fromUtf8("Rua A, 1"));

  std::optional<QStringList> unsaved;
  // The captures live in the lambda object and not in the coroutine frame, so the lambda needs a
  // name and must outlive the task it starts.
  const auto signOut = [&users, &unsaved](quorvel::Scheduler& clock) -> QCoro::Task<void> {
    unsaved = co_await users.saveBeforeSignOut(4000, clock);
  };
  const std::int64_t before = virtual_.nowMs();
  auto signingOut = signOut(virtual_);
  // Waits in real time for both writes to reach the host while the virtual clock stands still, so
  // none of the 4000 ms limit is used up before the writes are under way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.requestLines().size() >= 2; }, 10000))
      << held.requestLines().join(" | ").toStdString();
  // Allows up to 100 steps of 50 ms, 5000 ms in all, which is past the limit of 4000 ms reached at
  // step 80. The loop therefore ends even if the sign-out hangs, and the assertion after it
  // reports that.
  for (int i = 0; i < 100 && !unsaved; ++i) {
    virtual_.advanceBy(50);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(unsaved.has_value());
  EXPECT_LE(virtual_.nowMs() - before, 4000);
  // The unsaved edits are named in a fixed order, the company before the user.
  EXPECT_EQ(*unsaved,
            (QStringList{t().views.accountSettings.unsavedCompany, t().views.accountSettings.unsavedUser}));
  // Whatever the stalled writes do later, the page taken down after the sign-out sends nothing more.
  await(cubit.updateCompany());
  await(cubit.handleUserUpdateChanges());
  // Still the two requests of the sign-out itself: the departure added none.
  EXPECT_EQ(held.requestLines().size(), 2u) << held.requestLines().join(" | ").toStdString();
  // The late answers (to whatever the writes send next, too) end them while everything they reach lives.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Repeated at every poll, because an answered write may send a further request that needs
        // its own answer.
        held.answerAll();
        return ended == 2;
      },
      10000))
      << ended << " " << held.requestLines().join(" | ").toStdString();
}

TEST_F(AccountCloudTest, WrongCurrentPasswordIsShownAndTheOldPasswordStillSignsIn) {
  await(cubit_->updateUserPassword(QStringLiteral("nope99"), QStringLiteral("better1")));
  ASSERT_FALSE(sink_.alerts.empty());
  EXPECT_TRUE(sink_.alerts.back().isFailed());
  // A refused password change still marks the user as edited.
  EXPECT_TRUE(cubit_->hasEditedUser());
  EXPECT_EQ(cubit_->state().status, AccountStatusEnum::initial);
  // Separate clients make the sign-in a real check of the password, independent of the session the
  // cubit already has.
  Clients other = makeClients();
  EXPECT_NO_THROW(await(
      other.identity->signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1"))));
}

TEST_F(AccountCloudTest, AuthorisationIsGrantedAndTakenBackAndRefusalsChangeNothing) {
  confirm(cloud_->identity());  // only a confirmed account grants
  Clients bob = makeClients();
  signUp(bob, QStringLiteral("bob@example.com"));
  confirm(*bob.identity);  // only a confirmed address has a look-up
  UserModel bobRecord;
  bobRecord.id = bob.identity->currentUser()->uid;
  bobRecord.email = QStringLiteral("bob@example.com");
  await(bob.documents->update(QStringLiteral("users"), *bobRecord.id, bobRecord.toJson()));
  // The look-up document Bob's program writes with his record.
  await(bob.documents->update(UserRepository::kLookUpCollection, UserRepository::lookUpKey(*bobRecord.email),
                              {{"id", bobRecord.id->toStdString()}, {"email", "bob@example.com"}}));

  // Two refusals come first, the user's own address and an address without an account, and neither
  // may leave an entry behind.
  const auto own = await(cubit_->addAuthorization({.email = QStringLiteral("ana@example.com"), .id = {}}));
  EXPECT_TRUE(own.isFailed());
  const auto nobody = await(cubit_->addAuthorization({.email = QStringLiteral("zed@example.com"), .id = {}}));
  EXPECT_TRUE(nobody.isFailed());
  EXPECT_TRUE(users_->user().subscription.authorizationsGiven.empty());

  const auto granted =
      await(cubit_->addAuthorization({.email = QStringLiteral("bob@example.com"), .id = {}}));
  ASSERT_TRUE(granted.isSuccess()) << granted.message.toStdString();
  ASSERT_EQ(cubit_->state().user->subscription.authorizationsGiven.size(), 1u);
  // The request carried an empty id; the one stored comes from the look-up by address.
  EXPECT_EQ(cubit_->state().user->subscription.authorizationsGiven[0].id, *bobRecord.id);
  const auto again = await(cubit_->addAuthorization({.email = QStringLiteral("bob@example.com"), .id = {}}));
  // A second grant to the same address is refused as a duplicate, with its own message.
  EXPECT_TRUE(again.isFailed());
  EXPECT_EQ(sink_.alerts.back().message, t().warnings.displayAlert.userService.userWithAccess);

  const auto removed =
      await(cubit_->removeAuthorization(cubit_->state().user->subscription.authorizationsGiven[0]));
  EXPECT_TRUE(removed.isSuccess());
  EXPECT_TRUE(cubit_->state().user->subscription.authorizationsGiven.empty());
}

TEST_F(AccountCloudTest, ConfirmedDeletionRemovesTheAccountThenSignsOut) {
  // Messages shown during the set-up may already be in the list, so the test counts from here.
  const std::size_t before = sink_.snacks.size();
  await(cubit_->confirmDeleteAccount(
      {ReasonsToDeleteAccountEnum(ReasonsToDeleteAccountEnum::dontNeed), QStringLiteral("bye")}));
  ASSERT_EQ(sink_.snacks.size(), before + 1) << "one message for the deletion";
  EXPECT_EQ(sink_.snacks.back().message, t().views.accountDelete.messageThanks);
  // The page stays in the loading state after a success, until the delayed sign-out leads away
  // from it.
  EXPECT_EQ(cubit_->state().status, AccountStatusEnum::loading);
  Clients other = makeClients();
  EXPECT_ANY_THROW(await(
      other.identity->signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("secret1"))));
  // The sign-out follows the thanks after three seconds of virtual time.
  virtual_.advanceBy(3000);
  EXPECT_EQ(logouts_, 1);
  EXPECT_EQ(routes_, QStringList{"/auth/login"});
}

TEST_F(AccountCloudTest, FailedDeletionReturnsTheFormAndKeepsTheAccount) {
  // The server function answers with status 500, so the failure comes through the real transport.
  injectFault(QStringLiteral("/deleteAccount"), 500);
  const std::size_t before = sink_.snacks.size();
  await(cubit_->confirmDeleteAccount(
      {ReasonsToDeleteAccountEnum(ReasonsToDeleteAccountEnum::other), QString()}));
  EXPECT_EQ(cubit_->state().status, AccountStatusEnum::initial);
  ASSERT_EQ(sink_.snacks.size(), before + 1) << "one message for the failure";
  EXPECT_TRUE(sink_.snacks.back().isFailed());
  // Goes well past the three seconds after which a successful deletion signs out, to show that no
  // sign-out was scheduled.
  virtual_.advanceBy(5000);
  EXPECT_EQ(logouts_, 0);
}

}  // namespace
}  // namespace quorvel::cloud::test
