#pragma once

#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

#include "cloud/google_desktop_sign_in.h"

namespace quorvel::cloud::test {

// The in-window road of a Google sign-in whose page answers at once with the code "c": what is left of
// the sign-in is the code's exchange at the token endpoint.
inline void answerGooglePageAtOnce(GoogleDesktopSignIn& google) {
  google.setPageServer([] {
    return GoogleDesktopSignIn::ServedPage{QUrl(QStringLiteral("http://127.0.0.1:1/page")),
                                           std::make_shared<int>(0)};
  });
  google.setPageShower([](const QUrl& page, const QUrl& redirect, std::function<void(const QUrl&)> answered) {
    QUrl answer = redirect;
    answer.setQuery(QStringLiteral("code=c&state=") +
                    QUrlQuery(page).queryItemValue(QStringLiteral("state")));
    answered(answer);
    return std::make_shared<int>(0);
  });
}

}  // namespace quorvel::cloud::test
