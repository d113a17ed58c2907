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
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "app_composition.h"
#include "chart_test_fixture.h"
#include "core/controllers/navigation_controller.h"
#include "core/services/analyzed_companies_service.h"
#include "core/services/auth_service.h"
#include "core/services/evaluators_service.h"
#include "core/services/file_service.h"
#include "core/services/user_service.h"
#include "framework/router.h"
#include "main_app.h"
#include "i18n/translations.h"
#include "modules/analysis/widgets/tests_view.h"
#include "modules/auth/widgets/auth_form_field.h"
#include "shared/components/buttons/custom_hover_icon_button.h"
#include "shared/components/dropdowns/custom_dropdown.h"
#include "shared/components/fields/custom_text_form_field.h"
#include "shared/device/instrument_cards.h"
#include "modules/kavel/core/adapters/kavel_test_adapter.h"
#include "kavel_simulator/usb_bus.h"
#include "quorvel_async/virtual_scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"

namespace {

// Two decodable tests on the instrument: one with an audio recording, one whose audio files are empty.
void writeInstrumentTests(const QString& root) {
  for (int n = 1; n <= 2; ++n) {
    const QString folder = QStringLiteral("%1/TEST %2").arg(root).arg(n);
    QDir().mkpath(folder);
    KavelTestModel test = chart_fixture::makeTest(n == 1 ? 600 : 300, ActiveChannelEnum::mic);
    const auto log = KavelTestAdapter::encodeLog(test);
    QFile file(folder + QStringLiteral("/TEST.LOG"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(log.data()), static_cast<qint64>(log.size()));
    file.close();
    QByteArray index, mic0;
    if (n == 1) {
      // Header, then one entry: position 0 (start and end in MIC0), number 0, 1.5 s to 4 s.
      index = QByteArray(32, '\0');
      QByteArray entry(28, '\0');
      entry[0] = char(0xFF);
      const auto put64 = [&entry](int at, qint64 v) {
        for (int i = 0; i < 8; ++i) entry[at + i] = char((v >> (8 * i)) & 0xFF);
      };
      const auto put32 = [&entry](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) entry[at + i] = char((v >> (8 * i)) & 0xFF);
      };
      put64(4, test.createdAt + 1500);
      put64(12, test.createdAt + 4000);
      put32(20, 400);
      put32(24, 800);
      index.append(entry);
      mic0 = QByteArray(1024, '\x01');
    }
    for (const auto& [name, bytes] : {std::pair{"AUDIO.DIR", index}, std::pair{"MIC0.BIN", mic0},
                                      std::pair{"MIC1.BIN", QByteArray()}}) {
      QFile f(folder + QLatin1Char('/') + QLatin1String(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
  }
}

class MainRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid());
    writeInstrumentTests(data_.filePath(QStringLiteral("instrument")));
    qputenv("KAVEL_SIMULATOR_INSTRUMENTS", "KV0000000001");
    qputenv("KAVEL_SIMULATOR_TESTS_DIR", data_.filePath(QStringLiteral("instrument")).toLocal8Bit());
    qunsetenv("QUORVEL_NETWORK_PROBE_HOST");
    qunsetenv("QUORVEL_CLOUD_PROJECT_ID");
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
      co_return host == QStringLiteral("localhost") ? QStringList{QStringLiteral("127.0.0.1")} : QStringList{};
    };
    options.pickFolder = [this]() -> std::optional<QString> { return data_.filePath(QStringLiteral("out")); };
    options.openUrl = [](const QUrl&) {};
    QDir().mkpath(data_.filePath(QStringLiteral("out")));
    root_ = std::make_unique<AppComposition>(std::move(options));
    started_.emplace(root_->start());
    ASSERT_TRUE(runUntil([&] { return root_->window() != nullptr; }));
    QObject::connect(&window().router(), &framework::Router::routeChanged, &window(),
                     [this](const QString& p) {
                       visited_.append(QStringLiteral("%1@%2").arg(p).arg(scheduler_.nowMs() - startMs_));
                     });
  }

  void TearDown() override {
    runFor(500);
    root_->stop();
    root_.reset();
  }

  // One turn: the event loop first; virtual time moves only while no call to the cloud or the
  // plugin is open, and slowly while the plugin's worker streams a download.
  void step() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Outside an event loop deleteLater needs this; replaced pages would otherwise stay in the tree.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (root_->pendingExchanges() > 0) {
      QThread::usleep(50);
      return;
    }
    if (UsbTaskController::hasInstance()) {
      for (const auto& task : *UsbTaskController::instance().tasks()) {
        if (task.status == UsbStatusEnum::running) {
          QThread::usleep(200);
          scheduler_.advanceBy(1);
          return;
        }
      }
    }
    scheduler_.advanceBy(5);
  }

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
      ADD_FAILURE() << "at " << path().toStdString() << " after " << visited_.join(' ').toStdString() << "; open calls "
                    << root_->pendingExchanges() << ", signed in " << AuthService::instance().isUserLogged()
                    << ", status " << static_cast<int>(AuthService::instance().status());
    return ok;
  }

  void shot(const QString& what) {
    if (shots_.isEmpty() || !root_->window()) return;
    // A page's fade-in runs on the real clock: the picture shows it ended.
    for (auto* fade : window().findChildren<QPropertyAnimation*>()) fade->setCurrentTime(fade->duration());
    QString name = what;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    window().grab().save(QStringLiteral("%1/%2%3.png").arg(shots_).arg(++shotCount_, 2, 10, QChar('0')).arg(name));
  }

  // The visible widget of type W whose object name (or, failing that, accessible name) is `name`.
  template <typename W = QWidget>
  W* find(const QString& name = {}, QWidget* within = nullptr) {
    for (W* w : (within ? within : &window())->findChildren<W*>()) {
      if (!w->isVisibleTo(&window())) continue;
      if (name.isEmpty() || w->objectName() == name || w->accessibleName() == name || w->toolTip() == name) return w;
      if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == name) return w;
    }
    return nullptr;
  }
  template <typename W = QWidget>
  int count(const QString& name = {}) {
    int n = 0;
    for (W* w : window().findChildren<W*>()) {
      if (!w->isVisibleTo(&window())) continue;
      if (name.isEmpty() || w->objectName() == name || w->accessibleName() == name || w->toolTip() == name) ++n;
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
    ASSERT_TRUE(runUntil([&] { return path() == QStringLiteral("/home") || path() == QStringLiteral("/auth/notice") ||
                                      path() == QStringLiteral("/auth/login"); }));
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
      fields = authFields();
      ASSERT_GE(fields.size(), 2u);
      type(fields[0], email);
      type(fields[1], QStringLiteral("secret12"));
      click(find(QStringLiteral("Login"), find(QStringLiteral("LoginView"))));
      ASSERT_TRUE(reach(QStringLiteral("/home"), 600000));
    }
  }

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

TEST_F(MainRoad, FromAFirstStartOfflineToASecondAccount) {

  ASSERT_NO_FATAL_FAILURE(
      registerAndSignIn(QStringLiteral("ana@example.com"), QStringLiteral("Ana Souza"), QStringLiteral("123456789")));
  EXPECT_FALSE(visited_.join(' ').contains(QStringLiteral("/status/notice"))) << visited_.join(' ').toStdString();
  ASSERT_FALSE(probed_.isEmpty());
  EXPECT_EQ(probed_.first(), QStringLiteral("localhost"));

  // The account pages: an e-mail account may change its password; the evaluators list starts with the
  // user as its default evaluator, and both tables take a new row.
  const auto& side = t().components.customSideBar.accountSettings;
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.account.settings, QStringLiteral("/account/settings")));
  EXPECT_TRUE(waitFor(t().views.accountSettings.changePassword));
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.generalSettings.evaluators, QStringLiteral("/account/evaluators")));
  EXPECT_TRUE(waitFor(QStringLiteral("Ana Souza"))) << "no default evaluator";
  click(waitFor(QStringLiteral("addButton")));
  ASSERT_NO_FATAL_FAILURE(fillNewRow({QStringLiteral("Bruno Lima"), QStringLiteral("CREA-1234")}));
  EXPECT_EQ(count(QStringLiteral("delete")), 2);
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.generalSettings.analyzedCompanies, QStringLiteral("/account/analyzed-companies")));
  click(waitFor(QStringLiteral("addButton")));
  fillNewRow({QStringLiteral("Metal Works"), QStringLiteral("safety@metal.test"), QStringLiteral("12345678000190"),
              QStringLiteral("Porto Alegre")});
  EXPECT_EQ(count(QStringLiteral("delete")), 1);

  // The instrument: its card among the connected ones, then its page.
  click(waitFor(QStringLiteral("menu:/devices/main")));
  ASSERT_TRUE(reach(QStringLiteral("/devices/main")));
  auto* card = waitFor<CustomDeviceCard>();
  ASSERT_TRUE(card) << "no instrument card";
  click(card);
  ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/main")));

  // Its tests, both downloaded.
  const auto& kavelSide = t().components.customSideBar.devices;
  // A group's title lets the press through to the row that opens the group.
  auto* group = waitFor(QStringLiteral("sideGroup:") + kavelSide.deviceTests.deviceTests);
  ASSERT_TRUE(group);
  click(group->parentWidget());
  click(waitFor(QStringLiteral("sideTile:") + kavelSide.deviceTests.listed));
  ASSERT_TRUE(reach(QStringLiteral("/devices/kavel/tests")));
  ASSERT_TRUE(runUntil([&] { return count<CustomExpandedTestTile>() == 2; }, 30000)) << count<CustomExpandedTestTile>();
  shot(QStringLiteral("instrument-tests"));
  for (int n = 0; n < 2; ++n) {
    auto* tile = window().findChildren<CustomExpandedTestTile*>()[n];
    ASSERT_FALSE(tile->actionButtons().empty());
    click(tile->actionButtons().front());
    runFor(2000);
    shot(QStringLiteral("download"));
  }

  // The language: the application bar and the page change at once.
  ASSERT_NO_FATAL_FAILURE(openAccountPage(side.generalSettings.application, QStringLiteral("/account/permissions")));
  for (const auto& [language, home] : {std::pair{LanguageEnum(LanguageEnum::portuguese), QStringLiteral("Início")},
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
  }

  ASSERT_NO_FATAL_FAILURE(signOut());
  ASSERT_NO_FATAL_FAILURE(
      registerAndSignIn(QStringLiteral("caio@example.com"), QStringLiteral("Caio Prado"), QStringLiteral("987654321")));
  runFor(1000);
  EXPECT_TRUE(UserService::instance().user().reports.empty());
  EXPECT_TRUE(UserService::instance().user().subscription.devices.empty());
}

}  // namespace
