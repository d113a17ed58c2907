/*
 * Drives the report list and the report page through a real router and an offscreen-sized window,
 * with the cloud replaced by in-memory functions. A click goes from a tile to the router, the
 * opened page's cubit asks the bound cloud reports for the full report, and the fixture answers
 * from a map. The list itself is fed from a separate vector, so a report has to be in both
 * containers to be listed and opened. Two gates hold a read or a save half-way, which makes
 * loading and double-press states observable without timers. The fixture must install the
 * navigation and library ports before the first page is opened, and clear them after the last one
 * is left.
 */
#include "cloud/services/analyzed_companies_service.h"
#include "cloud/services/evaluators_service.h"
#include "framework/router.h"
#include "framework/router_outlet.h"
#include "i18n/translations.h"
#include "library_screens/analysis_module.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/widgets/reports_view.h"
#include "navigation/controllers/navigation_controller.h"
#include "platform/services/shared_pref_service.h"
#include "reports/kavel_reports_cubit.h"
#include "reports/kavel_reports_list_page.h"
#include "reports/kavel_reports_route.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_text_icon_button.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/styles/app_colors.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <coroutine>
#include <map>

namespace {

// Holds the cloud's answers until the test lets them through.
struct Gate {
  bool open = true;
  std::vector<std::coroutine_handle<>> waiting;
  // The awaiter keeps a reference to the gate, so the gate must outlive any coroutine parked on
  // it. An open gate never suspends: the awaiting code runs straight on, which is why tests that
  // leave the gates alone see finished reads and saves.
  auto operator co_await() {
    struct Awaiter {
      Gate& g;
      bool await_ready() const { return g.open; }
      void await_suspend(std::coroutine_handle<> h) { g.waiting.push_back(h); }
      void await_resume() const {}
    };
    return Awaiter{*this};
  }
  void release() {
    // The gate opens before anything is resumed, so a resumed coroutine that awaits it again
    // passes through instead of parking once more.
    open = true;
    // The list is moved out first, because a resumed coroutine may run arbitrary code, and a push
    // into the vector being iterated would invalidate the loop. Resumption happens inside this
    // call, on the caller's stack.
    for (auto h : std::exchange(waiting, {})) h.resume();
  }
};

struct Port : RouterPort {
  explicit Port(framework::Router& r) : router(r) {}
  QString currentPath() const override { return router.currentPath(); }
  void navigate(const QString& p, const QVariant& a) override { router.navigate(p, a); }
  bool canPop() const override { return router.canPop(); }
  void pop() override { router.pop(); }
  framework::Router& router;
};

// The instrument module's report screens as the program mounts them, without the rest of the module.
struct ReportsModule : framework::Module {
  void binds(framework::Bindings& b) override { KavelReportsRoute::binds(b); }
  std::vector<framework::Route> routes() const override {
    return {framework::Route::view("/reports", KavelReportsRoute::reportsPage()),
            framework::Route::view("/report", KavelReportsRoute::reportPage())};
  }
};

// The user reports service's save and full read, as the program binds them above the instrument module.
struct FakeCloudReports : KavelReportsRoute::CloudReports {
  std::function<QCoro::Task<ResponseStatusModel>(KavelReportModel&)> createReportFn;
  std::function<QCoro::Task<KavelReportsServices::ReportRead>(QString)> getReportFn;
  QCoro::Task<ResponseStatusModel> createReport(KavelReportModel& r) override { return createReportFn(r); }
  QCoro::Task<KavelReportsServices::ReportRead> getReport(QString id) override {
    return getReportFn(std::move(id));
  }
};

// The report screens require the evaluator and company lists and the cloud reports, which the program
// binds above them.
struct Root : framework::Module {
  explicit Root(std::shared_ptr<FakeCloudReports> reports) : cloud(std::move(reports)) {}
  void binds(framework::Bindings& b) override {
    auto reports = cloud;
    b.singleton<KavelReportsRoute::CloudReports>(
        [reports](const framework::ModuleInstance&) -> std::shared_ptr<KavelReportsRoute::CloudReports> {
          return reports;
        });
    // The factories below capture this address, so the module must outlive the services made from
    // it.
    SharedPrefService* p = &prefs;
    b.singleton<AnalyzedCompaniesService>(
        [p](const framework::ModuleInstance&) { return std::make_shared<AnalyzedCompaniesService>(*p); });
    b.singleton<EvaluatorsService>([p](const framework::ModuleInstance&) {
      return std::make_shared<EvaluatorsService>(*p, EvaluatorsService::UserRecordSource{});
    });
  }
  std::shared_ptr<FakeCloudReports> cloud;
  QTemporaryDir dir;
  // Declared after the temporary folder because its initialiser asks that folder for paths; it is
  // also destroyed before the folder is. Both stores write to files in there, so a run leaves the
  // real user's settings and secrets alone.
  SharedPrefService prefs{std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("settings.json"))),
                          std::make_unique<SecretStore>(QStringLiteral("quorvel-test"),
                                                        dir.filePath(QStringLiteral("secrets.json")),
                                                        SecretStore::Backend::FileOnly)};
  std::vector<framework::Route> routes() const override {
    return {
        framework::Route::module("/devices/kavel", [] { return std::make_unique<ReportsModule>(); }),
        framework::Route::view("/home", [](const framework::RouteContext&) { return new QLabel("home"); })};
  }
};

// The id is not set here but left to the model's own default; the fixture later uses it as the key
// that joins a list entry to its full report.
ReportModel report(const QString& name, const QString& deviceId, std::int64_t createdAt = 1'700'000'000'000) {
  ReportModel r;
  r.name = name;
  r.evaluatedCompany = QStringLiteral("ACME");
  r.deviceId = deviceId;
  r.deviceType = DeviceTypeEnum::kavel;
  r.testId = QStringLiteral("12:7:0");
  r.createdAt = createdAt;
  return r;
}

// Lets the deferred showing and layout of new widgets happen, so that they take clicks, and the pages
// left go.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // Deferred deletions are flushed explicitly, since processing events outside a running event
  // loop leaves them posted, and a search of the window could then still find a page that was
  // left.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void press(QWidget* w) {
  settle();
  // A fatal assertion leaves this helper alone, not the test that called it, so the caller runs on
  // after a null widget.
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  settle();
}

void closeDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QDialog*>(w)) {
      w->hide();
      w->deleteLater();
    }
  }
  QApplication::processEvents();
}

class KavelReportsListTest : public ::testing::Test {
 protected:
  // The router has already created its outlet as a child of the window when this runs, so the
  // outlet is looked up there and put into the layout to get a size that clicks can land on.
  void SetUp() override {
    (new QVBoxLayout(&window_))->addWidget(window_.findChild<framework::RouterOutlet*>());
    window_.resize(1280, 800);
    window_.show();
    NavigationController::reset();
    NavigationController::setRouter(&port_);
    AnalysisModule::setProcessReportPort([this] {
      // The vector is read on every call, so a test can fill it after set-up, and a deletion shows
      // up the next time the list is asked for.
      return ReportLibraryPort{.reports = [this] { return list_; },
                               .deleteReport = [this](QString id) -> QCoro::Task<ResponseStatusModel> {
                                 std::erase_if(list_, [&](const ReportModel& r) { return r.id == id; });
                                 co_return ResponseStatusModel{};
                               }};
    });
    auto& cloud = *cloudReports_;
    cloud.getReportFn = [this](QString id) -> QCoro::Task<KavelReportsServices::ReportRead> {
      // Waiting comes before counting, so a read held at the gate is not in the count until it is
      // released.
      co_await reading_;
      ++reads_;
      const auto stored = cloud_.find(id);
      // An id that is not stored gives a null report with a default status, not an exception.
      if (stored == cloud_.end()) co_return KavelReportsServices::ReportRead{ResponseStatusModel{}, nullptr};
      // A clone is handed out, so edits made on the page cannot reach the stored report unless
      // they are saved.
      co_return KavelReportsServices::ReportRead{ResponseStatusModel{},
                                                 std::make_shared<KavelReportModel>(stored->second.clone())};
    };
    cloud.createReportFn = [this](KavelReportModel& r) -> QCoro::Task<ResponseStatusModel> {
      // Counted before the gate, unlike reads, so a second save would be noticed even while the
      // first is still held. The report is a reference read again after the gate, so it must stay
      // alive until the release, and its values at that moment are what is stored.
      ++saves_;
      co_await saving_;
      cloud_[r.id] = r.clone();
      co_return ResponseStatusModel{};
    };
  }
  void TearDown() override {
    closeDialogs();
    // Leaving for the home page takes the report pages down while the ports they use are still in
    // place. The ports are cleared afterwards because both refer to this fixture, which is about
    // to be destroyed.
    router_.navigate("/home");
    AnalysisModule::setProcessReportPort({});
    NavigationController::setRouter(nullptr);
    NavigationController::reset();
  }

  // Two reports of this instrument (no device service here: its id is the empty one), "Line A" the newer,
  // and one of another instrument.
  void twoReports() {
    list_ = {report(QStringLiteral("Line A"), QString(), 1'700'000'100'000),
             report(QStringLiteral("Line B"), QString()),
             report(QStringLiteral("Other instrument"), QStringLiteral("dev-9"))};
    for (const ReportModel& r : list_) {
      KavelReportModel full;
      // Assigns just the base part, id included, and leaves the instrument's own sections at their
      // defaults.
      static_cast<ReportModel&>(full) = r;
      cloud_[r.id] = full;
    }
  }

  KavelReportsListView* listView() {
    // A non-fatal check, because fatal assertions cannot be used in a function that returns a
    // value; callers get null when the page is not mounted.
    EXPECT_TRUE(router_.navigate("/devices/kavel/reports"));
    settle();
    return window_.findChild<KavelReportsListView*>();
  }
  static QStringList tileNames(KavelReportsListView* v) {
    QStringList names;
    for (auto* tile : v->reportsView()->tiles())
      for (auto* cell : tile->findChildren<QWidget*>())
        if (!cell->accessibleName().isEmpty()) names << cell->accessibleName();
    return names;
  }
  void view(KavelReportsListView* v, int tile) {
    press(v->reportsView()->tiles().at(tile)->actionButtons()[0]);
  }

  QWidget window_;
  std::shared_ptr<FakeCloudReports> cloudReports_ = std::make_shared<FakeCloudReports>();
  // Member order matters: the window comes first as the outlet's parent, the fake cloud before the
  // module that shares it, and the port after the router it refers to.
  framework::Router router_{std::make_unique<Root>(cloudReports_), new framework::RouterOutlet(&window_)};
  Port port_{router_};
  std::vector<ReportModel> list_;
  std::map<QString, KavelReportModel> cloud_;
  Gate reading_;
  Gate saving_;
  int reads_ = 0;
  int saves_ = 0;
};

}  // namespace

TEST_F(KavelReportsListTest, InstrumentWithoutReportsShowsTheHeaderOnly) {
  // The list is not empty, so this also shows that filtering by instrument, not just an empty
  // source, leads to no tiles and no filter button.
  list_ = {report(QStringLiteral("Other instrument"), QStringLiteral("dev-9"))};
  KavelReportsListView* v = listView();
  ASSERT_NE(v, nullptr);
  auto* header = v->findChild<CustomMessageDivider*>();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->titleBlock()->text(), t().views.kavelReportsList.reports);
  EXPECT_EQ(header->subtitleBlock()->text(), t().views.kavelReportsList.subtitle);
  EXPECT_TRUE(v->reportsView()->tiles().empty());
  EXPECT_EQ(v->filterButton(), nullptr);
}

TEST_F(KavelReportsListTest, FilterButtonOpensAndClosesThePanel) {
  twoReports();
  KavelReportsListView* v = listView();
  // Three entries go in and two come out: "dev-9" differs from the empty device id used here.
  ASSERT_EQ(v->reportsView()->tiles().size(), 2u);
  EXPECT_FALSE(tileNames(v).contains(QStringLiteral("Other instrument")));
  ASSERT_NE(v->filterButton(), nullptr);
  EXPECT_EQ(v->filterButton()->icon(), QStringLiteral("filter"));
  EXPECT_EQ(v->filterButton()->textColor(), AppColors::white);
  EXPECT_EQ(v->reportsView()->filterPanel(), nullptr);

  press(v->filterButton());
  // The button is fetched again after the press, as the view may have replaced it while
  // rebuilding.
  ASSERT_NE(v->filterButton(), nullptr);
  EXPECT_EQ(v->filterButton()->icon(), QStringLiteral("filterSelected"));
  EXPECT_EQ(v->filterButton()->textColor(), AppColors::accent);
  EXPECT_NE(v->reportsView()->filterPanel(), nullptr);

  press(v->filterButton());
  EXPECT_EQ(v->filterButton()->icon(), QStringLiteral("filter"));
  EXPECT_EQ(v->filterButton()->textColor(), AppColors::white);
}

TEST_F(KavelReportsListTest, ViewOpensTheReportPageLoadingUntilTheReportIsRead) {
  twoReports();
  // Shut before the click; otherwise the read would finish during the press and the loading state
  // could not be seen.
  reading_.open = false;
  view(listView(), 1);
  EXPECT_EQ(router_.currentPath(), QStringLiteral("/devices/kavel/report"));
  auto holder = router_.get<KavelReportsCubit>();
  EXPECT_EQ(holder->state().status, KavelReportCubitStatusEnum::loading);
  EXPECT_NE(window_.findChild<CustomAppLoading*>(), nullptr);

  reading_.release();
  // The held read has completed inside the release, so no event processing is needed before
  // checking.
  EXPECT_EQ(reads_, 1);
  EXPECT_NE(holder->state().status, KavelReportCubitStatusEnum::loading);
  EXPECT_EQ(holder->report()->name, QStringLiteral("Line B"));
}

TEST_F(KavelReportsListTest, DeleteRemovesTheReportFromTheList) {
  twoReports();
  KavelReportsListView* v = listView();
  press(v->reportsView()->tiles().at(0)->actionButtons()[1]);
  QWidget* confirm = nullptr;
  // The confirmation is a top-level widget, so it is searched for across the application, and
  // hidden boxes are passed over.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("customAlertBox") && w->isVisible()) {
      confirm = w->findChild<QWidget*>(QStringLiteral("dialogButton:") +
                                       t().components.customDeleteConfirmationModal.delete_);
    }
  }
  ASSERT_NE(confirm, nullptr);
  press(confirm);
  // Three entries minus one leaves two, of which one belongs to the other instrument, hence the
  // single tile below.
  EXPECT_EQ(list_.size(), 2u);
  ASSERT_EQ(v->reportsView()->tiles().size(), 1u);
  EXPECT_TRUE(tileNames(v).contains(QStringLiteral("Line B")));
  EXPECT_FALSE(tileNames(v).contains(QStringLiteral("Line A")));
}

TEST_F(KavelReportsListTest, SavedReportOpensAgainWithTheSavedValues) {
  twoReports();
  view(listView(), 0);
  auto holder = router_.get<KavelReportsCubit>();
  ASSERT_EQ(holder->report()->name, QStringLiteral("Line A"));
  holder->setInformationValues(QStringLiteral("ACME"), QStringLiteral("Plant"), QStringLiteral("Rui"),
                               QStringLiteral("Saved name"), QStringLiteral("Ana"), QStringLiteral("08:00"));
  // With the gate shut the first save is still pending when the second call arrives; with it open
  // the first would be done and a second save would be legitimate.
  saving_.open = false;
  auto first = holder->handleCreateOrUpdateReport();
  auto second = holder->handleCreateOrUpdateReport();  // pressed again while the first save runs
  saving_.release();
  EXPECT_EQ(saves_, 1);

  // Leaving the page throws away unsaved edits only: the saved values stay.
  ASSERT_TRUE(router_.navigate("/devices/kavel/reports"));
  settle();
  EXPECT_EQ(holder->report()->name, QStringLiteral("Saved name"));
  view(window_.findChild<KavelReportsListView*>(), 0);
  // One read per visit makes two. The list entry still says "Line A", since saving changes the map
  // alone, so the new name below comes from the stored report.
  EXPECT_EQ(reads_, 2);  // read again, not taken from the last visit
  EXPECT_EQ(holder->report()->name, QStringLiteral("Saved name"));
}
