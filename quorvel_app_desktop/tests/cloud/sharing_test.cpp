/*
 * Checks how one account lets another see its instruments, against the local back end that the
 * base fixture provides. Ana, Bob and Eve each get clients, a user record, a look-up document and
 * a sharing service of their own. A grant starts in the giver's service, which resolves the typed
 * address to an account id through the look-up collection; the receiver sees the result only on
 * the next getSubscriptions(). Tests compare the held records, the alert texts and the number of
 * look-ups, and some call the repository directly to see what the back end itself refuses.
 */
#include "local_cloud_fixture.h"

#include "cloud/repositories/user_repository.h"
#include "cloud/repositories/user_subscriptions_repository.h"
#include "cloud/services/user_subscriptions_service.h"
#include "domain/models/device_model.h"
#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quorvel::cloud::test {
namespace {

// Becomes the global notification sink on construction and clears it on destruction. Alerts and
// snack bars are kept apart, so a message sent by the wrong route does not pass for the expected
// one.
class SharingAlerts : public NotificationSink {
 public:
  SharingAlerts() { NotificationController::setSink(this); }
  ~SharingAlerts() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel& response, const AppAlertModel&) override {
    alerts.push_back(response);
  }
  void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override {
    snackBars.push_back(response);
  }
  // Keeps the order in which the alerts came, so whole sequences can be compared. Callers that
  // take last() need at least one alert.
  QStringList texts() const {
    QStringList out;
    for (const auto& a : alerts) out << a.message;
    return out;
  }
  std::vector<ResponseStatusModel> alerts;
  std::vector<ResponseStatusModel> snackBars;
};

// The user service's look-up, reduced to what the sharing needs: the uid of the account whose look-up
// document names an address of the same fold as the one typed.
QCoro::Task<ResponseWith<QString>> lookUp(DocumentClient& documents, QString email, int* calls) {
  // Counted before anything can fail, so an unchanged count proves that the service refused the
  // address without a look-up. The address is held by value because the coroutine outlives the
  // call that starts it; the client and the counter are borrowed and must live until it ends.
  ++*calls;
  Json entry;
  // A failed read, such as that of a document that does not exist, leaves the entry null, and the
  // check below turns it into a failed status instead of an exception.
  try {
    entry = co_await documents.get(UserRepository::kLookUpCollection, UserRepository::lookUpKey(email));
  } catch (const zorp::GrpcError&) {
  }
  // The type test must come first, because value() throws on JSON that is not an object. The
  // stored address is compared too, so finding a document under the key is not enough.
  if (!entry.is_object() ||
      !UserRepository::sameAddress(QString::fromStdString(entry.value("email", "")), email)) {
    co_return ResponseWith<QString>{ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault),
                                    {}};
  }
  co_return ResponseWith<QString>{ResponseStatusModel{}, QString::fromStdString(entry.value("id", ""))};
}

Json deviceJson(const char* serial) {
  // The serial number doubles as the id, so devices with different serials are also different
  // records.
  return DeviceModel(DeviceModelArgs{.id = QString::fromLatin1(serial),
                                     .name = QStringLiteral("Kavel"),
                                     .serialNumber = QString::fromLatin1(serial),
                                     .type = DeviceTypeEnum::kavel})
      .toJson();
}

// Keeps the order of the devices, which the tests rely on: the account's own instruments come
// before those shared with it.
std::vector<QString> serials(const UserSubscriptionModel& record) {
  std::vector<QString> out;
  for (const auto& d : record.devices) out.push_back(d->serialNumber);
  return out;
}

// One signed-in program: its clients, its held user record and its sharing service.
struct Account {
  IdentityClient* identity = nullptr;
  DocumentClient* documents = nullptr;
  QString uid;
  UserModel user;
  int publications = 0;
  int lookups = 0;
  std::unique_ptr<UserSubscriptionsService> service;

  // The lambdas copy the two pointers and ask for the user on each call, so a later sign-out
  // yields an empty id. The pointers must be set before this is used, as join() does.
  DocumentAccessPtr access() {
    return documentAccessOf([d = documents]() -> DocumentClient& { return *d; },
                            [i = identity] { return i->currentUser() ? i->currentUser()->uid : QString(); });
  }
};

// Ana uses the base fixture's clients, while Bob and Eve get separate ones, so three accounts are
// signed in at the same time. Ana and Bob start with one instrument each and Eve with none.
class SharingTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    bobClients_ = makeClients();
    eveClients_ = makeClients();
    join(ana_, main_, "ana@example.com", "K-ANA");
    join(bob_, bobClients_, "bob@example.com", "K-BOB");
    join(eve_, eveClients_, "eve@example.com", nullptr);
  }

  // Signs up first, because the uid of the signed-in user names the documents written afterwards.
  // The service comes last, as its access needs the client pointers. Its hooks refer to the
  // account object, so that object must stay where it is while the service lives.
  void join(Account& a, Clients& clients, const char* email, const char* serial) {
    signUp(clients, QString::fromLatin1(email));
    confirm(*clients.identity);
    a.identity = clients.identity.get();
    a.documents = clients.documents.get();
    a.uid = clients.identity->currentUser()->uid;
    a.user.id = a.uid;
    a.user.email = QString::fromLatin1(email);
    a.user.phone = QStringLiteral("5511999");
    await(clients.documents->update(QStringLiteral("users"), a.uid, a.user.toJson()));
    // The look-up document the program writes with the record.
    await(clients.documents->update(UserRepository::kLookUpCollection,
                                    UserRepository::lookUpKey(a.user.email.value()),
                                    {{"id", a.uid.toStdString()}, {"email", email}}));
    // A null serial writes an empty list, which is not the same as a record without the "devices"
    // key; a later test covers that one.
    await(clients.documents->update(
        QStringLiteral("user_subscriptions"), a.uid,
        Json{{"devices", serial ? Json::array({deviceJson(serial)}) : Json::array()}}));
    // The user hook returns a reference, so the service changes the very record the tests look at.
    a.service = std::make_unique<UserSubscriptionsService>(
        UserSubscriptionsService::Hooks{
            .user = [&a]() -> UserModel& { return a.user; },
            .publish = [&a] { ++a.publications; },
            .getIdByEmail = [&a](QString e) { return lookUp(*a.documents, std::move(e), &a.lookups); },
            .devicesLoaded = {}},
        std::make_unique<UserSubscriptionsRepository>(a.access()));
  }

  SharingAlerts alerts_;
  Clients bobClients_;
  Clients eveClients_;
  // Declared after the clients and so destroyed before them: the services go first, then the
  // clients they point to.
  Account ana_, bob_, eve_;
};

TEST_F(SharingTest, AnaGrantsBobWhoSeesHerInstrumentsUntilSheRevokes) {
  ASSERT_TRUE(await(ana_.service->getSubscriptions()).isSuccess());
  EXPECT_EQ(serials(ana_.user.subscription), std::vector<QString>{"K-ANA"});

  // The id is left empty on purpose: the service fills it from the look-up, as the comparison with
  // Bob's uid shows.
  const auto granted =
      await(ana_.service->addAuthorization({.email = QStringLiteral("bob@example.com"), .id = {}}));
  ASSERT_TRUE(granted.isSuccess()) << granted.codeText().toStdString();
  ASSERT_EQ(ana_.user.subscription.authorizationsGiven.size(), 1u);
  EXPECT_EQ(ana_.user.subscription.authorizationsGiven[0].id, bob_.uid);
  // One publication in all for the load and the grant.
  EXPECT_EQ(ana_.publications, 1);
  EXPECT_EQ(alerts_.texts().last(), t().warnings.displayAlert.userService.authorizationGranted);

  // Bob's next load: his own instruments first, then Ana's.
  ASSERT_TRUE(await(bob_.service->getSubscriptions()).isSuccess());
  EXPECT_EQ(serials(bob_.user.subscription), (std::vector<QString>{"K-BOB", "K-ANA"}));
  ASSERT_EQ(bob_.user.subscription.authorizations.size(), 1u);
  EXPECT_EQ(bob_.user.subscription.authorizations[0],
            (AuthorizationModel{.email = "ana@example.com", .id = ana_.uid}));
  // Ana's cloud list holds the grant too, so a restart shows it.
  ASSERT_TRUE(await(ana_.service->getSubscriptions()).isSuccess());
  EXPECT_EQ(ana_.user.subscription.authorizationsGiven,
            (std::vector<AuthorizationModel>{{.email = "bob@example.com", .id = bob_.uid}}));

  const auto revoked =
      await(ana_.service->removeAuthorization(ana_.user.subscription.authorizationsGiven[0]));
  ASSERT_TRUE(revoked.isSuccess());
  EXPECT_TRUE(ana_.user.subscription.authorizationsGiven.empty());
  EXPECT_EQ(alerts_.texts().last(), t().warnings.displayAlert.userService.authorizationRemoved);
  ASSERT_TRUE(await(bob_.service->getSubscriptions()).isSuccess());
  EXPECT_EQ(serials(bob_.user.subscription), std::vector<QString>{"K-BOB"});
  EXPECT_TRUE(bob_.user.subscription.authorizations.empty());
  // Asks for Ana's devices past the service's load. Bob's shorter lists alone would not show that
  // the back end now refuses him; the status code does.
  const auto [status, devices] = await(bob_.service->repository().getDevicesAuthorizations(ana_.uid));
  EXPECT_TRUE(status.hasCode(ZorpExceptionCodesEnum::grpcPermissionDenied))
      << status.codeText().toStdString();
  ASSERT_TRUE(await(ana_.service->getSubscriptions()).isSuccess());
  EXPECT_TRUE(ana_.user.subscription.authorizationsGiven.empty());
}

TEST_F(SharingTest, OwnEmailAndEmailsAlreadyGivenAreRefusedWithoutASend) {
  ASSERT_TRUE(await(ana_.service->addAuthorization({.email = QStringLiteral("bob@example.com"), .id = {}}))
                  .isSuccess());
  // The baseline for the refusals below: the one look-up belongs to the grant to Bob.
  ASSERT_EQ(ana_.lookups, 1);
  alerts_.alerts.clear();
  const QString given = t().warnings.displayAlert.userService.userWithAccess;
  const QString invalid = t().validator.validatorHelper.email;
  const std::vector<std::pair<QString, QString>> refused = {
      {QString::fromUtf8("ana@example.com"), given},
      {QString::fromUtf8("bob@example.com"), given},
      // What sign-up refuses: a character that shows as nothing makes a look-alike of another address.
      {QString::fromUtf8("evelyn​@example.com"), invalid},
      {QString::fromUtf8("e­velyn@example.com"), invalid},
      {QString::fromUtf8("evelyn@example.com⁠"), invalid},
      {QString::fromUtf8("evelyn@exㅤample.com"), invalid},
  };
  QStringList expected;
  for (const auto& [email, alert] : refused) {
    const auto r = await(ana_.service->addAuthorization({.email = email, .id = {}}));
    EXPECT_TRUE(r.isFailed()) << email.toStdString();
    EXPECT_TRUE(r.hasCode(ZorpExceptionCodesEnum::exceptionDefault)) << email.toStdString();
    expected << alert;
  }
  EXPECT_EQ(ana_.lookups, 1) << "nothing looked up or sent";
  // Compares the entire list, so each refusal must show exactly one alert, in the order of the
  // cases.
  EXPECT_EQ(alerts_.texts(), expected);
  EXPECT_EQ(ana_.user.subscription.authorizationsGiven.size(), 1u);

  // An address of no account: the look-up fails and nothing is granted.
  const auto other =
      await(ana_.service->addAuthorization({.email = QStringLiteral("evelyn@example.com"), .id = {}}));
  // This address is well formed and not yet given, so unlike the six above it gets as far as the
  // look-up.
  EXPECT_TRUE(other.isFailed());
  ASSERT_TRUE(await(eve_.service->getSubscriptions()).isSuccess());
  EXPECT_TRUE(eve_.user.subscription.authorizations.empty());
}

TEST_F(SharingTest, LookingBobUpShowsAnaOnlyHisIdAndTheEmailSheTyped) {
  // Typed in capitals but stored in lower case: the key is built from the folded address, so both
  // spellings lead to one document.
  const Json entry = await(main_.documents->get(
      UserRepository::kLookUpCollection, UserRepository::lookUpKey(QStringLiteral("BOB@example.com"))));
  // Compares the whole document, so any further field that became readable here would fail the
  // test.
  EXPECT_EQ(unordered(entry), unordered(Json{{"id", bob_.uid.toStdString()}, {"email", "bob@example.com"}}));
  // His record itself stays his own.
  const auto status = [&]() -> ResponseStatusModel {
    try {
      await(main_.documents->get(QStringLiteral("users"), bob_.uid));
    } catch (...) {
      return ZorpException::handle(std::current_exception());
    }
    return {};
  }();
  EXPECT_TRUE(status.hasCode(ZorpExceptionCodesEnum::grpcPermissionDenied));
}

TEST_F(SharingTest, AThirdAccountCannotAddOrRemoveAnotherAccountsGrant) {
  ASSERT_TRUE(await(ana_.service->addAuthorization({.email = QStringLiteral("bob@example.com"), .id = {}}))
                  .isSuccess());
  const AuthorizationModel byAna{.email = QStringLiteral("ana@example.com"), .id = ana_.uid};
  const AuthorizationModel toBob{.email = QStringLiteral("bob@example.com"), .id = bob_.uid};
  // The repository is called directly, past the checks of Eve's service, so that the refusals come
  // from the back end.
  auto& eves = eve_.service->repository();
  struct Case {
    bool add;
    AuthorizationModel entry;
    QString uid;
    QString field;
  };
  // The cases cover adding and removing on both list fields. The third targets Eve's own record:
  // owning it does not let her enter a grant that Ana never gave. The fourth would put Bob on
  // Ana's list of given grants.
  const std::vector<Case> cases = {
      {false, byAna, bob_.uid, UserSubscriptionsRepository::kAuthorizations},       // end Ana's grant for her
      {false, toBob, ana_.uid, UserSubscriptionsRepository::kAuthorizationsGiven},  // rewrite Ana's own list
      {true, byAna, eve_.uid, UserSubscriptionsRepository::kAuthorizations},  // take Ana's grant herself
      {true, toBob, ana_.uid, UserSubscriptionsRepository::kAuthorizationsGiven},
  };
  for (const Case& c : cases) {
    const auto r = c.add ? await(eves.addAuthorization(c.entry, c.uid, c.field))
                         : await(eves.removeAuthorization(c.entry, c.uid, c.field));
    EXPECT_TRUE(r.hasCode(ZorpExceptionCodesEnum::grpcPermissionDenied))
        << c.field.toStdString() << " " << c.add;
  }
  // The codes alone do not show that nothing was written, so the records are loaded again: Bob
  // still has Ana's instrument, and Eve has gained none.
  ASSERT_TRUE(await(bob_.service->getSubscriptions()).isSuccess());
  EXPECT_EQ(serials(bob_.user.subscription), (std::vector<QString>{"K-BOB", "K-ANA"}));
  ASSERT_TRUE(await(eve_.service->getSubscriptions()).isSuccess());
  EXPECT_TRUE(eve_.user.subscription.devices.empty());
}

TEST_F(SharingTest, BadItemsAreSkippedAndAGiverWithoutInstrumentsLeavesOnlyHisOut) {
  // The grants are seeded on both sides by hand, so the service has to cope with contents that its
  // own calls would not write.
  const Json bobGrant = AuthorizationModel{.email = "bob@example.com", .id = bob_.uid}.toJson();
  // Eve has no "devices" list at all; Ana's list holds one unreadable instrument.
  seed(QStringLiteral("user_subscriptions"), ana_.uid,
       {{"devices", Json::array({deviceJson("K-ANA"), Json{{"name", 5}}, deviceJson("K-ANA2")})}});
  seed(QStringLiteral("user_subscriptions"), eve_.uid, {{"authorizationsGiven", Json::array({bobGrant})}});
  seed(QStringLiteral("user_subscriptions"), bob_.uid,
       {{"devices", Json::array({deviceJson("K-BOB")})},
        {"authorizations",
         Json::array({AuthorizationModel{.email = "eve@example.com", .id = eve_.uid}.toJson(), "not a grant",
                      AuthorizationModel{.email = "ana@example.com", .id = ana_.uid}.toJson()})}});
  const auto status = await(bob_.service->getSubscriptions());
  ASSERT_TRUE(status.isSuccess()) << status.codeText().toStdString();
  // Bob's own device comes first, Eve adds nothing, and Ana's two readable devices follow without
  // the one whose name is a number.
  EXPECT_EQ(serials(bob_.user.subscription), (std::vector<QString>{"K-BOB", "K-ANA", "K-ANA2"}));
  // Of the three stored items only the bare text is dropped. Eve's grant stays listed although she
  // has no instruments to share.
  EXPECT_EQ(bob_.user.subscription.authorizations.size(), 2u);

  // A record with only the given list: no instruments, no received grants.
  ASSERT_TRUE(await(eve_.service->getSubscriptions()).isSuccess());
  EXPECT_TRUE(eve_.user.subscription.devices.empty());
  EXPECT_TRUE(eve_.user.subscription.authorizations.empty());
  EXPECT_EQ(eve_.user.subscription.authorizationsGiven.size(), 1u);

  // A list key that is not a list fails the read; the held record keeps what it had.
  seed(QStringLiteral("user_subscriptions"), eve_.uid, {{"authorizationsGiven", "nobody"}});
  EXPECT_TRUE(await(eve_.service->getSubscriptions()).isFailed());
  // The one grant is left from the load before, so a failed read does not clear the held list.
  EXPECT_EQ(eve_.user.subscription.authorizationsGiven.size(), 1u);
}

TEST(UserSubscriptionsAdapterTest, GrantBodyNamesTheAccountsRecordAndOneElement) {
  const AuthorizationModel entry{.email = QStringLiteral("a@b.co"), .id = QStringLiteral("A1")};
  // The two ids have different places: U9 names the record to change and goes into the document
  // path, while A1 belongs to the grant and goes into the array element.
  const Json body = UserSubscriptionsAdapter::addAuthorizationToMap(
      entry, QStringLiteral("U9"), QStringLiteral("authorizations"), QStringLiteral("p1"));
  const Json expected = Json::parse(R"({"writes":[{"transform":{
      "document":"projects/p1/databases/(default)/documents/user_subscriptions/U9",
      "fieldTransforms":[{"fieldPath":"authorizations","appendMissingElements":{"values":[
        {"mapValue":{"fields":{"id":{"stringValue":"A1"},"email":{"stringValue":"a@b.co"}}}}]}}]}}]})");
  EXPECT_EQ(body, expected);
  const Json removal = UserSubscriptionsAdapter::removeAuthorizationToMap(
      entry, QStringLiteral("U9"), QStringLiteral("authorizations"), QStringLiteral("p1"));
  // Removal carries the same element under another key. The database removes array elements by
  // equal value, so both bodies must encode the grant identically.
  EXPECT_EQ(removal["writes"][0]["transform"]["fieldTransforms"][0]["removeAllFromArray"],
            expected["writes"][0]["transform"]["fieldTransforms"][0]["appendMissingElements"]);
}

}  // namespace
}  // namespace quorvel::cloud::test
