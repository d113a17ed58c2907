/*
 * Drives KavelReportsCubit through its services table, with lambdas, a fake router and a temporary
 * folder in place of the application around it. A test prepares fixture members such as the
 * device, the chart test or the stored report, builds the cubit with make(), sets its origin flags
 * where the path depends on them, and runs its coroutines to the end with QCoro::waitFor. Results
 * are read from the published state and from what the fakes recorded: saved JSON, requested test
 * paths, read counts and navigation. Where a test replaces an entry of the services table, it does
 * so before make(), because the cubit is constructed from that table.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "navigation/controllers/navigation_controller.h"
#include "platform/services/file_service.h"
#include "reports/constants/kavel_hearing_protection_constants.h"
#include "reports/kavel_reports_cubit.h"

namespace {

// Records navigation in plain fields that tests read back. One dialog is open at the start, so
// canPop() is true until the first pop(). pop() does not check the count: a second call takes
// dialogs to -1, and pops still shows 2.
class FakeRouter : public RouterPort {
 public:
  QString currentPath() const override { return path; }
  void navigate(const QString& p, const QVariant& a) override {
    path = p;
    args = a;
    ++navigations;
  }
  bool canPop() const override { return dialogs > 0; }
  void pop() override {
    --dialogs;
    ++pops;
  }
  QString path;
  QVariant args;
  int navigations = 0;
  int dialogs = 1;
  int pops = 0;
};

// Finishes without awaiting anything, so a test needs no timer or thread to get the outcome.
QCoro::Task<ResponseStatusModel> ready(ResponseStatusModel s) { co_return s; }
QCoro::Task<KavelReportsServices::ReportRead> readyRead(KavelReportsServices::ReportRead r) { co_return r; }

std::shared_ptr<KavelTestModel> testWith(ActiveChannelEnum channels, const QString& id, const QString& path) {
  auto t = std::make_shared<KavelTestModel>();
  t->enabledChannels = channels;
  t->id = id;
  t->path = path;
  return t;
}

class ReportsCubitTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs without a usable
  // temporary folder.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto files = std::make_unique<FileService>(dir_.path());
    files->initFolders();
    // The raw pointer is taken before the move hands ownership to FileService; it stays valid
    // until TearDown replaces the instance.
    files_ = files.get();
    previousFiles_ = FileService::replaceInstance(std::move(files));
    NavigationController::reset();
    NavigationController::setRouter(&router_);

    // The lambdas capture this and read the members when called, so a test can still assign
    // device_ or chartTest_ after SetUp has filled the table.
    services_.currentDevice = [this] { return device_; };
    services_.evaluators = [] {
      return std::vector<EvaluatorModel>{EvaluatorModel(QStringLiteral("Ana"), QStringLiteral("R-1")),
                                         EvaluatorModel(QStringLiteral("Bruno"), QStringLiteral("R-2"))};
    };
    services_.analyzedCompanies = [] {
      std::vector<AnalyzedCompanyModel> list;
      list.emplace_back();
      list.back().name = QStringLiteral("ACME");
      list.emplace_back();
      list.back().name = QStringLiteral("Beta");
      return list;
    };
    services_.userCompanyName = [] { return QStringLiteral("Evaluators Ltd"); };
    services_.chartTest = [this] { return chartTest_; };
    // Records the path and reports success without delivering a test; the test has to arrive
    // separately through stream_.add().
    services_.requestTest = [this](const QString& path) {
      requested_.push_back(path);
      return ResponseStatusModel{};
    };
    services_.testStream = &stream_;
    services_.createReport = [this](KavelReportModel& r) {
      // Serialised at the moment of the call, so later edits to the report cannot change what was
      // recorded.
      saved_.push_back(r.toJson());
      return ready(saveOutcome_);
    };
    services_.getReport = [this](QString id) {
      ++reads_;
      // Each read gets its own clone, stamped with the requested id, so edits made by the cubit
      // never reach stored_ and the id in stored_ does not matter.
      auto full = std::make_shared<KavelReportModel>(stored_.clone());
      full->id = id;
      return readyRead({ResponseStatusModel{}, full});
    };
    services_.files = files_;
  }
  void TearDown() override {
    // The cubit goes first: restoring the previous FileService destroys the one that files_, and
    // through it services_.files, points to.
    cubit_.reset();
    NavigationController::setRouter(nullptr);
    NavigationController::reset();
    FileService::replaceInstance(std::move(previousFiles_));
  }
  // Destroys the cubit of an earlier call, so a reference returned before must not be used after
  // calling this again.
  KavelReportsCubit& make() {
    cubit_ = std::make_unique<KavelReportsCubit>(services_);
    return *cubit_;
  }

  QTemporaryDir dir_;
  FileService* files_ = nullptr;
  std::unique_ptr<FileService> previousFiles_;
  FakeRouter router_;
  KavelReportsServices services_;
  quorvel::Broadcast<KavelReportsServices::TestResult> stream_;
  // Null unless a test assigns it, which stands for no current instrument.
  std::shared_ptr<DeviceModel> device_;
  std::shared_ptr<KavelTestModel> chartTest_ = std::make_shared<KavelTestModel>();
  std::vector<QString> requested_;
  std::vector<nlohmann::ordered_json> saved_;
  // The default value counts as a successful save; a test replaces it to make saving fail.
  ResponseStatusModel saveOutcome_;
  KavelReportModel stored_;
  int reads_ = 0;
  std::unique_ptr<KavelReportsCubit> cubit_;
};

}  // namespace

TEST_F(ReportsCubitTest, SuggestionListsInStoredOrder) {
  auto& c = make();
  ASSERT_TRUE(c.state().autoCompleteStrings);
  EXPECT_EQ(c.state().autoCompleteStrings->companies, (QStringList{"ACME", "Beta"}));
  EXPECT_EQ(c.state().autoCompleteStrings->evaluators, (QStringList{"Ana", "Bruno"}));
  EXPECT_EQ(c.state().status, KavelReportCubitStatusEnum::loading);
}

TEST_F(ReportsCubitTest, NewReportFromChartTakesTestAndChannelDefaults) {
  chartTest_ =
      testWith(ActiveChannelEnum::mire, QStringLiteral("12:7:0"), dir_.path() + "/Quorvel/Tests/KAVEL_12/7");
  auto& c = make();
  c.resetReport();
  // With both flags set, init() takes the test from the chartTest callback; that is why requested_
  // must still be empty at the end.
  c._isNewReport = c._isInstantChart = true;
  QCoro::waitFor(c.init());
  const auto& r = *c.state().report;
  EXPECT_EQ(c.state().status, KavelReportCubitStatusEnum::initial);
  // Compares shared pointers, so the state must hold the very same test object and not a copy.
  EXPECT_EQ(c.state().test, chartTest_);
  EXPECT_TRUE(r.calibration.showMireInChart);
  EXPECT_FALSE(r.calibration.showMicInChart);
  // A test with the mire channel enabled turns on mire and its first curve in all three sections;
  // the second mire curve and everything for mic stay off.
  for (const auto* s : {&r.instantNoise, &r.dosimeter, &r.octave}) {
    EXPECT_TRUE(s->isMireEnable && s->isMireOneActive);
    EXPECT_FALSE(s->isMicEnable || s->isMicOneActive || s->isMireTwoActive);
  }
  EXPECT_TRUE(requested_.empty());
}

TEST_F(ReportsCubitTest, StoredReportLoadsOnceAndItsTestThroughOneListener) {
  stored_.testId = QStringLiteral("12:7:0");
  stored_.testPath = QStringLiteral("KAVEL_12/7");
  stored_.instantNoise.isMicEnable = true;  // stored flags stay: the report is not new
  auto& c = make();
  ReportModel summary;
  summary.testId = stored_.testId;
  c.setReport(summary);
  EXPECT_EQ(c.state().status, KavelReportCubitStatusEnum::loading);
  c._isNewReport = c._isInstantChart = false;
  QCoro::waitFor(c.init());
  EXPECT_EQ(reads_, 1);
  ASSERT_EQ(requested_.size(), 1u);
  EXPECT_EQ(requested_[0], QStringLiteral("KAVEL_12/7"));
  EXPECT_EQ(c.report()->id, summary.id);
  auto decoded = testWith(ActiveChannelEnum::mic, QStringLiteral("12:7:0"), QStringLiteral("/t"));
  // The checks follow with no wait, so the listener has to handle the result inside add().
  stream_.add({ResponseStatusModel{}, decoded});
  EXPECT_EQ(c.state().test, decoded);
  EXPECT_EQ(c.state().status, KavelReportCubitStatusEnum::initial);
  // The decoded test has the mic channel enabled, yet this flag stays off: channel defaults belong
  // to new reports, and this one came from storage.
  EXPECT_FALSE(c.state().report->calibration.showMicInChart);
  EXPECT_TRUE(c.state().report->instantNoise.isMicEnable);

  QCoro::waitFor(c.init());  // the same report again: no second read
  EXPECT_EQ(reads_, 1);
  // A failed result carries no test, so the status has to be decided without touching the null
  // pointer.
  stream_.add({ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault), nullptr});
  EXPECT_EQ(c.state().status, KavelReportCubitStatusEnum::failed);
}

TEST_F(ReportsCubitTest, SaveFillsInstrumentFieldsAndNavigates) {
  // Rows are filled by position, so the field order matters. The last three fields may be left
  // out: the second row stops at expectPush and gets SN-9 for both serials and no test serial.
  struct Case {
    const char* what;
    std::optional<QString> deviceId;
    QString deviceName;
    QString currentPath;
    QString expectedId;
    QString expectedName;
    bool expectPush;
    QString deviceSerial = QStringLiteral("SN-9");
    std::optional<QString> testSerial;
    QString expectedSerial = QStringLiteral("SN-9");
  };
  // Shows the fallbacks. The instrument's serial SN-9 wins over the test's K3-77, but N/A counts
  // as unread and gives way to K3-77. Without an id the report gets 12, the leading number of test
  // id 12:7:0, and an empty name becomes the serial SN-9.
  const Case cases[] = {
      {"from the instant chart", QStringLiteral("dev-1"), QStringLiteral("Line A"),
       QStringLiteral("/devices/kavel/charts"), QStringLiteral("dev-1"), QStringLiteral("Line A"), true,
       QStringLiteral("SN-9"), QStringLiteral("K3-77")},
      {"on the summary page, instrument without id or name", std::nullopt, QString(),
       QStringLiteral("/devices/kavel/report"), QStringLiteral("12"), QStringLiteral("SN-9"), false},
      {"instrument whose serial number was never read", QStringLiteral("dev-1"), QStringLiteral("Line A"),
       QStringLiteral("/devices/kavel/charts"), QStringLiteral("dev-1"), QStringLiteral("Line A"), true,
       QStringLiteral("N/A"), QStringLiteral("K3-77"), QStringLiteral("K3-77")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    device_ = std::make_shared<DeviceModel>();
    device_->id = k.deviceId;
    device_->name = k.deviceName;
    device_->serialNumber = k.deviceSerial;
    chartTest_ =
        testWith(ActiveChannelEnum::mic, QStringLiteral("12:7:0"), dir_.path() + "/Quorvel/Tests/KAVEL_12/7");
    chartTest_->serialNumber = k.testSerial;
    // Assigning in place clears the counters and reopens one dialog while keeping the address that
    // NavigationController was given.
    router_ = FakeRouter{};
    router_.path = k.currentPath;
    saved_.clear();
    auto& c = make();
    c._isNewReport = c._isInstantChart = true;
    QCoro::waitFor(c.init());
    QCoro::waitFor(c.handleCreateOrUpdateReport());
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_EQ(saved_[0]["testId"], "12:7:0");
    // The test's path is absolute, but the report keeps just the part below the Tests folder.
    EXPECT_EQ(saved_[0]["testPath"], "KAVEL_12/7");
    EXPECT_EQ(saved_[0]["evaluatorCompany"], "Evaluators Ltd");
    EXPECT_EQ(QString::fromStdString(saved_[0]["deviceId"].get<std::string>()), k.expectedId);
    EXPECT_EQ(QString::fromStdString(saved_[0]["deviceName"].get<std::string>()), k.expectedName);
    EXPECT_EQ(QString::fromStdString(saved_[0]["deviceSerialNumber"].get<std::string>()), k.expectedSerial);
    // The one open dialog is closed in all cases; a push follows when saving from the charts page,
    // not when the summary page is already showing.
    EXPECT_EQ(router_.pops, 1);
    EXPECT_EQ(router_.navigations, k.expectPush ? 1 : 0);
    if (k.expectPush) {
      EXPECT_EQ(router_.path, KavelReportsCubit::kReportRoute);
      EXPECT_EQ(router_.args.value<ReportModel>().id, c.state().report->id);
    }
  }
}

TEST_F(ReportsCubitTest, FailedSaveStaysOpen) {
  saveOutcome_ = ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  auto& c = make();
  const auto before = c.state();
  // Runs without init() and with a null device_, so saving must also cope with having no
  // instrument.
  QCoro::waitFor(c.handleCreateOrUpdateReport());
  EXPECT_EQ(router_.pops, 0);
  EXPECT_EQ(router_.navigations, 0);
  EXPECT_NE(c.state(), before);
  EXPECT_EQ(c.state().status, KavelReportCubitStatusEnum::initial);
}

TEST_F(ReportsCubitTest, SettersAndLookups) {
  auto& c = make();
  // Setting the evaluator looks up the matching register, Bruno giving R-2, and raises the
  // auto-complete flag, which setIsUpdating() then lowers.
  c.setInfoPerformed(QStringLiteral("Bruno"));
  EXPECT_EQ(c.report()->evaluatorRegister, QStringLiteral("R-2"));
  EXPECT_TRUE(c._isUpdatingAutoComplete);
  c.setIsUpdating();
  EXPECT_FALSE(c._isUpdatingAutoComplete);
  // An evaluator who is not in the list clears the register instead of leaving the old R-2 behind.
  c.handleEvaluatorRegister(QStringLiteral("Nobody"));
  EXPECT_EQ(c.report()->evaluatorRegister, QString());

  c.setShowHearingProtection(true);
  // The position in the table matters: entry 2 keeps protection shown, while choosing entry 0
  // further down switches it off although it was turned on explicitly.
  c.setHearingProtectionEquip(KavelConstants::kHearingProtection()[2]);
  EXPECT_TRUE(c.report()->hearingProtection.showHearingProtection);
  EXPECT_EQ(c.report()->hearingProtection.equipment.name, QStringLiteral("3M 1426"));
  c.setHearingProtectionEquip(KavelConstants::kHearingProtection()[0]);
  EXPECT_FALSE(c.report()->hearingProtection.showHearingProtection);

  c.setInformationValues("Co", "Dept", "Emp", "Name", "Eval", "8");
  EXPECT_EQ(c.report()->information.workHours, QStringLiteral("8"));
  EXPECT_EQ(c.report()->department, QStringLiteral("Dept"));

  // The same value twice still publishes two different states.
  c.setShowOthersNotes(true);
  const auto first = c.state();
  c.setShowOthersNotes(true);
  EXPECT_NE(c.state(), first);
  // The report compares equal in both states, so the difference must come from another part of the
  // state.
  EXPECT_EQ(c.state().report, first.report);
}

TEST_F(ReportsCubitTest, ClearDataByOrigin) {
  stored_.testId = QStringLiteral("12:7:0");
  stored_.testPath = QStringLiteral("KAVEL_12/7");
  auto& c = make();
  ReportModel summary;
  summary.testId = stored_.testId;
  c.setReport(summary);
  c._isInstantChart = false;
  QCoro::waitFor(c.init());
  c.setOthersNotes(QStringLiteral("edited"));
  // For a report that came from storage, clearing goes back to the loaded content: same id, with
  // the edited notes gone.
  c.clearData();
  EXPECT_EQ(c.report()->id, summary.id);
  EXPECT_EQ(c.report()->others.notes, QString());
  EXPECT_TRUE(c._isCleaningData);
  EXPECT_FALSE(c._isNewReport);

  // From the instant chart the same call starts over instead, with a fresh id and the new-report
  // flag set.
  c._isInstantChart = true;
  const QString before = c.report()->id;
  c.clearData();
  EXPECT_NE(c.report()->id, before);
  EXPECT_TRUE(c._isNewReport);
}

// The full read hands back the library's own entry (as the reports service does): an edit must not
// reach it before it is saved, and a cancelled one never.
TEST_F(ReportsCubitTest, EditsOfAStoredReportStayOffTheLibrarysEntryUntilSaved) {
  auto listed = std::make_shared<KavelReportModel>();
  listed->name = QString::fromUtf8("Weekly check");
  listed->testId = QStringLiteral("12:7:0");
  listed->testPath = QStringLiteral("KAVEL_12/7");
  // Hands out the same object on each read, unlike the fixture's clone, so an edit that reached
  // the shared entry would show in listed.
  services_.getReport = [listed](QString) { return readyRead({ResponseStatusModel{}, listed}); };
  router_.path = KavelReportsCubit::kReportRoute;
  auto& c = make();
  ReportModel summary(*listed);
  c.setReport(summary);
  c._isNewReport = c._isInstantChart = false;
  QCoro::waitFor(c.init());
  ASSERT_EQ(c.report()->name, QStringLiteral("Weekly check"));
  // Goes through setInformationValues, which takes the name as its fourth argument and sets the
  // other information fields along with it.
  const auto rename = [&](const char* name) {
    c.setInformationValues(QStringLiteral("ACME"), QString(), QStringLiteral("J. Silva"),
                           QString::fromUtf8(name), QString(), QStringLiteral("8"));
  };

  rename("Cancelled name");
  EXPECT_EQ(listed->name, QStringLiteral("Weekly check")) << "an unsaved edit shows in the library";
  c.clearData();
  EXPECT_EQ(c.report()->name, QStringLiteral("Weekly check"));
  EXPECT_EQ(listed->name, QStringLiteral("Weekly check")) << "the cancelled name stays in the library";

  rename("Saved name");
  QCoro::waitFor(c.handleCreateOrUpdateReport());
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_EQ(saved_[0]["name"], "Saved name");
  // The unchanged id shows that the stored report is updated and not saved as a new one.
  EXPECT_EQ(saved_[0]["id"], listed->id.toStdString());
  // What is saved is what a later cancel falls back to.
  rename("Cancelled again");
  c.clearData();
  EXPECT_EQ(c.report()->name, QStringLiteral("Saved name"));
}

TEST_F(ReportsCubitTest, ImagesAddedTwiceListTwiceAndDeleteTogether) {
  QTemporaryDir outside;
  const QString picture = outside.filePath("site.png");
  QFile f(picture);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("png");
  f.close();
  services_.pickImages = [&] { return QStringList{picture}; };
  auto& c = make();
  QCoro::waitFor(c.addImage());
  QCoro::waitFor(c.addImage());
  // The report lists bare file names, and picking the same file again adds a second identical
  // entry rather than a renamed one.
  EXPECT_EQ(c.report()->images, (QStringList{"site.png", "site.png"}));
  const QString copy = files_->_reportImageFolder() + "/site.png";
  EXPECT_TRUE(QFile::exists(copy));
  // A file whose name differs from the entry is never deleted.
  c.deleteImage(QStringLiteral("site.png"), files_->_reportImageFolder() + "/other.png");
  // Removal goes by name, so one call drops both entries even though the file itself is kept.
  EXPECT_TRUE(c.report()->images.isEmpty());
  EXPECT_TRUE(QFile::exists(copy));
  // The entry is put back by hand because the call above emptied the list but left the copy on
  // disk.
  c.report()->images = {QStringLiteral("site.png")};
  c.deleteImage(QStringLiteral("site.png"), copy);
  EXPECT_FALSE(QFile::exists(copy));

  services_.pickImages = [] { return QStringList{}; };
  // From here c refers to a destroyed cubit; use again instead.
  auto& again = make();
  const auto state = again.state();
  QCoro::waitFor(again.addImage());
  EXPECT_EQ(again.state(), state);  // a cancelled pick publishes nothing
}

TEST_F(ReportsCubitTest, PdfRunStatusesAndCaptureTable) {
  chartTest_ =
      testWith(ActiveChannelEnum::mic, QStringLiteral("12:7:0"), dir_.path() + "/Quorvel/Tests/KAVEL_12/7");
  chartTest_->length = 120;
  // One sample per unit of length; the 120 samples must come out as 120 points in the first mic
  // chart.
  chartTest_->micData.resize(120);
  std::vector<QString> captured;
  int pdfRuns = 0;
  // The return type is spelled out because a coroutine lambda cannot have it deduced.
  services_.captureChart = [&](QString folder, QString name) -> QCoro::Task<void> {
    EXPECT_TRUE(folder.endsWith("/KAVEL_12/7/ChartImages"));
    captured.push_back(name);
    co_return;
  };
  services_.generatePdf = [&](auto, auto) { ++pdfRuns; };
  auto& c = make();
  c._isNewReport = c._isInstantChart = true;
  QCoro::waitFor(c.init());
  c.setMicInstantNoiseThree(true);
  c.setMicDosimeterTwo(true);
  c.setDosimetryMicStatus(false);  // the dose chart follows the dosimeter flag alone
  std::vector<KavelProcessChartStatusEnum> seen;
  // Registered after the setters, so seen holds just the states published by
  // handleGenerateReport().
  c.listen(&c, [&](const KavelReportsState& s) { seen.push_back(s.chartStatus); });
  c.handleGenerateReport();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], KavelProcessChartStatusEnum::processing);
  EXPECT_EQ(seen[1], KavelProcessChartStatusEnum::processed);
  EXPECT_EQ(c.state().chart->instantMicOne.size(), 120u);
  // Second half of the run: it captures the charts, starts the PDF once and returns the status to
  // idle, so it has to follow the processed state.
  QCoro::waitFor(c.handleChartImagesFromComponents());
  EXPECT_EQ(c.state().chartStatus, KavelProcessChartStatusEnum::idle);
  // Curve one is on by default for mic, and the setters add instant curve three and dosimeter
  // curve two. An instant curve gives a chart and a histogram, so 2 x 2 instant images, 2
  // dosimeter images and 1 octave image make 7, in this order.
  EXPECT_EQ(captured,
            (std::vector<QString>{"InstantMicOne", "HistogramMicOne", "InstantMicThree", "HistogramMicThree",
                                  "DosimeterMicOne", "DosimeterMicTwo", "OctavesMic"}));
  EXPECT_EQ(pdfRuns, 1);
  // The fake capture writes nothing, so the folder must have been created by the run itself.
  EXPECT_TRUE(QDir(chartTest_->path + "/ChartImages").exists());
}
