#include "local_cloud_fixture.h"

#include "core/services/cloud/firebase_helper.h"

#include <QTest>

namespace quorvel::cloud::test {
namespace {

class FirebaseHelperTest : public LocalCloudTest {
 protected:
  void SetUp() override {
    LocalCloudTest::SetUp();
    services_ = std::make_unique<CloudServices>(settings_, *main_.store, [](const QUrl&) {}, scheduler_, http_);
    CloudServices::setInstance(services_.get());
    FirebaseHelper::setAuthHooks({[this](const QString& token) { handedOver_ = token; },
                                  [this]() -> QCoro::Task<void> {
                                    ++logouts_;
                                    services_->identity().signOut();
                                    co_return;
                                  }});
    FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;
  }
  void TearDown() override {
    FirebaseHelper::setAuthHooks({});
    services_.reset();
    LocalCloudTest::TearDown();
  }

  std::unique_ptr<CloudServices> services_;
  QString handedOver_;
  int logouts_ = 0;
};

TEST_F(FirebaseHelperTest, WithoutStoredSignInTheStatusIsInvalid) {
  await(FirebaseHelper::initializeFirebase());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::invalid);
  EXPECT_TRUE(handedOver_.isEmpty());
  EXPECT_EQ(logouts_, 0);
}

TEST_F(FirebaseHelperTest, StoredSignInIsHandedOverAndItsStatusPublished) {
  signUp(main_, QStringLiteral("ana@example.com"));  // leaves the tokens in the shared store
  std::vector<FirestoreTokenStatusEnum> published;
  QObject receiver;  // ends the connection with the test
  QObject::connect(FirebaseHelper::firestoreTokenStream(), &FirestoreTokenStream::statusChanged, &receiver,
                   [&](FirestoreTokenStatusEnum s) { published.push_back(s); });
  await(FirebaseHelper::initializeFirebase());
  ASSERT_TRUE(services_->identity().currentUser().has_value());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::valid);
  EXPECT_EQ(handedOver_, main_.store->load()->idToken);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !published.empty(); }, 2000));
  EXPECT_EQ(published.back(), FirestoreTokenStatusEnum::valid);
}

TEST_F(FirebaseHelperTest, OfflineStartKeepsTheStoredSignIn) {
  signUp(main_, QStringLiteral("ana@example.com"));
  SessionTokens stale = *main_.store->load();
  stale.expiresAtMs = 0;  // must be renewed, and the service is gone
  main_.store->save(stale);
  server_->kill();  // the service is unreachable from here on
  server_->waitForFinished(5000);
  await(FirebaseHelper::initializeFirebase());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::valid);
  EXPECT_EQ(logouts_, 0);
  EXPECT_EQ(handedOver_, stale.idToken);
}

TEST_F(FirebaseHelperTest, ARefusedTokenSignsOut) {
  signUp(main_, QStringLiteral("ana@example.com"));
  SessionTokens stale = *main_.store->load();
  stale.expiresAtMs = 0;
  stale.refreshToken = QStringLiteral("revoked");
  main_.store->save(stale);
  await(FirebaseHelper::initializeFirebase());
  await(FirebaseHelper::handleTokenAuth());
  EXPECT_EQ(FirebaseHelper::tokenStatus, FirestoreTokenStatusEnum::invalid);
  EXPECT_FALSE(services_->identity().currentUser().has_value());
}

}  // namespace
}  // namespace quorvel::cloud::test
