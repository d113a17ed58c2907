#include "backend_fixture.h"

#include <QUrl>
#include <QUrlQuery>

namespace quorvel::local_cloud::test {
namespace {

// Adds the two steps of the sign-in to the fixture. They are separate so that a test can look at a
// token, change it or send it to another provider before the exchange.
class AppleStandInTest : public BackendTest {
 protected:
  // Submits the stand-in provider's form; returns the Apple token of the redirect, or empty when refused.
  QString appleToken(const QString& email, const QString& password,
                     const QString& state = QStringLiteral("s1")) {
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("state"), state);
    form.addQueryItem(QStringLiteral("email"), email);
    form.addQueryItem(QStringLiteral("password"), password);
    HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/apple/auth");
    r.body = form.toString(QUrl::FullyEncoded).toUtf8();
    const HttpReply out = backend_->handle(r);
    // A refusal is not an HTTP error: the form comes back with status 200 and an element marked as
    // the error. Checking both keeps an unrelated failure from passing as a refusal, since callers
    // see just an empty string.
    if (out.status != 302) {
      EXPECT_EQ(out.status, 200);
      EXPECT_TRUE(out.body.contains("id=\"error\"")) << out.body.toStdString();
      return {};
    }
    const QByteArray location = out.headers[0].second;
    EXPECT_TRUE(location.startsWith("/apple/sign-in#")) << location.toStdString();
    // The answer travels in the fragment. In "/apple/sign-in#..." the '#' is at index 14, so
    // mid(15) leaves the pairs, which parse like a query.
    const QUrlQuery answer(QString::fromLatin1(location.mid(location.indexOf('#') + 1)));
    // The state has to come back as it was sent, or the page could not match the answer to its
    // request.
    EXPECT_EQ(answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), state);
    return answer.queryItemValue(QStringLiteral("id_token"));
  }

  // Exchanges a token with no session attached. This hides the fixture's function of the same
  // name, so a test that links to a signed-in account has to write BackendTest::idp.
  Result idp(const QString& token, const char* provider = "apple.com") {
    return identity("signInWithIdp",
                    {{"postBody", ("id_token=" + token + "&providerId=" + provider).toStdString()},
                     {"requestUri", "http://localhost"},
                     {"returnIdpCredential", true},
                     {"returnSecureToken", true}});
  }
};

TEST_F(AppleStandInTest, ServesThePageAndTheProviderForm) {
  HttpRequest page;
  page.method = "GET";
  page.path = QStringLiteral("/apple/sign-in");
  const HttpReply served = backend_->handle(page);
  ASSERT_EQ(served.status, 200);
  for (const char* function : {"function initApp(", "function sign(", "function getResult("})
    EXPECT_TRUE(served.body.contains(function)) << function;

  // The state goes back into the form escaped.
  HttpRequest form;
  form.method = "GET";
  form.path = QStringLiteral("/apple/auth");
  // Put into an attribute unescaped, this value would close it and open a script element.
  form.query.addQueryItem(QStringLiteral("state"), QStringLiteral("\"><script>"));
  const HttpReply shown = backend_->handle(form);
  EXPECT_EQ(shown.status, 200);
  EXPECT_FALSE(shown.body.contains("\"><script>"));
}

TEST_F(AppleStandInTest, NewAppleIdIsMadeAtFirstUseAndAsksForItsPasswordAfterwards) {
  // Mixed case at first use, lower case later: the account has to be the same one, and the reply
  // gives the address in lower case.
  const QString first = appleToken(QStringLiteral("Bia@Example.com"), QStringLiteral("apple-pass"));
  ASSERT_FALSE(first.isEmpty());
  const auto created = idp(first);
  ASSERT_EQ(created.status, 200) << created.body.dump();
  EXPECT_TRUE(created.body.value("isNewUser", false));
  EXPECT_EQ(created.body.value("email", ""), "bia@example.com");
  EXPECT_EQ(created.body.value("oauthIdToken", ""), first.toStdString());

  // The first use fixed the password, so another one or an empty one no longer gets a token.
  EXPECT_TRUE(appleToken(QStringLiteral("bia@example.com"), QStringLiteral("wrong-pass")).isEmpty());
  EXPECT_TRUE(appleToken(QStringLiteral("bia@example.com"), QString()).isEmpty());
  const auto again = idp(appleToken(QStringLiteral("bia@example.com"), QStringLiteral("apple-pass")));
  ASSERT_EQ(again.status, 200);
  // The fallback passed to value() is the opposite of what is expected, so a reply that lacks the
  // field fails the test.
  EXPECT_FALSE(again.body.value("isNewUser", true));
  EXPECT_EQ(again.body["localId"], created.body["localId"]);
}

TEST_F(AppleStandInTest, PasswordAccountIsReachedOnlyWithItsOwnPasswordAndLinkedOnlyWhileSignedIn) {
  const auto [uid, idToken] = account("ana@example.com", "secret1");
  // Neither an e-mail alone nor a new stand-in password gets a token for the account.
  EXPECT_TRUE(appleToken(QStringLiteral("ana@example.com"), QStringLiteral("attacker1")).isEmpty());
  EXPECT_TRUE(appleToken(QStringLiteral("ana@example.com"), QString()).isEmpty());

  // Her own password gets one, but it opens the account only once linked by her signed-in session.
  const QString token = appleToken(QStringLiteral("ana@example.com"), QStringLiteral("secret1"));
  // The exchange answers 200 yet signs nobody in: it asks for confirmation and holds no refresh
  // token.
  const auto unlinked = idp(token);
  ASSERT_EQ(unlinked.status, 200) << unlinked.body.dump();
  EXPECT_TRUE(unlinked.body.value("needConfirmation", false));
  EXPECT_FALSE(unlinked.body.contains("refreshToken"));
  // The same Apple token, now sent with the ID token of her session, links the two and keeps the
  // uid.
  const auto linked = BackendTest::idp(token, "apple.com", idToken);
  ASSERT_EQ(linked.status, 200) << linked.body.dump();
  EXPECT_EQ(linked.body.value("localId", ""), uid.toStdString());
  EXPECT_FALSE(linked.body.value("isNewUser", true));
  // Once linked, a new Apple token opens the account without a session.
  EXPECT_EQ(
      idp(appleToken(QStringLiteral("ana@example.com"), QStringLiteral("secret1"))).body.value("localId", ""),
      uid.toStdString());
  // Linked now, the account still proves itself with its password.
  EXPECT_TRUE(appleToken(QStringLiteral("ana@example.com"), QStringLiteral("attacker1")).isEmpty());
}

// The program runs its calls of the sign-in page after every load: each page the sign-in passes through
// has them, so none of them fails with a reference error.
TEST_F(AppleStandInTest, EveryPageOfTheSignInHasThePagesFunctions) {
  HttpRequest form;
  form.method = "GET";
  form.path = QStringLiteral("/apple/auth");
  form.query.addQueryItem(QStringLiteral("state"), QStringLiteral("s1"));
  HttpRequest refused;
  refused.method = "POST";
  refused.path = QStringLiteral("/apple/auth");
  // The address has no '@', so the post is refused and answers with a page instead of a redirect.
  refused.body = "state=s1&email=not-an-address&password=whatever";
  for (const HttpRequest& r : {form, refused}) {
    const HttpReply page = backend_->handle(r);
    EXPECT_EQ(page.status, 200);
    for (const char* function : {"function initApp(", "function getResult("}) {
      EXPECT_TRUE(page.body.contains(function)) << function << " in " << page.body.toStdString();
    }
  }
  // Cancelled on the form: back to the page with an error and no token.
  HttpRequest cancel = refused;
  // Cancelling posts to the same path with empty credentials, and the redirect carries the error
  // in the fragment, where a token would otherwise be.
  cancel.body = "state=s1&email=&password=&cancel=1";
  const HttpReply back = backend_->handle(cancel);
  ASSERT_EQ(back.status, 302);
  EXPECT_TRUE(back.headers[0].second.startsWith("/apple/sign-in#error="))
      << back.headers[0].second.toStdString();
  EXPECT_FALSE(back.headers[0].second.contains("id_token"));
}

TEST_F(AppleStandInTest, EachProviderAcceptsOnlyItsOwnTokens) {
  const QString apple = appleToken(QStringLiteral("caio@example.com"), QStringLiteral("apple-pass"));
  EXPECT_EQ(idp(apple, "google.com").status, 400);
  // One added character is enough for the token to be refused.
  EXPECT_EQ(idp(apple + QStringLiteral("x")).status, 400);
  EXPECT_EQ(idp(QStringLiteral("forged.token.value")).status, 400);
  // The untouched token still works after the refusals, which shows that they came from the wrong
  // provider or the altered text and that a failed exchange does not use a token up.
  EXPECT_EQ(idp(apple).status, 200);
}

}  // namespace
}  // namespace quorvel::local_cloud::test
