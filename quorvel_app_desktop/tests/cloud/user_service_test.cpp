#include "held_host.h"
#include "local_cloud_fixture.h"

#include "cloud/firebase_helper.h"
#include "cloud/repositories/user_repository.h"
#include "cloud/services/user_service.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_async/virtual_scheduler.h"

#include <QTest>

#include <optional>

namespace quorvel::cloud::test {
namespace {

struct UserServiceSink : NotificationSink {
  void alert(const ResponseStatusModel& r, const AppAlertModel&) override { alerts.push_back(r); }
  void snackBar(const ResponseStatusModel& r, const AppAlertModel&) override { messages.push_back(r); }
  std::vector<ResponseStatusModel> alerts;
  std::vector<ResponseStatusModel> messages;
};

class UserServiceTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    if (HasFatalFailure()) return;  // the back end did not start
    cloud_ = std::make_unique<CloudServices>(
        settings_, *main_.store, [](const QUrl&) { return true; }, scheduler_, http_);
    repository_ = std::make_unique<UserRepository>(*cloud_);
    users_ = std::make_unique<UserService>(*repository_, UserService::ListSources{}, &virtual_);
    NotificationController::setSink(&sink_);
  }
  void TearDown() override {
    NotificationController::setSink(nullptr);
    users_.reset();
    repository_.reset();
    cloud_.reset();
    LocalCloudTest::TearDown();
  }
  // Signs up through the service's own identity client, the address confirmed unless told otherwise.
  QString signUpHere(const QString& email, bool confirmed = true) {
    await(cloud_->identity().signUp(email, QStringLiteral("secret1")));
    if (confirmed) confirm(cloud_->identity());
    return cloud_->identity().currentUser()->uid;
  }

  quorvel::VirtualScheduler virtual_;
  std::unique_ptr<CloudServices> cloud_;
  std::unique_ptr<UserRepository> repository_;
  std::unique_ptr<UserService> users_;
  UserServiceSink sink_;
};

TEST_F(UserServiceTest, UpdateUserStoresPhoneAndRegisterAsDigitsAndHoldsTheRecord) {
  const QString uid = signUpHere(QStringLiteral("ana@example.com"));
  UserModel user;
  user.id = uid;
  user.name = QStringLiteral("Ana");
  user.email = QStringLiteral("ana@example.com");
  user.phone = QStringLiteral("(11) 98765-4321");
  user.register_ = QStringLiteral("123.456.789-09");
  UserModel typed = user;
  EXPECT_TRUE(await(repository_->createOrUpdate(typed)).isSuccess());
  EXPECT_EQ(typed.phone, QStringLiteral("11987654321"));  // the caller's record shows the digits
  EXPECT_EQ(typed.register_, QStringLiteral("12345678909"));

  EXPECT_TRUE(await(users_->updateUser(user)).isSuccess());
  EXPECT_EQ(users_->user().phone, QStringLiteral("11987654321"));
  const auto [status, read] = await(users_->get());
  ASSERT_TRUE(status.isSuccess());
  EXPECT_EQ(read.phone, QStringLiteral("11987654321"));
  EXPECT_EQ(read.register_, QStringLiteral("12345678909"));
  EXPECT_EQ(read.name, QStringLiteral("Ana"));

  // The company alone replaces the company field; the rest stays.
  users_->user().company.name = QStringLiteral("Acme");
  EXPECT_TRUE(await(users_->updateCompany()).isSuccess());
  const Json stored = await(cloud_->documents().get(QStringLiteral("users"), uid));
  EXPECT_EQ(stored["company"].value("name", ""), "Acme");
  EXPECT_EQ(stored.value("phone", ""), "11987654321");
}

// A missing record is the database's NOT_FOUND. A stored one is read field by field: one of another type,
// or naming no value, is left at its default (the sign-in goes on), and a write of the held record keeps
// what is stored under it unless the user has given it a value.
TEST_F(UserServiceTest, ARecordIsReadFieldByFieldAndItsWritesKeepWhatCouldNotBeRead) {
  const QString uid = signUpHere(QStringLiteral("bia@example.com"));
  const auto [missing, empty] = await(users_->get());
  EXPECT_TRUE(missing.hasCode(ZorpExceptionCodesEnum::grpcNotFound));
  EXPECT_FALSE(empty.id.has_value());

  const Json stored{{"id", uid.toStdString()},
                    {"name", "Bia Reis"},
                    {"email", "bia@example.com"},
                    {"phone", 11987654321},
                    {"register", "12345678909"},
                    {"company", "Acme"},
                    {"permissions", Json::array({"admin", "superuser"})},
                    {"status", "banned"}};
  seed(QStringLiteral("users"), uid, stored);
  auto [status, read] = await(users_->get());
  ASSERT_TRUE(status.isSuccess()) << status.codeText().toStdString();
  EXPECT_EQ(read.id, uid);
  EXPECT_EQ(read.name, QStringLiteral("Bia Reis"));
  EXPECT_EQ(read.register_, QStringLiteral("12345678909"));
  EXPECT_TRUE(read.phone.isEmpty());
  EXPECT_EQ(read.company, CompanyModel{});
  EXPECT_EQ(read.permissions, std::vector<AppPermissionsEnum>{AppPermissionsEnum::normal});
  EXPECT_EQ(read.status, UserStatusEnum::valid);
  EXPECT_EQ(read.unreadFields, (QStringList{"phone", "company", "permissions", "status"}));

  // The account page's save: the phone the user typed is written, the rest that could not be read stays.
  read.name = QStringLiteral("Bia Lima");
  read.phone = QStringLiteral("(11) 98765-4321");
  ASSERT_TRUE(await(users_->updateUser(read)).isSuccess());
  Json expected = stored;
  expected["name"] = "Bia Lima";
  expected["phone"] = "11987654321";
  EXPECT_EQ(unordered(await(cloud_->documents().get(QStringLiteral("users"), uid))), unordered(expected));
}

// A write of the record that cannot be sent, since nobody is signed in, is a failure: its caller must
// not take the record for written.
TEST_F(UserServiceTest, WritesWithNobodySignedInFailAndSendNothing) {
  const QString email = QStringLiteral("caio@example.com");
  const QString uid = signUpHere(email);
  seed(QStringLiteral("users"), uid, Json{{"id", uid.toStdString()}, {"name", "Caio"}});
  UserModel held;
  held.id = uid;
  held.name = QStringLiteral("Caio");
  users_->setUser(held);
  cloud_->identity().signOut();

  UserModel edited = held;
  edited.name = QString::fromUtf8("Caio Prado");
  edited.phone = QString::fromUtf8("(11) 1");
  users_->user().company.name = QString::fromUtf8("Acme");
  const std::pair<const char*, std::function<QCoro::Task<ResponseStatusModel>()>> writes[] = {
      {"createOrUpdate", [&] { return repository_->createOrUpdate(edited); }},
      {"updateUser", [&] { return users_->updateUser(edited); }},
      {"updateCompany", [&] { return users_->updateCompany(); }},
      {"repository updateCompany", [&] { return repository_->updateCompany(edited.company); }},
  };
  for (const auto& [name, write] : writes) {
    const ResponseStatusModel result = await(write());
    EXPECT_TRUE(result.isFailed()) << name;
  }
  EXPECT_EQ(edited.phone, QStringLiteral("111")) << "the digits are kept before anything else";
  EXPECT_EQ(users_->user().name, QStringLiteral("Caio"))
      << "a record that was not written became the held one";

  await(cloud_->identity().signInWithPassword(email, QStringLiteral("secret1")));
  const Json stored = await(cloud_->documents().get(QStringLiteral("users"), uid));
  EXPECT_EQ(stored.value("name", ""), "Caio");
  EXPECT_FALSE(stored.contains("company")) << stored.dump();
}

// An address is found in every spelling that signs in to its account (capitals too), and no other.
TEST_F(UserServiceTest, GetIdByEmailFindsTheAccountInTheSpellingsThatSignInToIt) {
  const QString uid = signUpHere(QStringLiteral("caio@example.com"));
  UserModel user;
  user.id = uid;
  user.email = QStringLiteral("caio@example.com");
  ASSERT_TRUE(await(users_->updateUser(user)).isSuccess());

  const auto [found, id] = await(users_->getIdByEmail(QStringLiteral("caio@example.com")));
  EXPECT_TRUE(found.isSuccess());
  EXPECT_EQ(id, uid);
  EXPECT_TRUE(sink_.alerts.empty());

  const auto [capitals, same] = await(users_->getIdByEmail(QStringLiteral("Caio@Example.com")));
  EXPECT_TRUE(capitals.isSuccess());
  EXPECT_EQ(same, uid);
  EXPECT_TRUE(sink_.alerts.empty());

  const auto [other, none] = await(users_->getIdByEmail(QStringLiteral("caio2@example.com")));
  EXPECT_TRUE(other.isFailed());
  EXPECT_TRUE(none.isEmpty());
  ASSERT_EQ(sink_.alerts.size(), 1u);
  EXPECT_EQ(sink_.alerts[0].message,
            QStringLiteral("Não foi possível encontrar usuário com email fornecido."));
}

// Whoever signs up first with an address nobody has proven is not found under it: the record is written,
// the look-up only from the first sign-in after the confirmation on.
TEST_F(UserServiceTest, TheLookUpIsWrittenOnlyOnceTheAddressIsConfirmed) {
  const QString email = QStringLiteral("gabi@example.com");
  const QString uid = signUpHere(email, false);
  UserModel user;
  user.id = uid;
  user.email = email;
  ASSERT_TRUE(await(users_->updateUser(user)).isSuccess());
  const QString lookUp = QStringLiteral("/local/documents/user_emails/") + UserRepository::lookUpKey(email);
  EXPECT_EQ(await(http_.send("GET", QUrl(baseUrl() + lookUp), {}, {})).status, 404);
  EXPECT_TRUE(sink_.alerts.empty());  // nothing refused: nothing was sent

  confirm(cloud_->identity());
  ASSERT_TRUE(await(repository_->publishLookUp()).isSuccess());  // as each sign-in does
  EXPECT_EQ(testCall("GET", lookUp)["fields"]["id"]["stringValue"], uid.toStdString());
}

// The record read at sign-in follows the address the sign-in proves, so the window shows the new address
// and the account is found under it alone.
TEST_F(UserServiceTest, TheRecordReadAtSignInTakesTheSignInsConfirmedAddress) {
  const QString oldAddress = QStringLiteral("gil@example.com");
  const QString newAddress = QStringLiteral("gil.new@example.com");
  const QString uid = signUpHere(oldAddress);
  UserModel user;
  user.id = uid;
  user.email = oldAddress;
  ASSERT_TRUE(await(users_->updateUser(user)).isSuccess());
  const auto lookUpStatus = [&](const QString& address) {
    return await(http_.send("GET",
                            QUrl(baseUrl() + QStringLiteral("/local/documents/user_emails/") +
                                 UserRepository::lookUpKey(address)),
                            {}, {}))
        .status;
  };
  ASSERT_EQ(lookUpStatus(oldAddress), 200);

  // Changed elsewhere (the identity service's own page, say); the next sign-in is with the new address.
  const HttpResult changed = await(http_.send(
      "POST", QUrl(settings_.identityHost + QStringLiteral("/v1/accounts:update?key=") + settings_.apiKey),
      QByteArray::fromStdString(Json({{"idToken", cloud_->identity().tokens()->idToken.toStdString()},
                                      {"email", newAddress.toStdString()}})
                                    .dump()),
      {{"Content-Type", "application/json"}}));
  ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
  await(cloud_->identity().signInWithPassword(newAddress, QStringLiteral("secret1")));
  confirm(cloud_->identity());
  const auto [status, record] = await(users_->get());
  ASSERT_TRUE(status.isSuccess());
  EXPECT_EQ(record.email, newAddress);
  ASSERT_TRUE(await(repository_->publishLookUp()).isSuccess());  // as each sign-in does
  EXPECT_EQ(lookUpStatus(oldAddress), 404);
  EXPECT_EQ(lookUpStatus(newAddress), 200);
  EXPECT_EQ(await(users_->getIdByEmail(newAddress)).second, uid);
  EXPECT_TRUE(await(users_->getIdByEmail(oldAddress)).second.isEmpty());
}

TEST_F(UserServiceTest, PasswordAndNameChanges) {
  const QString uid = signUpHere(QStringLiteral("dani@example.com"));
  UserModel user;
  user.id = uid;
  user.name = QStringLiteral("Dani");
  user.email = QStringLiteral("dani@example.com");
  ASSERT_TRUE(await(users_->updateUser(user)).isSuccess());

  // Texts on the heap, as a text field gives them: a literal has no shared data to lose a reference of.
  const auto typed = [](const char* text) { return QString::fromUtf8(text); };
  const ResponseStatusModel wrong = await(users_->updatePassword(typed("nope99"), typed("better1")));
  EXPECT_TRUE(wrong.hasCode(ZorpExceptionCodesEnum::firebaseAuthWrongPassword));
  const ResponseStatusModel weak = await(users_->updatePassword(typed("secret1"), typed("x")));
  EXPECT_TRUE(weak.isFailed());
  EXPECT_NE(weak.message, QStringLiteral("Successfully changed password"));
  // Three changes in a row: the program's heap broke by the third.
  const std::vector<std::pair<const char*, const char*>> changes = {
      {"secret1", "better1"}, {"better1", "better2"}, {"better2", "better3"}};
  for (const auto& [from, to] : changes) {
    const ResponseStatusModel changed = await(users_->updatePassword(typed(from), typed(to)));
    EXPECT_TRUE(changed.isSuccess()) << to;
    EXPECT_EQ(changed.message, QStringLiteral("Successfully changed password"));
  }
  Clients other = makeClients();
  EXPECT_NO_THROW(await(
      other.identity->signInWithPassword(QStringLiteral("dani@example.com"), QStringLiteral("better3"))));

  const ResponseStatusModel named = await(users_->updateName(typed("Daniela")));
  EXPECT_EQ(named.message, QStringLiteral("Successfully changed name"));
  EXPECT_EQ(await(cloud_->identity().reload()).displayName, QStringLiteral("Daniela"));
  const Json stored = await(cloud_->documents().get(QStringLiteral("users"), uid));
  EXPECT_EQ(stored.value("name", ""), "Dani");
}

// The check of the current password is answered only after the user has signed out (the answer is the
// account's own tokens): the sign-out holds, nobody is signed in again and the password is not changed.
TEST_F(UserServiceTest, APasswordChangeAnsweredAfterASignOutSignsNobodyInAgain) {
  const QString uid = signUpHere(QString::fromUtf8("cora@example.com"));
  const std::optional<SessionTokens> tokens = main_.store->load();
  ASSERT_TRUE(tokens.has_value());

  HeldHost held;
  CloudSettings settings = settings_;
  settings.identityHost = held.url();
  MemorySessionStore sessions;
  sessions.save(*tokens);
  CloudServices cloud(
      settings, sessions, [](const QUrl&) { return true; }, scheduler_, http_);
  cloud.identity().restore();
  ASSERT_TRUE(cloud.identity().currentUser().has_value());
  UserRepository repository(cloud);

  std::optional<ResponseStatusModel> outcome;
  const auto change = [](UserRepository& r, std::optional<ResponseStatusModel>& out) -> QCoro::Task<void> {
    out = co_await r.updatePassword(QString::fromUtf8("secret1"), QString::fromUtf8("better1"));
  };
  auto call = change(repository, outcome);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held.requestLines().empty(); }, 10000));

  cloud.identity().signOut();
  const Json reply = {{"localId", uid.toStdString()},
                      {"email", "cora@example.com"},
                      {"idToken", tokens->idToken.toStdString()},
                      {"refreshToken", tokens->refreshToken.toStdString()},
                      {"expiresIn", "3600"}};
  held.answerAll(QByteArray::fromStdString(reply.dump()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));

  EXPECT_TRUE(outcome->isFailed()) << outcome->message.toStdString();
  EXPECT_FALSE(cloud.identity().currentUser().has_value());
  EXPECT_FALSE(sessions.load().has_value());
  EXPECT_EQ(held.requestLines().size(), 1u) << held.requestLines().join(" | ").toStdString();
  // The old password still opens the account.
  Clients other = makeClients();
  EXPECT_NO_THROW(await(other.identity->signInWithPassword(QString::fromUtf8("cora@example.com"),
                                                           QString::fromUtf8("secret1"))));
}

TEST_F(UserServiceTest, DeleteAccountShowsItsResultAndRemovesTheAccount) {
  signUpHere(QStringLiteral("eva@example.com"));
  const ResponseStatusModel deleted =
      await(users_->deleteAccount(DeleteAccountModel{ReasonsToDeleteAccountEnum::other, QString()}));
  EXPECT_TRUE(deleted.isSuccess());
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0], deleted);
  Clients other = makeClients();
  EXPECT_ANY_THROW(await(
      other.identity->signInWithPassword(QStringLiteral("eva@example.com"), QStringLiteral("secret1"))));
}

TEST_F(UserServiceTest, ListServicesStartOncePerSignInAndStopAtSignOut) {
  quorvel::Broadcast<std::vector<NotificationModel>> notifications;
  int starts = 0;
  int publications = 0;
  UserService::ListSources sources;
  sources.subscribeNotifications = [&](auto listener) { return notifications.listen(std::move(listener)); };
  sources.initNotifications = [&] { ++starts; };
  sources.loadActivities = [&] { ++starts; };
  sources.loadReports = [&] { ++starts; };
  sources.loadSubscriptions = [&] { ++starts; };
  users_->setListSources(sources);
  const Subscription published = users_->userStream().listen([&](const UserModel&) { ++publications; });

  users_->initOnce();
  users_->initOnce();
  EXPECT_EQ(starts, 4);
  NotificationModel n;
  n.title = QStringLiteral("Hello");
  notifications.add({n});
  ASSERT_EQ(users_->user().notifications.size(), 1u);
  virtual_.runPending();
  EXPECT_EQ(publications, 1);

  users_->clearUser();
  EXPECT_TRUE(users_->user().notifications.empty());
  notifications.add({n, n});
  virtual_.runPending();
  EXPECT_TRUE(users_->user().notifications.empty());
  EXPECT_EQ(publications, 1);
  users_->initOnce();
  EXPECT_EQ(starts, 8);
}

}  // namespace
}  // namespace quorvel::cloud::test
