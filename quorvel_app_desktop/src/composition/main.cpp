// The program's entry point: the composition root starts every service, the root module and the window.
#include "auth_screens/auth/pages/apple_login_view.h"
#include "composition/app_composition.h"

#include <QApplication>

int main(int argc, char** argv) {
  // The web engine of the Apple sign-in page is set up before the application exists.
  AppleLoginView::prepareApplication();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quorvel_halvix"));
  AppComposition root;
  auto started = root.start();
  // Another program holds the user's data, or it cannot be locked: the user was told, and nothing of
  // its files was touched.
  if (root.alreadyOpen()) return 0;
  if (root.cannotLockData()) return 1;
  const int code = QApplication::exec();
  root.stop();
  return code;
}
