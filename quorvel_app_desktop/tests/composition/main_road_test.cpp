// The assembled program on the main road: the composition root that main() runs, the real USB plugin
// over the simulated instrument, the embedded back end on a temporary folder, and the real widgets
// driven with clicks and keys. Virtual time stands still while a call to the cloud or the plugin is
// open, so the road does not depend on how fast any thread runs.
// With QUORVEL_SCREENSHOT_DIR set, a picture of the window is saved at every step.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <future>
#include <iostream>
#include <map>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "auth_screens/app_status/pages/app_status_notice_page.h"
#include "auth_screens/auth/pages/apple_login_view.h"
#include "auth_screens/auth/pages/provider_page_view.h"
#include "auth_screens/auth/widgets/auth_form_field.h"
#include "charts/views/kavel_instant_chart.h"
#include "charts/views/kit/range_selector.h"
#include "cloud/cloud_http.h"
#include "cloud/document_client.h"
#include "cloud/firebase_helper.h"
#include "cloud/identity_client.h"
#include "cloud/repositories/user_repository.h"
#include "cloud/services/analyzed_companies_service.h"
#include "cloud/services/auth_service.h"
#include "cloud/services/evaluators_service.h"
#include "cloud/services/user_service.h"
#include "composition/app_composition.h"
#include "device_screens/device/instrument_cards.h"
#include "device_screens/devices/device_page.h"
#include "emulator_processes.h"
#include "framework/router.h"
#include "i18n/translations.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "kavel_simulator/usb_bus.h"
#include "library_screens/widgets/tests_view.h"
#include "local_cloud_fixture.h"
#include "navigation/controllers/navigation_controller.h"
#include "platform/services/app_settings_service.h"
#include "platform/services/file_service.h"
#include "quorvel_async/virtual_scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "reports/kavel_report_edit_alert.h"
#include "reports/kavel_report_steps.h"
#include "screens/main_app.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_check_box_tile.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/dropdowns/custom_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/tiles/custom_tiles.h"
#include "test_support/port_attacks.h"
#include "zorp_exception/zorp_exception.h"

#include <qcoro/qcorotask.h>

namespace {

// Before the test program makes its QApplication, as the program does: the stand-in provider pages show in
// the program's own web view.
const bool kWebEnginePrepared = [] {
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage --disable-extensions");
  }
  AppleLoginView::prepareApplication();
  return true;
}();

class MainRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    // The simulated instrument with its own three small tests; the second holds a recording, the
    // others have empty audio files.
    qputenv("KAVEL_SIMULATOR_INSTRUMENTS", "KV0000000001");
    qunsetenv("KAVEL_SIMULATOR_TESTS_DIR");
    qunsetenv("QUORVEL_NETWORK_PROBE_HOST");
    if (!hostedCloud_) qunsetenv("QUORVEL_CLOUD_PROJECT_ID");
    shots_ = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    if (!shots_.isEmpty()) QDir().mkpath(shots_);
    startMs_ = scheduler_.nowMs();
    // The plugin takes the libusb already loaded in the process: this call makes that the simulator.
    ASSERT_EQ(kavel_sim::LiveHandles(), 0);

    AppCompositionOptions options;
    options.dataRoot = data_.filePath(QStringLiteral("app"));
    options.usbPluginPath = QStringLiteral(QUORVEL_USB_PLUGIN_FILE);
    // The probe's lookup answers at once, for the loopback name only: a public host would fail here
    // as it does on a machine without internet.
    options.resolver = [this](QString host) -> QCoro::Task<QStringList> {
      probed_.append(host);
      const bool loopback = host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1");
      co_return loopback ? QStringList{QStringLiteral("127.0.0.1")} : QStringList{};
    };
    options.pickFolder = [this]() -> std::optional<QString> { return data_.filePath(QStringLiteral("out")); };
    options.openUrl = [this](const QUrl& url) {
      handedToBrowser_.append(url);
      if (!browser_) return;
      // As a browser is started: the address on its command line.
      auto* browser = new QProcess;
      browser->start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("sleep 120; :"), QStringLiteral("browser"),
                      QString::fromLatin1(url.toEncoded())});
      browsers_.emplace_back(browser);
    };
    QDir().mkpath(data_.filePath(QStringLiteral("out")));
    root_ = std::make_unique<AppComposition>(std::move(options));
    started_.emplace(root_->start());
    ASSERT_TRUE(runUntil([&] { return root_->window() != nullptr || root_->startProblemPage() != nullptr; }));
    if (!root_->window()) return;  // the start ended on the page that says why
    // The offscreen screen is smaller than any desktop the program is made for.
    window().showNormal();
    window().resize(1440, 900);
    QObject::connect(&window().router(), &framework::Router::routeChanged, &window(),
                     [this](const QString& p) {
                       visited_.append(QStringLiteral("%1@%2").arg(p).arg(scheduler_.nowMs() - startMs_));
                     });
  }

  void TearDown() override {
    runFor(500);
    root_->stop();
    root_.reset();
    for (auto& browser : browsers_) {
      browser->kill();
      browser->waitForFinished(5000);
    }
  }

  // One turn: the event loop first; virtual time moves only while no call to the cloud or the
  // plugin is open, and slowly while the plugin's worker streams a download.
  void step() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Outside an event loop deleteLater needs this; replaced pages would otherwise stay in the tree.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!exportWatch_.isActive() && RawDataIsolateService::instance()) {
      exportWatch_ = RawDataIsolateService::instance()->progress().listen(
          [this](const ExportProgressModel& e) { exportRunning_ = !e.finished; });
    }
    // A record export runs on its worker in real time: the clock holds until it ends.
    if (root_->pendingExchanges() > 0 || exportRunning_) {
      QThread::usleep(50);
      return;
    }
    if (UsbTaskController::hasInstance()) {
      // Named: a range over *tasks() would outlive the list it points into.
      const auto tasks = UsbTaskController::instance().tasks();
      for (const auto& task : *tasks) {
        if (task.status == UsbStatusEnum::running) {
          QThread::usleep(200);
          scheduler_.advanceBy(1);
          return;
        }
      }
    }
    scheduler_.advanceBy(5);
  }

  quorvel::Subscription exportWatch_;
  bool exportRunning_ = false;

  bool runUntil(const std::function<bool()>& done, std::int64_t limitMs = 120000) {
    const std::int64_t end = scheduler_.nowMs() + limitMs;
    QElapsedTimer real;
    real.start();
    while (!done()) {
      if (scheduler_.nowMs() >= end || real.elapsed() > 60000) return false;
      step();
    }
    return true;
  }
  void runFor(std::int64_t ms) {
    const std::int64_t end = scheduler_.nowMs() + ms;
    runUntil([&] { return scheduler_.nowMs() >= end; }, ms + 1);
  }

  MainApp& window() { return *root_->window(); }
  QString path() { return root_->window() ? window().router().currentPath() : QString(); }
  bool reach(const QString& target, std::int64_t limitMs = 120000) {
    const bool ok = runUntil([&] { return path() == target; }, limitMs);
    runFor(300);
    shot(target);
    if (!ok)
      ADD_FAILURE() << "at " << path().toStdString() << " after " << visited_.join(' ').toStdString()
                    << "; open calls " << root_->pendingExchanges() << ", signed in "
                    << AuthService::instance().isUserLogged() << ", status "
                    << static_cast<int>(AuthService::instance().status());
    return ok;
  }

  void shot(const QString& what) {
    if (shots_.isEmpty() || !root_->window()) return;
    // A page's fade-in runs on the real clock: the picture shows it ended.
    for (auto* fade : window().findChildren<QPropertyAnimation*>()) fade->setCurrentTime(fade->duration());
    QString name = what;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    window().grab().save(
        QStringLiteral("%1/%2%3.png").arg(shots_).arg(++shotCount_, 2, 10, QChar('0')).arg(name));
  }

  // The visible widget of type W whose object name (or, failing that, accessible name) is `name`.
  template <typename W = QWidget>
  W* find(const QString& name = {}, QWidget* within = nullptr) {
    for (W* w : (within ? within : &window())->findChildren<W*>()) {
      if (!w->isVisibleTo(&window())) continue;
      if (name.isEmpty() || w->objectName() == name || w->accessibleName() == name || w->toolTip() == name)
        return w;
      if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == name) return w;
    }
    return nullptr;
  }
  template <typename W = QWidget>
  int count(const QString& name = {}) {
    int n = 0;
    for (W* w : window().findChildren<W*>()) {
      if (!w->isVisibleTo(&window())) continue;
      if (name.isEmpty() || w->objectName() == name || w->accessibleName() == name || w->toolTip() == name)
        ++n;
    }
    return n;
  }
  template <typename W = QWidget>
  W* waitFor(const QString& name = {}) {
    W* found = nullptr;
    runUntil([&] { return (found = find<W>(name)) != nullptr; }, 30000);
    return found;
  }
  void click(QWidget* w) {
    ASSERT_TRUE(w);
    // Scrolled into view first, as a user would.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    runFor(50);
  }
  void type(AuthFormField* field, const QString& text) {
    ASSERT_TRUE(field);
    field->edit()->setFocus();
    field->edit()->clear();
    QTest::keyClicks(field->edit(), text);
  }
  // The visible sign-in fields, top to bottom.
  std::vector<AuthFormField*> authFields() {
    std::vector<AuthFormField*> fields;
    for (auto* f : window().findChildren<AuthFormField*>())
      if (f->isVisibleTo(&window())) fields.push_back(f);
    std::sort(fields.begin(), fields.end(), [this](QWidget* a, QWidget* b) {
      return a->mapTo(&window(), QPoint()).y() < b->mapTo(&window(), QPoint()).y();
    });
    return fields;
  }

  // Tasks of the instrument under way.
  int runningTasks() {
    if (!UsbTaskController::hasInstance()) return 0;
    int n = 0;
    const auto tasks = UsbTaskController::instance().tasks();
    for (const auto& task : *tasks) n += task.status == UsbStatusEnum::running;
    return n;
  }
  // Downloaded tests in the documents folder, each with its record written.
  int savedTestFolders() {
    int n = 0;
    QDirIterator it(data_.filePath(QStringLiteral("app/documents")), {QStringLiteral("data.json")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      ++n;
    }
    return n;
  }
  QString listing() {
    QStringList out;
    QDirIterator it(data_.filePath(QStringLiteral("app/documents")),
                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      out << QStringLiteral("%1(%2)").arg(it.filePath().mid(data_.path().size())).arg(it.fileInfo().size());
    }
    return out.join(' ');
  }
  // The visible widget of this type anywhere, dialogs included.
  template <typename W>
  W* anywhere() {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* found = dynamic_cast<W*>(w); found && found->isVisible()) return found;
    return nullptr;
  }
  void typeInto(CustomTextFormField* field, const QString& text) {
    ASSERT_TRUE(field);
    auto* edit = field->lineEdit();
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
    runFor(50);
  }
  // Types a letter of an entry and clicks the entry in the list of suggestions (the typed text is
  // looked for upper-cased).
  void pickSuggestion(CustomAutoCompleteBox* box, const QString& typed, const QString& entry) {
    ASSERT_TRUE(box);
    typeInto(box->field(), typed);
    ASSERT_TRUE(runUntil([&] { return box->popup() && box->popup()->isVisible(); }, 2000))
        << "no suggestions for " << typed.toStdString();
    auto* list = qobject_cast<QListWidget*>(box->popup());
    ASSERT_TRUE(list);
    const auto items = list->findItems(entry, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << entry.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.front()).center());
    runFor(50);
    ASSERT_EQ(box->field()->text(), entry);
  }
  static QStringList filesIn(const QDir& dir, const QString& pattern) {
    QStringList found;
    QDirIterator it(dir.path(), {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
  }
  // The font names of a PDF's font entries, without the subset prefix.
  static QStringList pdfFonts(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromLatin1(file.readAll());
    static const QRegularExpression entry(QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([^\\s/\\]>]+)"));
    QStringList names;
    for (auto it = entry.globalMatch(text); it.hasNext();) {
      const QString name = it.next().captured(1);
      if (!names.contains(name)) names << name;
    }
    return names;
  }
  // The visible row of the test of this name.
  CustomExpandedTestTile* testTile(const QString& name) {
    for (auto* tile : window().findChildren<CustomExpandedTestTile*>()) {
      if (!tile->isVisibleTo(&window())) continue;
      for (auto* cell : tile->findChildren<QWidget*>())
        if (cell->accessibleName() == name) return tile;
    }
    return nullptr;
  }
  // Drags each thumb of the selector outwards, as a user would: the thumbs are found by their colour
  // on the selector's picture.
  void narrowSelection(QWidget* selector) {
    ASSERT_TRUE(selector && selector->isVisible());
    const QImage picture = selector->grab().toImage();
    const int y = picture.height() / 2;
    int first = -1, last = -1;
    for (int x = 0; x < picture.width(); ++x) {
      if (QColor(picture.pixel(x, y)) == QColor(0x28, 0xAF, 0xB0)) {
        if (first < 0) first = x;
        last = x;
      }
    }
    ASSERT_GT(last - first, 20) << "no selection thumbs seen";
    // Both thumbs outwards, as far as the selector lets them go.
    const int a = first + 9, b = last - 9, reach = 80;
    for (const auto& [from, to] :
         {std::pair{a, std::max(0, a - reach)}, std::pair{b, std::min(picture.width() - 1, b + reach)}}) {
      QTest::mousePress(selector, Qt::LeftButton, {}, QPoint(from, y));
      for (int i = 1; i <= 10; ++i) QTest::mouseMove(selector, QPoint(from + (to - from) * i / 10, y));
      QTest::mouseRelease(selector, Qt::LeftButton, {}, QPoint(to, y));
      runFor(200);
    }
  }

  // The account pages' side bar entry with this title, from wherever the application bar is shown.
  void openAccountPage(const QString& title, const QString& route) {
    if (!path().startsWith(QStringLiteral("/account/"))) {
      click(waitFor(QStringLiteral("helpIcon")));
      ASSERT_TRUE(reach(QStringLiteral("/account/support")));
    }
    click(waitFor(QStringLiteral("sideTile:") + title));
    ASSERT_TRUE(reach(route));
  }
  // Types into the cells of the table row being edited (the first one shown) and confirms it.
  void fillNewRow(const QStringList& values) {
    std::vector<CustomTextFormField*> cells;
    for (auto* f : window().findChildren<CustomTextFormField*>())
      if (f->isVisibleTo(&window())) cells.push_back(f);
    ASSERT_GE(cells.size(), static_cast<std::size_t>(values.size()));
    std::sort(cells.begin(), cells.end(), [this](QWidget* a, QWidget* b) {
      const QPoint pa = a->mapTo(&window(), QPoint()), pb = b->mapTo(&window(), QPoint());
      return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    for (int i = 0; i < values.size(); ++i) {
      auto* edit = cells[static_cast<std::size_t>(i)]->findChild<QLineEdit*>();
      ASSERT_TRUE(edit);
      ASSERT_GT(edit->width(), 20) << "an editable cell too narrow to use";
      edit->setFocus();
      QTest::keyClicks(edit, values[i]);
    }
    runFor(50);
    shot(QStringLiteral("new-row"));
    click(find(QStringLiteral("confirm")));
    runFor(300);
  }
  // The user menu is a modal menu: its sign-out is chosen from inside its own event loop.
  void signOut() {
    const QString label = t().components.customPopup.logout;
    QMetaObject::invokeMethod(
        qApp,
        [label] {
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (!menu) return;
          for (QAction* a : menu->actions())
            if (a->text() == label) {
              menu->close();
              a->trigger();
            }
        },
        Qt::QueuedConnection);
    click(waitFor(QStringLiteral("userMenu")));
    ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
  }

  // The visible widget with this object name anywhere, dialogs included.
  QWidget* anywhereNamed(const QString& name) {
    for (QWidget* w : QApplication::allWidgets())
      if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
  }
  // Whether the alert of a successful change comes up (a success shows its title alone; a failure would
  // show its message under the failure title).
  bool successAlertShown() {
    bool failed = false;
    const bool shown = runUntil(
        [&] {
          for (QWidget* w : QApplication::allWidgets()) {
            auto* label = qobject_cast<QLabel*>(w);
            if (!label || !label->isVisible()) continue;
            if (label->objectName() == QStringLiteral("alertMessage")) failed = true;
            if (label->objectName() == QStringLiteral("alertTitle") &&
                t().warnings.zorpException.success.startsWith(label->text().remove(QChar(0x2026))))
              return true;
          }
          return failed;
        },
        5000);
    return shown && !failed;
  }
  // The text fields inside a widget, top to bottom.
  static std::vector<CustomTextFormField*> fieldsIn(QWidget* within) {
    std::vector<CustomTextFormField*> fields;
    for (auto* f : within->findChildren<CustomTextFormField*>())
      if (f->isVisible()) fields.push_back(f);
    std::sort(fields.begin(), fields.end(), [](QWidget* a, QWidget* b) {
      return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
    });
    return fields;
  }
  // The account settings page's button with this text that is furthest left (the user card's).
  QWidget* userCardButton(const QString& text) {
    QWidget* best = nullptr;
    runUntil(
        [&] {
          for (auto* b : window().findChildren<CustomSimpleTextButton*>()) {
            if (!b->isVisibleTo(&window()) || b->accessibleName() != text) continue;
            if (!best || b->mapTo(&window(), QPoint()).x() < best->mapTo(&window(), QPoint()).x()) best = b;
          }
          return best != nullptr;
        },
        30000);
    return best;
  }
  // The account settings page's button with this text that is furthest right (the company card's).
  QWidget* companyCardButton(const QString& text) {
    QWidget* best = nullptr;
    runUntil(
        [&] {
          for (auto* b : window().findChildren<CustomSimpleTextButton*>()) {
            if (!b->isVisibleTo(&window()) || b->accessibleName() != text) continue;
            if (!best || b->mapTo(&window(), QPoint()).x() > best->mapTo(&window(), QPoint()).x()) best = b;
          }
          return best != nullptr;
        },
        30000);
    return best;
  }
  // One of the settings page's one-field dialogs, opened by its button, typed into and sent.
  void changeSetting(QWidget* button, const QString& value) {
    click(button);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(runUntil(
        [&] { return (dialog = anywhereNamed(QStringLiteral("settingsDialog"))) != nullptr; }, 10000));
    const auto fields = fieldsIn(dialog);
    ASSERT_EQ(fields.size(), 1u);
    auto* edit = fields[0]->lineEdit();
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->clear();
    // Key by key; a letter no key of the test keyboard names comes as the text of an unnamed key.
    for (const QChar c : value) {
      if (c.unicode() < 0x80)
        QTest::keyClick(edit, c.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    runFor(50);
    ASSERT_EQ(fields[0]->text(), value);
    click(find<CustomButton>(t().views.accountSettings.edit, dialog));
    ASSERT_TRUE(runUntil([&] { return anywhereNamed(QStringLiteral("settingsDialog")) == nullptr; }, 60000))
        << "the dialog stayed open for " << value.toStdString();
  }
  // Whether a field of the page shows this text.
  bool fieldShows(const QString& text) {
    return runUntil(
        [&] {
          for (auto* f : window().findChildren<CustomTextFormField*>())
            if (f->isVisibleTo(&window()) && f->text() == text) return true;
          return false;
        },
        30000);
  }
  // One exchange with the cloud in use through the program's own transport (on the embedded defaults, the
  // in-process hand-over), waited for here.
  static std::pair<int, QByteArray> cloudExchange(const QByteArray& method, const QString& url,
                                                  const QByteArray& body, const QByteArray& bearer = {}) {
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (!bearer.isEmpty()) headers.push_back({"Authorization", "Bearer " + bearer});
    auto sending = quorvel::cloud::CloudHttp::shared().send(method, QUrl(url), body, headers);
    const quorvel::cloud::HttpResult result = QCoro::waitFor(std::move(sending));
    return {result.status, result.body};
  }
  // One of the account's documents as the embedded back end holds it, read (or with a body written) through
  // its REST interface with a sign-in of the test's own.
  nlohmann::json accountDocument(const QString& email, const QString& password, const QByteArray& collection,
                                 const nlohmann::json& fields = nullptr) {
    const auto& cloud = CloudServices::instance().settings();
    const QString key = cloud.apiKey.isEmpty() ? QString() : QStringLiteral("?key=") + cloud.apiKey;
    const nlohmann::json credentials = {
        {"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}};
    const auto [signInStatus, signedIn] =
        cloudExchange("POST", cloud.identityHost + QStringLiteral("/v1/accounts:signInWithPassword") + key,
                      QByteArray::fromStdString(credentials.dump()));
    const nlohmann::json session = nlohmann::json::parse(signedIn.toStdString(), nullptr, false);
    if (signInStatus != 200 || !session.is_object()) {
      ADD_FAILURE() << "the back end's sign-in answered " << signInStatus << ": " << signedIn.toStdString();
      return nlohmann::json::object();
    }
    const QByteArray uid = QByteArray::fromStdString(session.value("localId", ""));
    const QByteArray token = QByteArray::fromStdString(session.value("idToken", ""));
    const QByteArray body = fields.is_null()
                                ? QByteArray()
                                : QByteArray::fromStdString(nlohmann::json{{"fields", fields}}.dump());
    const auto [status, reply] =
        cloudExchange(fields.is_null() ? "GET" : "PATCH",
                      cloud.firestoreHost + QStringLiteral("/v1/projects/") + cloud.projectId +
                          QStringLiteral("/databases/(default)/documents/") +
                          QString::fromLatin1(collection) + QLatin1Char('/') + QString::fromLatin1(uid),
                      body, token);
    const nlohmann::json record = nlohmann::json::parse(reply.toStdString(), nullptr, false);
    if (status != 200 || !record.is_object()) {
      ADD_FAILURE() << "the " << collection.toStdString() << " document answered " << status << ": "
                    << reply.toStdString();
      return nlohmann::json::object();
    }
    return record;
  }
  // The signed-in user's record as the embedded back end holds it.
  nlohmann::json storedUserRecord(const QString& email, const QString& password) {
    return accountDocument(email, password, "users");
  }
  // The password dialog of the account settings page, typed into key by key as a user does, and sent.
  void changePassword(const QString& current, const QString& next) {
    const auto& v = t().views.accountSettings;
    click(userCardButton(v.changePassword));
    QWidget* dialog = nullptr;
    ASSERT_TRUE(runUntil(
        [&] { return (dialog = anywhereNamed(QStringLiteral("passwordDialog"))) != nullptr; }, 10000));
    const auto fields = fieldsIn(dialog);
    ASSERT_EQ(fields.size(), 3u);
    typeInto(fields[0], current);
    typeInto(fields[1], next);
    typeInto(fields[2], next);
    shot(QStringLiteral("change-password"));
    click(find<CustomButton>(v.edit, dialog));
    ASSERT_TRUE(runUntil([&] { return anywhereNamed(QStringLiteral("passwordDialog")) == nullptr; }, 60000))
        << "the password dialog stayed open";
  }
  // The user name dialog of the account settings page.
  void changeName(const QString& name) {
    const auto& v = t().views.accountSettings;
    click(userCardButton(v.changeName));
    QWidget* dialog = nullptr;
    ASSERT_TRUE(runUntil(
        [&] { return (dialog = anywhereNamed(QStringLiteral("settingsDialog"))) != nullptr; }, 10000));
    const auto fields = fieldsIn(dialog);
    ASSERT_EQ(fields.size(), 1u);
    typeInto(fields[0], name);
    shot(QStringLiteral("change-name"));
    click(find<CustomButton>(v.edit, dialog));
    ASSERT_TRUE(runUntil([&] { return anywhereNamed(QStringLiteral("settingsDialog")) == nullptr; }, 60000))
        << "the name dialog stayed open";
  }
  // The sign-in page's e-mail sign-in.
  void signIn(const QString& email, const QString& password) {
    ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
    auto fields = authFields();
    ASSERT_GE(fields.size(), 2u);
    type(fields[0], email);
    type(fields[1], password);
    click(find(QStringLiteral("Login"), find(QStringLiteral("LoginView"))));
    ASSERT_TRUE(reach(QStringLiteral("/home"), 600000));
  }

  // Registration through the sign-in page's second tab and the completion form, then the sign-in.
  void registerAndSignIn(const QString& email, const QString& name, const QString& register_) {
    ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
    auto* tabs = waitFor<QTabBar>();
    ASSERT_TRUE(tabs);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    runFor(50);
    auto fields = authFields();
    ASSERT_EQ(fields.size(), 3u);
    type(fields[0], email);
    type(fields[1], QStringLiteral("secret12"));
    type(fields[2], QStringLiteral("secret12"));
    shot(QStringLiteral("register"));
    click(find(QStringLiteral("Continue")));
    ASSERT_TRUE(reach(QStringLiteral("/auth/complete-data")));
    fields = authFields();
    ASSERT_EQ(fields.size(), 3u);
    type(fields[0], name);
    type(fields[1], register_);
    type(fields[2], QStringLiteral("11987654321"));
    shot(QStringLiteral("complete-data"));
    click(find(QStringLiteral("Continue")));
    ASSERT_TRUE(runUntil([&] {
      return path() == QStringLiteral("/home") || path() == QStringLiteral("/auth/notice") ||
             path() == QStringLiteral("/auth/login");
    }));
    shot(path());
    if (path() != QStringLiteral("/home")) {
      // A page being replaced stays in the tree until it is deleted: look inside the current one.
      // The user reads the notice first (the registration's own sign-out comes a second after it).
      if (path() == QStringLiteral("/auth/notice")) {
        runFor(3000);
        if (path() == QStringLiteral("/auth/notice"))
          click(find(QStringLiteral("Login"), waitFor(QStringLiteral("UserNoticeView"))));
      }
      ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
      if (verifyEmail_) {
        ASSERT_NO_FATAL_FAILURE(verifyEmail_(email));
      }
      fields = authFields();
      ASSERT_GE(fields.size(), 2u);
      type(fields[0], email);
      type(fields[1], QStringLiteral("secret12"));
      click(find(QStringLiteral("Login"), find(QStringLiteral("LoginView"))));
      ASSERT_TRUE(reach(QStringLiteral("/home"), 600000));
    }
  }

  // The instrument opened and remembered, both tests downloaded, the one with a recording charted, cut and
  // saved as a version, and a report of it through every step of the wizard, with the evaluator and the
  // company of the account tables picked from the suggestions.
  void instrumentToReport() {
    // The instrument: its card among the connected ones, then its page.
    click(waitFor(QStringLiteral("menu:/devices/main")));
    ASSERT_TRUE(reach(QStringLiteral("/devices/main")));
    auto* card = waitFor<CustomDeviceCard>();
    ASSERT_TRUE(card) << "no instrument card";
    click(card);
    ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/main")));
    // Opened once, it is among the remembered instruments.
    click(waitFor(QStringLiteral("menu:/devices/main")));
    ASSERT_TRUE(reach(QStringLiteral("/devices/main")));
    EXPECT_TRUE(runUntil([&] { return count<CustomTileDevices>() == 1; }, 10000));
    click(waitFor<CustomDeviceCard>());
    ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/main")));

    // Its tests, both downloaded.
    const auto& kavelSide = t().components.customSideBar.devices;
    // A group's title lets the press through to the row that opens the group.
    auto* group = waitFor(QStringLiteral("sideGroup:") + kavelSide.deviceTests.deviceTests);
    ASSERT_TRUE(group);
    click(group->parentWidget());
    click(waitFor(QStringLiteral("sideTile:") + kavelSide.deviceTests.listed));
    ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/tests")));
    ASSERT_TRUE(runUntil([&] { return count<CustomExpandedTestTile>() == 3; }, 30000))
        << count<CustomExpandedTestTile>();
    shot(QStringLiteral("instrument-tests"));
    // One download at a time (the instrument answers "busy" while it streams a test): the test with a
    // recording and one whose audio files are empty.
    for (const QString& name : {QStringLiteral("TEST 2"), QStringLiteral("TEST 1")}) {
      const int before = savedTestFolders();
      auto* tile = testTile(name);
      ASSERT_TRUE(tile) << name.toStdString();
      ASSERT_FALSE(tile->actionButtons().empty());
      click(tile->actionButtons().front());
      runFor(500);
      shot(QStringLiteral("download"));
      ASSERT_TRUE(runUntil([&] { return savedTestFolders() == before + 1 && runningTasks() == 0; }))
          << name.toStdString() << ": " << savedTestFolders() << " " << listing().toStdString();
      // The progress panel empties a while after the end.
      ASSERT_TRUE(runUntil([&] { return UsbTaskController::instance().tasks()->empty(); }));
    }

    // The saved tests; the one with a recording opens in the chart screen.
    click(waitFor(QStringLiteral("sideTile:") + kavelSide.deviceTests.saved));
    ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/test")));
    ASSERT_TRUE(runUntil([&] { return count<CustomExpandedTestTile>() == 2; }, 30000))
        << count<CustomExpandedTestTile>();
    ASSERT_TRUE(testTile(QStringLiteral("TEST 2")));
    click(testTile(QStringLiteral("TEST 2"))->actionButtons().front());
    ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/charts")));
    auto* instant = waitFor<KavelInstantChart>();
    ASSERT_TRUE(instant);
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("edit"), instant) != nullptr; }, 60000))
        << "the test did not load";
    shot(QStringLiteral("chart"));

    // Edit mode: the selection widened by dragging its thumbs, cut, saved as a version of the test.
    click(find(QStringLiteral("edit"), instant));
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("cut"), instant) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(narrowSelection(instant->selector()));
    shot(QStringLiteral("selection"));
    click(find(QStringLiteral("cut"), instant));
    runFor(300);
    click(find(QStringLiteral("save"), instant));
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("edit"), instant) != nullptr; }));
    shot(QStringLiteral("saved-version"));
    click(waitFor(QStringLiteral("sideTile:") + kavelSide.deviceTests.saved));
    ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/test")));
    ASSERT_TRUE(runUntil([&] {
      return testTile(QStringLiteral("TEST 2")) && testTile(QStringLiteral("TEST 2"))->childList();
    })) << "no saved version";

    // A report of the test through every step of the wizard, with the evaluator and the company added
    // on the account pages picked from the suggestions.
    click(testTile(QStringLiteral("TEST 2"))->actionButtons().front());
    ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/charts")));
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("generateReport")) != nullptr; }, 60000));
    click(find(QStringLiteral("generateReport")));
    KavelReportEditAlert* wizard = nullptr;
    ASSERT_TRUE(runUntil([&] { return (wizard = anywhere<KavelReportEditAlert>()) && wizard->stepView(); }));
    auto* information = dynamic_cast<KavelReportStepInformation*>(wizard->stepView());
    ASSERT_TRUE(information);
    typeInto(information->nameField(), QStringLiteral("Weekly noise"));
    typeInto(information->employeeField(), QStringLiteral("J. Silva"));
    typeInto(information->workHoursField(), QStringLiteral("8"));
    const auto boxes = information->findChildren<CustomAutoCompleteBox*>();
    ASSERT_EQ(boxes.size(), 2);
    ASSERT_NO_FATAL_FAILURE(pickSuggestion(boxes[0], QStringLiteral("M"), QStringLiteral("Metal Works")));
    click(information->findChild<CustomCheckBoxTile*>());
    // The evaluator's fields appear (the step may be built anew for them).
    CustomAutoCompleteBox* evaluatorBox = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
          std::vector<CustomAutoCompleteBox*> shown;
          for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<CustomAutoCompleteBox*>(w); box && box->isVisible())
              shown.push_back(box);
          std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
            return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
          });
          evaluatorBox = shown.size() == 2 ? shown[1] : nullptr;
          return evaluatorBox != nullptr;
        },
        2000))
        << "the evaluator stays hidden";
    ASSERT_NO_FATAL_FAILURE(pickSuggestion(evaluatorBox, QStringLiteral("B"), QStringLiteral("Bruno Lima")));
    shot(QStringLiteral("wizard-information"));
    const auto& wizardTexts = t().views.kavelReportEditAlert;
    ASSERT_TRUE(wizard = anywhere<KavelReportEditAlert>());
    for (int step = 1; step <= 7; ++step) {
      click(find(wizardTexts.next, wizard));
      ASSERT_TRUE(runUntil([&] { return wizard->currentStepper() == step; }))
          << "stopped at " << wizard->currentStepper();
      if (auto* others = dynamic_cast<KavelReportStepOthers*>(wizard->stepView());
          others && others->serialField()->isVisible())
        typeInto(others->serialField(), QStringLiteral("123456789012"));
      shot(QStringLiteral("wizard-step"));
    }
    click(find(wizardTexts.generate, wizard));
    ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/report")));
  }

  void libraryHoldsTheTestAndTheReport() {
    // The library holds the test and the report.
    click(waitFor(QStringLiteral("menu:/analysis/main")));
    ASSERT_TRUE(reach(QStringLiteral("/analysis/main")));
    EXPECT_TRUE(runUntil([&] { return testTile(QStringLiteral("TEST 2")) != nullptr; }, 30000))
        << "test not in the library";
    auto* libraryTabs = waitFor<QTabBar>(QStringLiteral("analysisTabs"));
    ASSERT_TRUE(libraryTabs);
    QTest::mouseClick(libraryTabs, Qt::LeftButton, {}, libraryTabs->tabRect(1).center());
    EXPECT_TRUE(waitFor(QStringLiteral("Weekly noise"))) << "report not in the library";
    shot(QStringLiteral("library"));
  }

  // Waits in real time with the clock held (a web view's page loads in processes of its own).
  bool waitReal(const std::function<bool()>& done, int limitMs = 60000) {
    QElapsedTimer real;
    real.start();
    while (!done()) {
      if (real.elapsed() > limitMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QThread::msleep(2);
    }
    return true;
  }
  // The result of a script in the page, waited for.
  QVariant pageScript(QWebEnginePage* page, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    waitReal([&] { return result->has_value(); }, 30000);
    return result->value_or(QVariant());
  }

  // A hosted project's settings are in the environment (QUORVEL_CLOUD_*): no embedded back end.
  bool hostedCloud_ = false;
  // Whether what the program hands the desktop's browser starts a process with the address on its command
  // line, as a browser is started.
  bool browser_ = false;
  QList<QUrl> handedToBrowser_;
  std::vector<std::unique_ptr<QProcess>> browsers_;
  // Confirms a new account's e-mail address before its first sign-in, where the cloud sends real e-mails.
  std::function<void(const QString& email)> verifyEmail_;

  QTemporaryDir data_;
  quorvel::VirtualScheduler scheduler_{QDateTime::currentMSecsSinceEpoch()};
  quorvel::ScopedSchedulerInstance useScheduler_{scheduler_};
  std::unique_ptr<AppComposition> root_;
  std::optional<QCoro::Task<>> started_;
  QStringList probed_;
  QStringList visited_;
  std::int64_t startMs_ = 0;
  QString shots_;
  int shotCount_ = 0;
};

// What another local user can read while a sign-in is under way: every process's command line (and, as the
// same user, every environment), and every file that others may read and that changed since `since`, in
// the folders given (but the skipped ones). Gives each text that holds a secret, as "where: text".
QStringList snoopFor(const QStringList& secrets, const QStringList& roots, const QStringList& skipped,
                     const QDateTime& since) {
  QStringList found;
  const auto look = [&](QByteArray text, const QString& where) {
    for (const QString& secret : secrets) {
      if (secret.isEmpty() || !text.contains(secret.toUtf8())) continue;
      found << where + QStringLiteral(": ") + QString::fromUtf8(text.replace('\0', ' ').left(4096));
      return;
    }
  };
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!pid.front().isDigit()) continue;
    for (const char* part : {"cmdline", "environ"}) {
      QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(part)));
      if (file.open(QIODevice::ReadOnly)) look(file.readAll(), file.fileName());
    }
  }
  std::function<void(const QString&)> walk = [&](const QString& folder) {
    if (skipped.contains(folder)) return;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& info : entries) {
      if (info.isDir()) {
        walk(info.filePath());
        continue;
      }
      struct stat st {};
      if (::stat(info.filePath().toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!(st.st_mode & S_IROTH) || info.lastModified() < since || info.size() > (64 << 20)) continue;
      QFile file(info.filePath());
      if (file.open(QIODevice::ReadOnly)) look(file.readAll(), info.filePath());
    }
  };
  for (const QString& root : roots) walk(root);
  return found;
}

// One HTTP/1.1 exchange with 127.0.0.1 over a plain socket, as another process makes it: the status and
// the head (0 and nothing when nothing answered within 5 s).
std::pair<int, QByteArray> rawExchange(std::uint16_t port, const QByteArray& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {0, {}};
  const timeval patience{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  QByteArray in;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
    char buffer[4096];
    ssize_t n = 0;
    while (!in.contains("\r\n\r\n") && (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) in.append(buffer, n);
  }
  ::close(fd);
  if (!in.startsWith("HTTP/1.1 ")) return {0, {}};
  return {in.mid(9, 3).toInt(), in.left(in.indexOf("\r\n\r\n"))};
}

// Another local user's sign-in at every port the program listens on, with whatever it has learnt of the page
// (an address with its key, the sign-in's state, the answer's port): its own account at the page, and the
// page's answer delivered to the answer's port. Gives what it managed.
QStringList signInAsAnother(const std::set<std::uint16_t>& ports, const QStringList& learnt) {
  QStringList done;
  QUrlQuery known;
  for (const QString& text : learnt) {
    const qsizetype at = text.indexOf(QStringLiteral("http://127.0.0.1:"));
    if (at >= 0) known = QUrlQuery(QUrl(text.mid(at).section(QLatin1Char(' '), 0, 0)));
  }
  const QString challenge = known.queryItemValue(QStringLiteral("code_challenge"));
  for (const std::uint16_t port : ports) {
    const QString redirect = known.hasQueryItem(QStringLiteral("redirect_uri"))
                                 ? known.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                                 : QStringLiteral("http://127.0.0.1:%1/").arg(port);
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("page_key"), known.queryItemValue(QStringLiteral("page_key")));
    form.addQueryItem(QStringLiteral("client_id"), known.queryItemValue(QStringLiteral("client_id")));
    form.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    form.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    form.addQueryItem(QStringLiteral("state"), known.queryItemValue(QStringLiteral("state")));
    form.addQueryItem(QStringLiteral("code_challenge"),
                      challenge.isEmpty() ? QStringLiteral("x") : challenge);
    form.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    form.addQueryItem(QStringLiteral("login_hint"), QStringLiteral("mallory@example.com"));
    form.addQueryItem(QStringLiteral("password"), QStringLiteral("mallory1"));
    const QByteArray body = form.toString(QUrl::FullyEncoded).toUtf8();
    const auto [status, head] = rawExchange(port,
                                            "POST /o/oauth2/auth HTTP/1.1\r\nHost: "
                                            "127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                            "Content-Length: " +
                                                QByteArray::number(body.size()) + "\r\n\r\n" + body);
    if (status != 302) continue;
    done << QStringLiteral("the page at %1 gave a code").arg(port);
    QUrl answer;
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith("location:")) answer = QUrl(QString::fromLatin1(line.mid(9).trimmed()));
    const auto [answered, ignored] = rawExchange(
        std::uint16_t(answer.port()), "GET " + answer.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    if (answered == 200) done << QStringLiteral("the answer port %1 took the code").arg(answer.port());
  }
  return done;
}

TEST_F(MainRoad, FromAFirstStartOfflineToASecondAccount) {
  ASSERT_NO_FATAL_FAILURE(registerAndSignIn(QStringLiteral("ana@example.com"), QStringLiteral("Ana Souza"),
                                            QStringLiteral("123456789")));
  EXPECT_FALSE(visited_.join(' ').contains(QStringLiteral("/status/notice")))
      << visited_.join(' ').toStdString();
  ASSERT_FALSE(probed_.isEmpty());
  EXPECT_EQ(probed_.first(), QStringLiteral("localhost"));

  // The account pages: an e-mail account may change its password; the evaluators list starts with the
  // user as its default evaluator, and both tables take a new row.
  const auto& side = t().components.customSideBar.accountSettings;
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.account.settings, QStringLiteral("/account/settings")));
  EXPECT_TRUE(waitFor(t().views.accountSettings.changePassword));
  ASSERT_NO_FATAL_FAILURE(
      openAccountPage(side.generalSettings.evaluators, QStringLiteral("/account/evaluators")));
  EXPECT_TRUE(waitFor(QStringLiteral("Ana Souza"))) << "no default evaluator";
  click(waitFor(QStringLiteral("addButton")));
  ASSERT_NO_FATAL_FAILURE(fillNewRow({QStringLiteral("Bruno Lima"), QStringLiteral("CREA-1234")}));
  EXPECT_EQ(count(QStringLiteral("delete")), 2);
  ASSERT_NO_FATAL_FAILURE(
      openAccountPage(side.generalSettings.analyzedCompanies, QStringLiteral("/account/analyzed-companies")));
  click(waitFor(QStringLiteral("addButton")));
  fillNewRow({QStringLiteral("Metal Works"), QStringLiteral("safety@metal.test"),
              QStringLiteral("12345678000190"), QStringLiteral("Porto Alegre")});
  EXPECT_EQ(count(QStringLiteral("delete")), 1);

  ASSERT_NO_FATAL_FAILURE(instrumentToReport());

  // The PDF, its texts set in the four Roboto faces (as its font entries name them).
  const QDir out(data_.filePath(QStringLiteral("out")));
  ASSERT_TRUE(runUntil([&] { return find(t().views.kavelReport.pdf) != nullptr; }, 60000)) << "no PDF button";
  click(find(t().views.kavelReport.pdf));
  ASSERT_TRUE(runUntil([&] { return !filesIn(out, QStringLiteral("*.pdf")).isEmpty(); }, 120000))
      << "no PDF written";
  const QStringList fonts = pdfFonts(filesIn(out, QStringLiteral("*.pdf")).front());
  for (const char* face : {"Roboto-Bold", "Roboto-Medium", "Roboto-Regular", "Roboto-Light"})
    EXPECT_TRUE(fonts.contains(QLatin1String(face)))
        << face << " missing among " << fonts.join(' ').toStdString();

  // The test exported to CSV and to the spreadsheet, both read back.
  for (const auto& [format, pattern] : {std::pair{QStringLiteral("Csv"), QStringLiteral("*.csv")},
                                        std::pair{QStringLiteral("Excel"), QStringLiteral("*.xlsx")}}) {
    // The button waits while an earlier export still runs.
    ASSERT_TRUE(runUntil(
        [&] {
          QWidget* button = find(QStringLiteral("exportButton"));
          return button != nullptr && button->isEnabled();
        },
        120000))
        << "the Export button stays disabled";
    click(find(QStringLiteral("exportButton")));
    CustomReportFileModal* question = nullptr;
    ASSERT_TRUE(runUntil([&] { return (question = anywhere<CustomReportFileModal>()) != nullptr; }));
    click(find(format, question));
    ASSERT_TRUE(runUntil([&] { return !filesIn(out, pattern).isEmpty(); }, 120000)) << format.toStdString();
  }
  {
    QFile csv(filesIn(out, QStringLiteral("*.csv")).front());
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    EXPECT_GT(lines.size(), 100) << "a four-minute test has a line per second";
    QFile sheet(filesIn(out, QStringLiteral("*.xlsx")).front());
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QByteArray bytes = sheet.readAll();
    EXPECT_TRUE(bytes.startsWith("PK")) << "not a zip archive";
    EXPECT_TRUE(bytes.contains("xl/worksheets/sheet1.xml"));
  }
  // Beside the pictures, the written files, to be opened by a person.
  if (!shots_.isEmpty()) {
    for (const QString& file : out.entryList(QDir::Files))
      QFile::copy(out.filePath(file), QDir(shots_).filePath(file));
  }

  ASSERT_NO_FATAL_FAILURE(libraryHoldsTheTestAndTheReport());

  // The language: the application bar and the page change at once.
  ASSERT_NO_FATAL_FAILURE(
      openAccountPage(side.generalSettings.application, QStringLiteral("/account/permissions")));
  for (const auto& [language, home] :
       {std::pair{LanguageEnum(LanguageEnum::portuguese), QStringLiteral("Início")},
        std::pair{LanguageEnum(LanguageEnum::spanish), QStringLiteral("Comenzar")},
        std::pair{LanguageEnum(LanguageEnum::english), QStringLiteral("Home")}}) {
    auto* dropdown = waitFor<CustomDropdown>(QStringLiteral("languageDropdown"));
    ASSERT_TRUE(dropdown);
    dropdown->pick(language.byte());
    runFor(300);
    shot(language.locale());
    auto* entry = find(QStringLiteral("menu:/home"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->accessibleName(), home);
    EXPECT_TRUE(waitFor(t().views.applicationSettings.language)) << language.locale().toStdString();
    EXPECT_TRUE(find(QStringLiteral("sideTile:") +
                     t().components.customSideBar.accountSettings.generalSettings.application))
        << "the side bar kept its language";
  }

  // A new password on the account settings page, typed as a user types it (the program's heap broke on
  // this path by the third try), then a sign-out and a sign-in with it.
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.account.settings, QStringLiteral("/account/settings")));
  ASSERT_NO_FATAL_FAILURE(changePassword(QStringLiteral("secret12"), QStringLiteral("better34")));
  EXPECT_TRUE(successAlertShown()) << "the password change failed";
  ASSERT_NO_FATAL_FAILURE(changePassword(QStringLiteral("better34"), QStringLiteral("better56")));
  ASSERT_NO_FATAL_FAILURE(changePassword(QStringLiteral("better56"), QStringLiteral("better78")));
  click(waitFor(QStringLiteral("menu:/home")));
  ASSERT_TRUE(reach(QStringLiteral("/home")));
  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("ana@example.com"), QStringLiteral("better78")));
  // A new name: the page shows it at once and, after leaving it, in the record the program holds and
  // shows again on a new visit.
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.account.settings, QStringLiteral("/account/settings")));
  ASSERT_NO_FATAL_FAILURE(changeName(QStringLiteral("Ana Souza Lima")));
  EXPECT_TRUE(successAlertShown()) << "the name change failed";
  click(waitFor(QStringLiteral("menu:/home")));
  ASSERT_TRUE(reach(QStringLiteral("/home")));
  EXPECT_TRUE(runUntil([] { return UserService::instance().user().name == QStringLiteral("Ana Souza Lima"); },
                       30000));
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.account.settings, QStringLiteral("/account/settings")));
  EXPECT_TRUE(runUntil(
      [&] {
        for (auto* f : window().findChildren<CustomTextFormField*>())
          if (f->isVisibleTo(&window()) && f->text() == QStringLiteral("Ana Souza Lima")) return true;
        return false;
      },
      30000))
      << "the new name is not on the settings page";

  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(registerAndSignIn(QStringLiteral("caio@example.com"), QStringLiteral("Caio Prado"),
                                            QStringLiteral("987654321")));
  runFor(1000);
  EXPECT_TRUE(UserService::instance().user().reports.empty());
  EXPECT_TRUE(UserService::instance().user().subscription.devices.empty());
  // The instrument is still plugged in, but this account has never opened it.
  click(waitFor(QStringLiteral("menu:/devices/main")));
  ASSERT_TRUE(reach(QStringLiteral("/devices/main")));
  EXPECT_TRUE(waitFor<CustomDeviceCard>());
  EXPECT_EQ(count<CustomTileDevices>(), 0) << "the first account's remembered instruments are shown";
}

// On its embedded defaults the program listens on no port at the sign-in page. The stand-in Google page opens
// one for itself while its window shows it, and the Apple page one while its dialog does (the answer of the
// Google page is taken from the window: no port). A slowloris and a silent-connect flood, then a connect
// storm against every port it then listens on, hold none of the program's own calls: it signs up,
// signs in, writes and reads meanwhile, and every call is answered.
TEST_F(MainRoad, OnlyAProviderPageListensAndAStormOfItHoldsNoCall) {
  using quorvel::test_support::listeningPorts;
  ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
  EXPECT_EQ(listeningPorts(), std::set<std::uint16_t>{});

  click(find(t().views.login.signInGoogle));
  ASSERT_TRUE(runUntil([&] { return !listeningPorts().empty(); }, 10000));
  EXPECT_TRUE(runUntil([&] { return anywhere<ProviderPageView>() != nullptr; }, 1000))
      << "the Google page is not in the program's window";
  EXPECT_EQ(listeningPorts().size(), 1u) << "listening on more than the Google page's port";
  auto apple = CloudServices::instance().serveApplePage();
  ASSERT_TRUE(apple.holder);
  const std::set<std::uint16_t> ports = listeningPorts();

  // The program's own transport and back end, with clients of the test's own beside the program's.
  const auto& settings = CloudServices::instance().settings();
  quorvel::cloud::MemorySessionStore sessions;
  quorvel::cloud::IdentityClient identity(settings, sessions, scheduler_,
                                          quorvel::cloud::CloudHttp::shared());
  quorvel::cloud::DocumentClient documents(settings, identity, scheduler_,
                                           quorvel::cloud::CloudHttp::shared());
  int failures = 0;
  int rounds = 0;
  qint64 slowestMs = 0;
  const auto timed = [&](const char* what, QCoro::Task<void> call) {
    QElapsedTimer took;
    took.start();
    try {
      quorvel::cloud::test::await(std::move(call));
    } catch (const std::exception& e) {
      ++failures;
      ADD_FAILURE() << what << ": " << e.what();
    }
    slowestMs = std::max(slowestMs, took.elapsed());
  };
  const auto round = [&] {
    const QString email = QStringLiteral("storm%1@example.com").arg(rounds++);
    timed("sign-up", identity.signUp(email, QStringLiteral("secret12")));
    identity.signOut();
    timed("sign-in", identity.signInWithPassword(email, QStringLiteral("secret12")));
    if (!identity.currentUser()) return;
    const QString uid = identity.currentUser()->uid;
    timed("write", documents.update(QStringLiteral("users"), uid, {{"name", "Storm"}}));
    const auto read = [&]() -> QCoro::Task<void> {
      const auto record = co_await documents.get(QStringLiteral("users"), uid);
      if (record.value("name", "") != "Storm") throw std::runtime_error("the record read back differs");
    };
    timed("read", read());
  };
  // The calls under attack are timed beside calls of the same run without one, for the log.
  const auto slowestOf = [&](int count) {
    slowestMs = 0;
    for (int i = 0; i < count; ++i) round();
    return slowestMs;
  };
  constexpr int kRounds = 3;
  const qint64 quiet = std::max<qint64>(slowestOf(kRounds), 1);
  qint64 flooded = 0;
  {
    quorvel::test_support::PortFlood flood(ports);
    // The flood's connections are in before the calls begin.
    QThread::msleep(500);
    flooded = slowestOf(kRounds);
    EXPECT_GT(flood.connects(), 0);
  }
  qint64 stormed = 0;
  {
    // For as long as the calls take; paced, so that it cannot take every core of a small machine.
    quorvel::test_support::ConnectStorm storm(ports, 600000);
    EXPECT_TRUE(waitReal([&] { return storm.connects() > 2000; }, 30000)) << "the storm did not start";
    const long before = storm.connects();
    stormed = slowestOf(kRounds);
    EXPECT_TRUE(storm.running());
    EXPECT_GT(storm.connects(), before) << "the storm stopped during the calls";
  }
  std::cout << rounds << " rounds of calls; the slowest call " << quiet << " ms alone, " << flooded
            << " ms in the flood, " << stormed << " ms in the storm\n";
  EXPECT_EQ(rounds, 3 * kRounds);
  // With the pages' listeners on the back end's thread, calls in the storm waited 20 to 30 s, and some had
  // no reply within 30 s, against a second or two alone. The figures above are printed, not compared: on a
  // busy machine of two cores the paced storm's own work slows the calls about as much, so a ratio says how
  // fast the machine is, not whether the storm holds them; every call answered in the storm does.
  EXPECT_EQ(failures, 0) << "a call had no answer beside the flood or the storm";

  // Each page's port goes with it.
  apple.holder.reset();
  CloudServices::instance().google().cancel();
  EXPECT_TRUE(runUntil([&] { return listeningPorts().empty(); }, 10000))
      << "still listening on " << listeningPorts().size() << " ports";
}

// The desktop's browser as the program starts it: what the program hands it is on a command line.
class MainRoadWithABrowser : public MainRoad {
 protected:
  void SetUp() override {
    browser_ = true;
    MainRoad::SetUp();
  }
  bool signedInAs(const QString& email) {
    const auto& user = CloudServices::instance().identity().currentUser();
    return user && user->email == email;
  }
};

// On the embedded defaults the stand-in Google page shows in the program's own window. While it is open,
// another local user that reads every process's command line and environment and every file it may read
// learns neither the page's key nor the sign-in's state, and its own sign-in at every port the program
// listens on does not sign the program in; the user's sign-in in the window does.
TEST_F(MainRoadWithABrowser, NobodyButTheProgramsOwnWindowOpensOrAnswersTheGooglePage) {
  using quorvel::test_support::listeningPorts;
  const QDateTime since = QDateTime::currentDateTime().addSecs(-2);
  ASSERT_TRUE(reach(QStringLiteral("/auth/login")));
  click(find(t().views.login.signInGoogle));
  std::set<std::uint16_t> ports;
  ASSERT_TRUE(runUntil(
      [&] {
        ports = listeningPorts();
        return !ports.empty() && (anywhere<ProviderPageView>() || !browsers_.empty());
      },
      10000));
  // The secrets, as this test knows them: from the window's page, or from what the browser was handed.
  QStringList secrets;
  const auto keep = [&](const QUrl& url) {
    const QUrlQuery q(url);
    for (const char* name : {"page_key", "state"}) secrets << q.queryItemValue(QLatin1String(name));
  };
  for (const QUrl& url : handedToBrowser_) keep(url);
  QPointer<ProviderPageView> view = anywhere<ProviderPageView>();
  if (view) {
    QWebEnginePage* page = view->webView()->page();
    EXPECT_TRUE(waitReal([&] {
      return pageScript(page, QStringLiteral("document.forms.length")).toInt() == 1;
    })) << "the page did not load";
    keep(page->url());
  }
  secrets.removeAll(QString());
  secrets.removeDuplicates();
  ASSERT_EQ(secrets.size(), 2) << secrets.join(' ').toStdString();

  const QString home = QDir::homePath();
  const QStringList learnt =
      snoopFor(secrets, {data_.path(), QDir::tempPath(), QStringLiteral("/dev/shm"), home},
               {home + QStringLiteral("/.cache/ccache")}, since);
  EXPECT_TRUE(learnt.isEmpty()) << learnt.join('\n').toStdString();

  // Another user's own account at every port, with what it learnt; the program keeps its event loop
  // meanwhile.
  auto attack = std::async(std::launch::async, [ports, learnt] { return signInAsAnother(ports, learnt); });
  ASSERT_TRUE(
      waitReal([&] { return attack.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const QStringList managed = attack.get();
  EXPECT_TRUE(managed.isEmpty()) << managed.join('\n').toStdString();
  waitReal([&] { return signedInAs(QStringLiteral("mallory@example.com")); }, 3000);
  EXPECT_FALSE(signedInAs(QStringLiteral("mallory@example.com"))) << "signed in to the other user's account";

  // The user's own first sign-in, typed into the window.
  ASSERT_TRUE(view) << "the Google page is not in the program's window";
  view->webView()->page()->runJavaScript(
      QStringLiteral("document.querySelector('input[name=login_hint]').value = 'kira@example.com';"
                     "document.querySelector('input[name=password]').value = 'provider1';"
                     "document.forms[0].submit();"));
  ASSERT_TRUE(waitReal([&] { return view.isNull(); })) << "the window stayed after the page's answer";
  ASSERT_TRUE(reach(QStringLiteral("/auth/complete-data")));
  EXPECT_TRUE(signedInAs(QStringLiteral("kira@example.com")));
  EXPECT_TRUE(listeningPorts().empty()) << "still listening on " << listeningPorts().size() << " ports";
  EXPECT_TRUE(browsers_.empty()) << "the browser was handed " << handedToBrowser_.size() << " addresses";
}

// The account settings page's edits of the name and the company, then a sign-out from that page itself (the
// page is taken down only after the sign-out has emptied the held record): a new sign-in finds them on the
// page, in the record the program holds and in the record the back end keeps. Twice: the second time after
// three password changes.
TEST_F(MainRoad, SettingsEditsSurviveASignOutFromTheSettingsPage) {
  const QString email = QStringLiteral("lia@example.com");
  ASSERT_NO_FATAL_FAILURE(registerAndSignIn(email, QStringLiteral("Lia Souza"), QStringLiteral("123456789")));
  const auto& side = t().components.customSideBar.accountSettings;
  const auto& v = t().views.accountSettings;
  struct Round {
    int passwordChanges;
    QString name, company, register_, address;
  };
  const Round rounds[] = {
      {0, QString::fromUtf8("Lia Souza Prado"), QString::fromUtf8("Acústica Prado"),
       QString::fromUtf8("12.345.678/0001-90"), QString::fromUtf8("Rua das Flores, 10")},
      {3, QString::fromUtf8("Lia Prado Reis"), QString::fromUtf8("Ruído Zero Ltda"),
       QString::fromUtf8("98.765.432/0001-10"), QString::fromUtf8("Avenida Central, 200")},
  };
  QString password = QString::fromUtf8("secret12");
  int passwords = 0;
  for (const Round& round : rounds) {
    SCOPED_TRACE(testing::Message() << "after " << round.passwordChanges << " password changes");
    ASSERT_NO_FATAL_FAILURE(openAccountPage(side.account.settings, QStringLiteral("/account/settings")));
    for (int i = 0; i < round.passwordChanges; ++i) {
      const QString next = QString::fromUtf8("better%1").arg(++passwords, 2, 10, QLatin1Char('0'));
      ASSERT_NO_FATAL_FAILURE(changePassword(password, next));
      ASSERT_TRUE(successAlertShown()) << "password change " << i + 1 << " failed";
      password = next;
    }
    ASSERT_NO_FATAL_FAILURE(changeSetting(userCardButton(v.changeName), round.name));
    EXPECT_TRUE(successAlertShown()) << "the name change failed";
    ASSERT_NO_FATAL_FAILURE(changeSetting(companyCardButton(v.changeName), round.company));
    ASSERT_NO_FATAL_FAILURE(changeSetting(companyCardButton(v.changeCompanyRegister), round.register_));
    ASSERT_NO_FATAL_FAILURE(changeSetting(companyCardButton(v.changeAddress), round.address));
    shot(QStringLiteral("settings-edited"));
    ASSERT_EQ(path(), QStringLiteral("/account/settings"));
    ASSERT_NO_FATAL_FAILURE(signOut());

    ASSERT_NO_FATAL_FAILURE(signIn(email, password));
    const UserModel& held = UserService::instance().user();
    EXPECT_EQ(held.name.value_or(QString()).toStdString(), round.name.toStdString());
    EXPECT_EQ(held.company.name.toStdString(), round.company.toStdString());
    EXPECT_EQ(held.company.register_.toStdString(), round.register_.toStdString());
    EXPECT_EQ(held.company.address.toStdString(), round.address.toStdString());
    ASSERT_NO_FATAL_FAILURE(openAccountPage(side.account.settings, QStringLiteral("/account/settings")));
    for (const QString& value : {round.name, round.company, round.register_, round.address})
      EXPECT_TRUE(fieldShows(value)) << value.toStdString() << " is not on the settings page";
    shot(QStringLiteral("settings-after-sign-in"));

    const nlohmann::json record = storedUserRecord(email, password);
    const nlohmann::json fields = record.value("fields", nlohmann::json::object());
    EXPECT_EQ(fields.value("name", nlohmann::json::object()).value("stringValue", ""),
              round.name.toStdString())
        << record.dump();
    const nlohmann::json company = fields.value("company", nlohmann::json::object())
                                       .value("mapValue", nlohmann::json::object())
                                       .value("fields", nlohmann::json::object());
    for (const auto& [key, value] : {std::pair{"name", round.company}, std::pair{"register", round.register_},
                                     std::pair{"address", round.address}}) {
      EXPECT_EQ(company.value(key, nlohmann::json::object()).value("stringValue", ""), value.toStdString())
          << key << " in " << record.dump();
    }
  }
}

// The notifications page writes its read marks and removals when it is left; a sign-out from the page
// itself empties the held record before the page is taken down. Each way of changing the list, then a
// sign-out from the page: the back end keeps the changes, and a new sign-in shows them.
TEST_F(MainRoad, NotificationChangesSurviveASignOutFromTheNotificationsPage) {
  const QString email = QStringLiteral("rui@example.com");
  const QString password = QStringLiteral("secret12");
  ASSERT_NO_FATAL_FAILURE(registerAndSignIn(email, QStringLiteral("Rui Prado"), QStringLiteral("123456789")));
  ASSERT_NO_FATAL_FAILURE(signOut());
  const QString& pageTitle = t().components.customSideBar.accountSettings.account.notifications;
  const QString titles[] = {QString::fromUtf8("Firmware 2.1"), QString::fromUtf8("Manutenção"),
                            QString::fromUtf8("Novo relatório")};
  struct Round {
    const char* what;
    int close;  // the tile closed, -1 for none
    bool deleteAll;
    std::array<const char*, 3> stored;
  };
  const Round rounds[] = {
      {"one tile closed", 1, false, {"read", "deleted", "read"}},
      {"all deleted", -1, true, {"deleted", "deleted", "deleted"}},
      {"only looked at", -1, false, {"read", "read", "read"}},
  };
  // Nothing a sign-out from the page does is an error: no write is refused, none is logged or published.
  QStringList errors;
  QObject errorWatch;
  QObject::connect(ZorpException::streamException(), &ZorpExceptionStream::received, &errorWatch,
                   [&errors](const ResponseStatusModel& r) { errors << r.message; });
  int roundNumber = 0;
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    const std::string prefix = "r" + std::to_string(++roundNumber) + "-";
    // Three unread notifications, newest first, as the back end writes them.
    nlohmann::json values = nlohmann::json::array();
    for (int i = 0; i < 3; ++i) {
      const auto text = [](const std::string& v) { return nlohmann::json{{"stringValue", v}}; };
      values.push_back({{"mapValue",
                         {{"fields",
                           {{"id", text(prefix + std::to_string(i))},
                            {"title", text(titles[i].toStdString())},
                            {"message", text("m")},
                            {"createdAt", {{"integerValue", std::to_string(3000 - i * 1000)}}},
                            {"status", text("unread")}}}}}});
    }
    accountDocument(email, password, "user_notifications",
                    {{"notifications", {{"arrayValue", {{"values", values}}}}}});
    ASSERT_NO_FATAL_FAILURE(signIn(email, password));
    ASSERT_TRUE(runUntil([] { return UserService::instance().user().notifications.size() == 3; }, 30000));
    ASSERT_NO_FATAL_FAILURE(openAccountPage(pageTitle, QStringLiteral("/account/notifications")));
    ASSERT_TRUE(runUntil([&] { return count<CustomNotificationTile>() == 3; }, 30000));
    if (round.close >= 0) {
      QWidget* tile = nullptr;
      for (auto* candidate : window().findChildren<CustomNotificationTile*>()) {
        auto* title = candidate->findChild<QLabel*>(QStringLiteral("notificationTitle"));
        if (candidate->isVisibleTo(&window()) && title && title->text() == titles[round.close])
          tile = candidate;
      }
      ASSERT_TRUE(tile);
      click(tile->findChild<QWidget*>(QStringLiteral("notificationClose")));
    }
    if (round.deleteAll) click(find(QStringLiteral("deleteAll")));
    int shown = 0;
    for (const char* status : round.stored) shown += std::string(status) != "deleted";
    EXPECT_TRUE(runUntil([&] { return count<CustomNotificationTile>() == shown; }, 10000));
    shot(QStringLiteral("notifications-changed"));
    ASSERT_EQ(path(), QStringLiteral("/account/notifications"));
    errors.clear();
    ASSERT_NO_FATAL_FAILURE(signOut());
    runFor(500);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();

    const nlohmann::json document = accountDocument(email, password, "user_notifications");
    std::map<std::string, std::string> stored;
    for (const auto& v : document.value("fields", nlohmann::json::object())
                             .value("notifications", nlohmann::json::object())
                             .value("arrayValue", nlohmann::json::object())
                             .value("values", nlohmann::json::array())) {
      const auto fields =
          v.value("mapValue", nlohmann::json::object()).value("fields", nlohmann::json::object());
      stored[fields.value("id", nlohmann::json::object()).value("stringValue", "")] =
          fields.value("status", nlohmann::json::object()).value("stringValue", "");
    }
    ASSERT_EQ(stored.size(), 3u) << document.dump();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(stored[prefix + std::to_string(i)], round.stored[i]) << titles[i].toStdString();

    // Signed in again: the program reads the changes back, and the page shows what was not removed.
    ASSERT_NO_FATAL_FAILURE(signIn(email, password));
    EXPECT_TRUE(runUntil(
        [&] {
          const auto& held = UserService::instance().user().notifications;
          return held.size() == 3 && std::all_of(held.begin(), held.end(), [](const NotificationModel& n) {
                   return n.status != NotificationsStatusEnum::unread;
                 });
        },
        30000));
    ASSERT_NO_FATAL_FAILURE(openAccountPage(pageTitle, QStringLiteral("/account/notifications")));
    EXPECT_TRUE(runUntil([&] { return count<CustomNotificationTile>() == shown; }, 10000));
    runFor(300);
    EXPECT_EQ(count<CustomNotificationTile>(), shown);
    click(waitFor(QStringLiteral("menu:/home")));
    ASSERT_TRUE(reach(QStringLiteral("/home")));
    ASSERT_NO_FATAL_FAILURE(signOut());
  }
}

// A stored sign-in or application setting that does not read as the program writes it (a hand edit, a
// crash half way through a write, another version): the program starts on the sign-in page, and the bad
// record is not used.
struct StoredRecord {
  const char* what;
  const char* file;  // in the data folder
  std::string content;
  bool sessionDropped;  // the stored sign-in is removed from the secrets file
};

void PrintTo(const StoredRecord& record, std::ostream* out) { *out << record.what; }

std::string secretsWithSession(const std::string& session) {
  return nlohmann::json{{"cloud_session", session}}.dump();
}

class MainRoadFromStoredRecords : public MainRoad, public testing::WithParamInterface<StoredRecord> {
 protected:
  void SetUp() override {
    const QDir app(data_.filePath(QStringLiteral("app")));
    app.mkpath(QStringLiteral("."));
    QFile file(app.filePath(QString::fromLatin1(GetParam().file)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(GetParam().content));
    file.close();
    MainRoad::SetUp();
  }
  nlohmann::json secrets() {
    QFile file(data_.filePath(QStringLiteral("app/secrets.json")));
    if (!file.open(QIODevice::ReadOnly)) return nlohmann::json::object();
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
  }
};

TEST_P(MainRoadFromStoredRecords, StartsOnTheSignInPageWithoutTheBadRecord) {
  ASSERT_TRUE(root_->window()) << "the start ended on a problem page";
  ASSERT_TRUE(reach(QStringLiteral("/auth/login"), 30000));
  EXPECT_FALSE(AuthService::instance().isUserLogged());
  if (GetParam().sessionDropped) {
    EXPECT_FALSE(secrets().contains("cloud_session")) << secrets().dump();
  } else {
    // The unreadable settings are not used: the language is the fallback one.
    EXPECT_EQ(AppSettingsService::instance().appSettings().language, LanguageEnum::english);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WrongShapes, MainRoadFromStoredRecords,
    testing::Values(
        StoredRecord{
            "a uid of another type", "secrets.json",
            secretsWithSession(R"({"uid":12345,"idToken":"a.b.c","refreshToken":"r","expiresAtMs":1})"),
            true},
        StoredRecord{
            "an expiry of another type", "secrets.json",
            secretsWithSession(R"({"uid":"u1","idToken":"a.b.c","refreshToken":"r","expiresAtMs":"soon"})"),
            true},
        StoredRecord{"a truncated sign-in", "secrets.json",
                     secretsWithSession(R"({"uid":"u1","idToken":"a.b.c","refre)"), true},
        StoredRecord{
            "an expiry out of range", "secrets.json",
            secretsWithSession(R"({"uid":"u1","idToken":"a.b.c","refreshToken":"r","expiresAtMs":1e300})"),
            true},
        StoredRecord{"a uid that is a path", "secrets.json",
                     secretsWithSession(
                         R"({"uid":"../users/u2","idToken":"a.b.c","refreshToken":"r","expiresAtMs":1})"),
                     true},
        // The secret store reads texts only: this one is never seen, and stays where it is unused.
        StoredRecord{"a sign-in that is no text", "secrets.json", R"({"cloud_session":{"uid":"u1"}})", false},
        StoredRecord{"a language of another type", "settings.json",
                     R"({"applicationSettings":"{\"language\":3}"})", false},
        StoredRecord{"a truncated settings file", "settings.json", R"({"applicationSettings":"{\"langu)",
                     false},
        StoredRecord{"a language out of range", "settings.json",
                     R"({"applicationSettings":"{\"language\":\"klingon\"}"})", false}),
    [](const testing::TestParamInfo<StoredRecord>& row) {
      std::string name;
      for (const char c : std::string(row.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Only the project id of a hosted project set: the start stops on the status page, which names the settings
// that are missing, rather than failing later at the first call with a network message.
class MainRoadWithHalfAProject : public MainRoad {
 protected:
  void SetUp() override {
    hostedCloud_ = true;
    qputenv("QUORVEL_CLOUD_PROJECT_ID", "demo-project");
    qunsetenv("QUORVEL_CLOUD_FIRESTORE_HOST");
    qunsetenv("QUORVEL_CLOUD_IDENTITY_HOST");
    MainRoad::SetUp();
  }
  void TearDown() override {
    MainRoad::TearDown();
    qunsetenv("QUORVEL_CLOUD_PROJECT_ID");
  }
};

TEST_F(MainRoadWithHalfAProject, TheStartStopsOnAPageThatNamesTheMissingSettings) {
  EXPECT_EQ(root_->window(), nullptr);
  QWidget* page = root_->startProblemPage();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->isVisible());
  auto* notice = page->findChild<AppStatusNoticeView*>();
  ASSERT_TRUE(notice);
  const QStringList shown = notice->shownTexts();
  EXPECT_TRUE(shown.contains(t().views.appStatus.cloudSettingsTitle)) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("QUORVEL_CLOUD_FIRESTORE_HOST")))
      << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("QUORVEL_CLOUD_IDENTITY_HOST")))
      << shown.join(" | ").toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("QUORVEL_CLOUD_PROJECT_ID")));
  runFor(2000);
  EXPECT_TRUE(page->isVisible()) << "the page did not stay";
}

// The same road on a hosted project whose identity and document hosts are the hosted services' emulators
// (the document one enforcing the project's rules file); no embedded back end runs. The e-mails of
// verification are read from the identity emulator, as a user reads them in a mailbox.
class MainRoadOnEmulators : public MainRoad {
 protected:
  using Json = nlohmann::json;

  void SetUp() override {
    ASSERT_TRUE(emulatorData_.isValid());
    const QDir folder(emulatorData_.path());
    folder.mkpath(QStringLiteral("documents"));
    folder.mkpath(QStringLiteral("identity"));
    QString why;
    documents_ = quorvel::cloud::test::startDocumentEmulator(folder.filePath(QStringLiteral("documents")),
                                                             QStringLiteral(QUORVEL_DATABASE_RULES_FILE),
                                                             getpid(), why);
    if (documents_) {
      identity_ = quorvel::cloud::test::startIdentityEmulator(folder.filePath(QStringLiteral("identity")),
                                                              getpid(), why);
    }
    if (!documents_ || !identity_) {
      // In CI a missing emulator fails the run.
      if (quorvel::cloud::test::maySkipUnavailable()) {
        GTEST_SKIP() << "the emulators are not available here: " << why.toStdString();
      }
      GTEST_FAIL() << "the emulators are not available in a CI run: " << why.toStdString();
    }
    const QByteArray identityBase = "http://127.0.0.1:" + QByteArray::number(identity_->port);
    const QByteArray documentsBase = "http://127.0.0.1:" + QByteArray::number(documents_->port);
    for (const auto& [name, value] : settings(identityBase, documentsBase)) qputenv(name, value);
    hostedCloud_ = true;
    verifyEmail_ = [this](const QString& email) { confirmEmail(email); };
    MainRoad::SetUp();
  }

  void TearDown() override {
    if (root_) MainRoad::TearDown();
    for (const auto& [name, value] : settings({}, {})) qunsetenv(name);
    if (identity_) quorvel::cloud::test::stopProcessGroup(identity_->group);
    if (documents_) quorvel::cloud::test::stopProcessGroup(documents_->group);
  }

  static std::vector<std::pair<const char*, QByteArray>> settings(const QByteArray& identity,
                                                                  const QByteArray& documents) {
    return {{"QUORVEL_CLOUD_PROJECT_ID", quorvel::cloud::test::kEmulatorProject},
            {"QUORVEL_CLOUD_API_KEY", "test-key"},
            {"QUORVEL_CLOUD_IDENTITY_HOST", identity + "/identitytoolkit.googleapis.com"},
            {"QUORVEL_CLOUD_SECURE_TOKEN_HOST", identity + "/securetoken.googleapis.com"},
            {"QUORVEL_CLOUD_FIRESTORE_HOST", documents},
            {"QUORVEL_CLOUD_FUNCTIONS_HOST", documents + "/no-functions"}};
  }

  Json identityCall(const QByteArray& method, const QByteArray& path, const Json& body = nullptr) {
    const auto [status, reply] = quorvel::cloud::test::loopbackExchange(
        identity_->port, method, path,
        body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
    return replyOf(status, reply);
  }
  Json identityApi(const char* call, const Json& body) {
    return identityCall(
        "POST", QByteArray("/identitytoolkit.googleapis.com/v1/accounts:") + call + "?key=test-key", body);
  }
  // The database as the project's administration sees it, past the rules.
  Json administration(const QByteArray& method, const QString& path, const Json& body = nullptr) {
    const QByteArray full = QByteArray("/v1/projects/") + quorvel::cloud::test::kEmulatorProject +
                            "/databases/(default)/documents/" + path.toUtf8();
    const auto [status, reply] = quorvel::cloud::test::loopbackExchange(
        documents_->port, method, full,
        body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), "owner");
    return replyOf(status, reply);
  }
  Json replyOf(int status, const QByteArray& reply) {
    lastStatus_ = status;
    Json parsed = Json::parse(reply.toStdString(), nullptr, false);
    if (parsed.is_object()) return parsed;
    ADD_FAILURE() << "not a JSON object (" << status << "): " << reply.toStdString();
    return Json::object();
  }

  void confirmEmail(const QString& email) {
    std::string code;
    const Json codes = identityCall(
        "GET", QByteArray("/emulator/v1/projects/") + quorvel::cloud::test::kEmulatorProject + "/oobCodes");
    for (const auto& c : codes.value("oobCodes", Json::array())) {
      if (c.value("email", "") == email.toStdString() && c.value("requestType", "") == "VERIFY_EMAIL")
        code = c.value("oobCode", "");
    }
    ASSERT_FALSE(code.empty()) << "no verification e-mail for " << email.toStdString() << ": "
                               << codes.dump();
    identityApi("update", {{"oobCode", code}});
    ASSERT_EQ(lastStatus_, 200);
  }

  // An account made on another computer, with its user record.
  QString accountElsewhere(const std::string& email) {
    const Json created =
        identityApi("signUp", {{"email", email}, {"password", "elsewhere1"}, {"returnSecureToken", true}});
    const std::string uid = created.value("localId", "");
    administration("PATCH", QStringLiteral("users/") + QString::fromStdString(uid),
                   {{"fields",
                     {{"id", {{"stringValue", uid}}},
                      {"email", {{"stringValue", email}}},
                      {"name", {{"stringValue", "Bia"}}}}}});
    // And the look-up document her program writes with it.
    administration("PATCH",
                   QStringLiteral("user_emails/") + UserRepository::lookUpKey(QString::fromStdString(email)),
                   {{"fields", {{"id", {{"stringValue", uid}}}, {"email", {{"stringValue", email}}}}}});
    return QString::fromStdString(uid);
  }

  // The visible widget of this type named so, in a dialog or the window.
  template <typename W = QWidget>
  W* shownAnywhere(const QString& name) {
    for (QWidget* w : QApplication::allWidgets()) {
      if (auto* found = qobject_cast<W*>(w); found && found->isVisible() && found->objectName() == name)
        return found;
    }
    return nullptr;
  }

  QTemporaryDir emulatorData_;
  std::optional<quorvel::cloud::test::EmulatorProcess> documents_;
  std::optional<quorvel::cloud::test::EmulatorProcess> identity_;
  int lastStatus_ = 0;
};

TEST_F(MainRoadOnEmulators, FromARegistrationToASecondAccountOnAHostedProject) {
  std::cout
      << "[ NOTE     ] account deletion is not on this road: it runs in the project's server functions, "
         "which no emulator here serves"
      << std::endl;
  RecordProperty("skipped_steps", "account deletion (the project's server functions)");
  const QString bia = accountElsewhere("bia@example.com");
  ASSERT_FALSE(bia.isEmpty());

  ASSERT_NO_FATAL_FAILURE(registerAndSignIn(QStringLiteral("ana@example.com"), QStringLiteral("Ana Souza"),
                                            QStringLiteral("123456789")));
  EXPECT_FALSE(visited_.join(' ').contains(QStringLiteral("/status/notice")))
      << visited_.join(' ').toStdString();
  const QString ana = *UserService::instance().user().id;
  Json record = administration("GET", QStringLiteral("users/") + ana);
  EXPECT_EQ(record["fields"]["email"]["stringValue"], "ana@example.com") << record.dump();

  // The account tables whose entries the report's wizard suggests.
  const auto& side = t().components.customSideBar.accountSettings;
  ASSERT_NO_FATAL_FAILURE(
      openAccountPage(side.generalSettings.evaluators, QStringLiteral("/account/evaluators")));
  EXPECT_TRUE(waitFor(QStringLiteral("Ana Souza"))) << "no default evaluator";
  click(waitFor(QStringLiteral("addButton")));
  ASSERT_NO_FATAL_FAILURE(fillNewRow({QStringLiteral("Bruno Lima"), QStringLiteral("CREA-1234")}));
  ASSERT_NO_FATAL_FAILURE(
      openAccountPage(side.generalSettings.analyzedCompanies, QStringLiteral("/account/analyzed-companies")));
  click(waitFor(QStringLiteral("addButton")));
  ASSERT_NO_FATAL_FAILURE(fillNewRow({QStringLiteral("Metal Works"), QStringLiteral("safety@metal.test"),
                                      QStringLiteral("12345678000190"), QStringLiteral("Porto Alegre")}));

  ASSERT_NO_FATAL_FAILURE(instrumentToReport());
  // The report is in the database, stamped with the account.
  Json reports = administration("GET", QStringLiteral("reports"));
  ASSERT_EQ(reports.value("documents", Json::array()).size(), 1u) << reports.dump();
  EXPECT_EQ(reports["documents"][0]["fields"]["userId"]["stringValue"], ana.toStdString());
  EXPECT_EQ(reports["documents"][0]["fields"]["name"]["stringValue"], "Weekly noise");
  ASSERT_NO_FATAL_FAILURE(libraryHoldsTheTestAndTheReport());

  // The password, changed in its dialog; the session goes on with the renewed tokens.
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.account.settings, QStringLiteral("/account/settings")));
  click(waitFor(t().views.accountSettings.changePassword));
  QWidget* dialog = nullptr;
  ASSERT_TRUE(
      runUntil([&] { return (dialog = shownAnywhere(QStringLiteral("passwordDialog"))) != nullptr; }, 5000));
  std::vector<CustomTextFormField*> fields;
  for (auto* f : dialog->findChildren<CustomTextFormField*>()) fields.push_back(f);
  std::sort(fields.begin(), fields.end(), [](QWidget* a, QWidget* b) {
    return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
  });
  ASSERT_EQ(fields.size(), 3u);
  typeInto(fields[0], QString::fromUtf8("secret12"));
  typeInto(fields[1], QString::fromUtf8("secret34"));
  typeInto(fields[2], QString::fromUtf8("secret34"));
  shot(QStringLiteral("password"));
  click(find(t().views.accountSettings.edit, dialog));
  ASSERT_TRUE(runUntil([&] { return shownAnywhere(QStringLiteral("passwordDialog")) == nullptr; }, 30000))
      << "the dialog stays";
  identityApi("signInWithPassword",
              {{"email", "ana@example.com"}, {"password", "secret34"}, {"returnSecureToken", true}});
  EXPECT_EQ(lastStatus_, 200) << "the new password does not sign in";
  identityApi("signInWithPassword",
              {{"email", "ana@example.com"}, {"password", "secret12"}, {"returnSecureToken", true}});
  EXPECT_EQ(lastStatus_, 400) << "the old password still signs in";

  // Access to the instruments given to the other account, found by its e-mail.
  ASSERT_NO_FATAL_FAILURE(
      openAccountPage(side.account.authorizations, QStringLiteral("/account/authorization")));
  click(waitFor(QStringLiteral("addButton")));
  ASSERT_NO_FATAL_FAILURE(fillNewRow({QStringLiteral("bia@example.com")}));
  ASSERT_TRUE(runUntil(
      [&] {
        const auto& given = UserService::instance().user().subscription.authorizationsGiven;
        return given.size() == 1 && given.front().id == bia;
      },
      30000))
      << "the grant did not land";
  runFor(1000);
  Json granted = administration("GET", QStringLiteral("user_subscriptions/") + bia);
  Json grantors = granted["fields"]["authorizations"]["arrayValue"]["values"];
  ASSERT_EQ(grantors.size(), 1u) << granted.dump();
  EXPECT_EQ(grantors[0]["mapValue"]["fields"]["id"]["stringValue"], ana.toStdString());
  Json given = administration("GET", QStringLiteral("user_subscriptions/") + ana);
  EXPECT_EQ(given["fields"]["authorizationsGiven"]["arrayValue"]["values"].size(), 1u) << given.dump();

  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(registerAndSignIn(QStringLiteral("caio@example.com"), QStringLiteral("Caio Prado"),
                                            QStringLiteral("987654321")));
  runFor(1000);
  const UserModel& caio = UserService::instance().user();
  EXPECT_NE(caio.id, std::optional<QString>(ana));
  EXPECT_TRUE(caio.reports.empty());
  EXPECT_TRUE(caio.subscription.devices.empty());
  EXPECT_TRUE(caio.subscription.authorizations.empty());
  EXPECT_TRUE(caio.subscription.authorizationsGiven.empty());
  click(waitFor(QStringLiteral("menu:/devices/main")));
  ASSERT_TRUE(reach(QStringLiteral("/devices/main")));
  EXPECT_TRUE(waitFor<CustomDeviceCard>());
  EXPECT_EQ(count<CustomTileDevices>(), 0) << "the first account's remembered instruments are shown";
  click(waitFor(QStringLiteral("menu:/analysis/main")));
  ASSERT_TRUE(reach(QStringLiteral("/analysis/main")));
  auto* libraryTabs = waitFor<QTabBar>(QStringLiteral("analysisTabs"));
  ASSERT_TRUE(libraryTabs);
  QTest::mouseClick(libraryTabs, Qt::LeftButton, {}, libraryTabs->tabRect(1).center());
  runFor(1000);
  EXPECT_FALSE(find(QStringLiteral("Weekly noise"))) << "the first account's report is shown";
}

}  // namespace
