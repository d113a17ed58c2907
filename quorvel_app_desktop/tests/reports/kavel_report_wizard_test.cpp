/*
 * Drives the report wizard, the summary page and the dialogs over them as live widgets built on
 * one cubit, whose services are lambdas. The fixture points the file service at a temporary folder
 * and starts a fresh draft; a test then opens the wizard alone, or in its dialog over a window.
 * Tests walk the steps by waiting on the step coroutine and read back both the widgets and the
 * cubit's report, since leaving the information step writes its texts there. The layout tests
 * repeat such a walk per window size, language or font. Flags on the cubit, set before the widgets
 * are built, tell a new report from a stored one.
 */
#include <gtest/gtest.h>

#include <QProgressBar>

#include <QPainter>
#include <cerrno>

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <QLabel>
#include "../shared_ui/layout_check.h"
#include "charts/views/tooltips/custom_kavel_dosimeter_tooltip.h"
#include "i18n/translations.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/files/file_writer.h"
#include "platform/services/file_service.h"
#include "reports/constants/kavel_hearing_protection_constants.h"
#include "reports/kavel_report_edit_alert.h"
#include "reports/kavel_report_steps.h"
#include "reports/kavel_report_view.h"
#include "reports/kavel_reports_cubit.h"
#include "shared_ui/app_wrap_cubit.h"
#include "shared_ui/components/buttons/custom_check_box_tile.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"
#include "shared_ui/components/buttons/custom_toggle_component.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/elided_label.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/overlays/custom_app_alert_modal.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>

namespace {

using Look = KavelReportEditAlert::StepLook;

// Counts a save and answers at once with a default response. A QCoro task starts running when it
// is called, so the count goes up even before the caller awaits it. The counter comes as a pointer
// because the coroutine keeps its own copy of each parameter, and the copied pointer still reaches
// the fixture's field.
QCoro::Task<ResponseStatusModel> saved(int* count) {
  ++*count;
  co_return ResponseStatusModel{};
}

// Gives a test its own folder, a test model with only MIC enabled, and a cubit on a new report. A
// test that needs further services fills in services_ and then builds the cubit anew, repeating
// the reset and the two flags that SetUp applies.
class WizardTest : public ::testing::Test {
 protected:
  // The order matters: the folders are made and the file service is swapped before the cubit
  // exists, so nothing the cubit does can reach the real folders. A failed assertion here makes
  // the test fail without running its body.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto files = std::make_unique<FileService>(dir_.path());
    files->initFolders();
    // The swap hands back the service that was in place, which TearDown needs to restore it.
    previous_ = FileService::replaceInstance(std::move(files));
    test_->id = QStringLiteral("12:7:0");
    test_->enabledChannels = ActiveChannelEnum::mic;
    // Returns the shared pointer itself, so a test that changes test_ before opening the wizard
    // changes what the wizard is built from.
    services_.chartTest = [this] { return test_; };
    services_.createReport = [this](KavelReportModel&) { return saved(&saves_); };
    cubit_ = std::make_unique<KavelReportsCubit>(services_);
    cubit_->resetReport();
    // Both flags go together in these tests: both on for a new report taken from the open chart,
    // both off for a stored one.
    cubit_->_isNewReport = cubit_->_isInstantChart = true;
  }
  // The wizard goes first because closing it writes into the cubit, and the file service is put
  // back last, once neither of them can use the temporary folder any more.
  void TearDown() override {
    wizard_.reset();
    cubit_.reset();
    FileService::replaceInstance(std::move(previous_));
  }
  // Builds the bare wizard, without its dialog or a parent. The new wizard is constructed before
  // the old one is released, so a test that opens twice and wants one at a time resets wizard_ in
  // between.
  KavelReportEditAlert& open() {
    wizard_ = std::make_unique<KavelReportEditAlert>(*cubit_);
    return *wizard_;
  }
  // Needs an open wizard standing on step 0. The step's fields were built before this call, so the
  // required texts are typed into them as well as given to the cubit; company and department go
  // through the cubit alone. A failed assertion leaves this helper, not the test that called it.
  void fillInformation() {
    auto* step = dynamic_cast<KavelReportStepInformation*>(wizard_->stepView());
    ASSERT_NE(step, nullptr);
    cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
    step->nameField()->setText(QStringLiteral("Weekly"));
    step->employeeField()->setText(QStringLiteral("J. Silva"));
    step->workHoursField()->setText(QStringLiteral("8"));
  }

  // The instrument's own standards, the longest names among them.
  void nameStandards() {
    // A name's place in the array is the enum value of the dosimeter that gets it: entry 2 makes
    // "NR 15" the standard of dosimeter 2.
    const char* names[] = {"OSHA PEL", "NIOSH", "NR 15", "OSHA HC", "EU Dir", "NHO 01"};
    for (int i = 0; i < 6; ++i)
      test_->generalInfo.dosimeter(static_cast<KavelChartDosimetersEnum::Value>(i)).standard.name =
          QString::fromUtf8(names[i]);
  }

  // Declared first and so destroyed last: the folder is removed after the other members are gone.
  QTemporaryDir dir_;
  // The file service of the surrounding program, held between SetUp and TearDown.
  std::unique_ptr<FileService> previous_;
  std::shared_ptr<KavelTestModel> test_ = std::make_shared<KavelTestModel>();
  // Kept as a field so that a test can add one function and rebuild the cubit from the whole set.
  KavelReportsServices services_;
  // How often a report was handed over for saving; a walk that passes the last step must leave it
  // at exactly 1.
  int saves_ = 0;
  std::unique_ptr<KavelReportsCubit> cubit_;
  // Stands after the cubit it refers to, so member destruction also takes the wizard down first.
  std::unique_ptr<KavelReportEditAlert> wizard_;
};

}  // namespace

// Checks the look of a step button as a plain function of its index, the current step and whether
// the information is complete. Standing on step 2, steps 0 and 1 are done, 2 and its neighbour 3
// are numbered, and 4 and 7 are disabled. The error look belongs to step 0 while it is the current
// one: with the information missing but step 2 current, step 0 still counts as done.
TEST(WizardFlow, StepLooks) {
  struct Case {
    int index, current;
    bool info;
    Look look;
  };
  const Case cases[] = {{0, 0, false, Look::error},   {0, 0, true, Look::numbered},
                        {2, 2, true, Look::numbered}, {3, 2, true, Look::numbered},
                        {4, 2, true, Look::disabled}, {7, 2, true, Look::disabled},
                        {0, 2, false, Look::done},    {1, 2, true, Look::done}};
  for (const Case& c : cases)
    EXPECT_EQ(KavelReportEditAlert::stepLook(c.index, c.current, c.info), c.look)
        << c.index << " at " << c.current;
}

// Follows the two ways to move: Next, which validates and goes forward by one, and a choice in the
// step list, which can go back several steps at once.
TEST_F(WizardTest, InformationGatesStepZeroAndMovesGoOneAtATime) {
  auto& w = open();
  EXPECT_EQ(w.currentStepper(), 0);
  EXPECT_FALSE(w._checkPrimaryForm());  // a new report: step 0 shows the error look
  EXPECT_EQ(w.stepTitles().size(), 8);
  // waitFor runs an event loop until the coroutine has finished, so the step can be read on the
  // next line.
  QCoro::waitFor(w._incrementStepper(1, false));
  EXPECT_EQ(w.currentStepper(), 0);  // empty fields stop the move
  fillInformation();
  QCoro::waitFor(w._incrementStepper(1, false));
  EXPECT_EQ(w.currentStepper(), 1);
  // The information step wrote its texts on leaving.
  EXPECT_EQ(cubit_->report()->name, QStringLiteral("Weekly"));
  // From step 1 this reaches 2; the next call asks for 5 and gets 3, because the target gives the
  // direction and not the distance.
  QCoro::waitFor(w._incrementStepper(2, false));
  QCoro::waitFor(w._incrementStepper(5, false));  // a far target still moves one step
  EXPECT_EQ(w.currentStepper(), 3);
  // Going back from 3 to 0 takes a single call, and it has taken effect by the time the call
  // returns.
  w._handleStepSelect(0);
  EXPECT_EQ(w.currentStepper(), 0);
  // The same check that failed on opening holds now, although step 0 was left and built again in
  // between.
  EXPECT_TRUE(w._checkPrimaryForm());
}

// Once MIRE is used anywhere in the report, step 6 wants a serial number of 12 characters. The
// test tries an empty number, one of 11 characters and one of 12, and then saves.
TEST_F(WizardTest, MireSerialNumberGatesStepSixAndTheSave) {
  cubit_->setOctavesMireStatus(true);  // MIRE used only in the octave step
  // Set before the wizard opens, so step 0 comes up filled and the walk below passes it without
  // typing.
  cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
  auto& w = open();
  // Each target is one ahead of the current step, so six moves lead from step 0 to step 6.
  for (int i = 1; i <= 6; ++i) QCoro::waitFor(w._incrementStepper(i, true));
  EXPECT_EQ(w.currentStepper(), 6);
  auto* others = dynamic_cast<KavelReportStepOthers*>(w.stepView());
  ASSERT_NE(others, nullptr);
  // The open step has tied its form to the cubit's key, through which the number can be validated.
  EXPECT_TRUE(cubit_->serialNumberFormKey.hasState());
  QCoro::waitFor(w._incrementStepper(7, true));
  EXPECT_EQ(w.currentStepper(), 6);  // empty serial number
  others->serialField()->setText(QStringLiteral("12345678901"));
  QCoro::waitFor(w._incrementStepper(7, true));
  EXPECT_EQ(w.currentStepper(), 6);  // 11 characters
  // The number goes both into the field and into the cubit, as it would after typing, so the field
  // and the report agree when Next is pressed.
  others->serialField()->setText(QStringLiteral("123456789012"));
  cubit_->setOthersMireSerialNumber(QStringLiteral("123456789012"));
  QCoro::waitFor(w._incrementStepper(7, true));
  EXPECT_EQ(w.currentStepper(), 7);
  // The last step names its button after the kind of report: "Generate" for a new one, "Save" for
  // a stored one, as the next test shows.
  EXPECT_EQ(w.primaryButtonText(), QStringLiteral("Generate"));
  // The steps run from 0 to 7, so a move to 8 has no step to show and saves the report instead.
  QCoro::waitFor(w._incrementStepper(8, true));
  EXPECT_EQ(saves_, 1);
}

// Counterpart of the serial number test: the test has MIC alone and no step switches MIRE on, so
// step 6 lets the walk through with the number left empty.
TEST_F(WizardTest, StoredReportSavesWithoutSerialWhenMireUnused) {
  cubit_->_isNewReport = cubit_->_isInstantChart = false;
  cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
  auto& w = open();
  for (int i = 1; i <= 7; ++i) {
    QCoro::waitFor(w._incrementStepper(i, false));
    // Pictures of each step to look at by eye, when asked for.
    if (qEnvironmentVariableIsSet("QUORVEL_WIZARD_SHOTS")) {
      w.resize(1200, 760);
      // The variable names a folder that must exist beforehand. The pictures are numbered 1 to 7
      // by the step reached; step 0 is not among them.
      w.grab().save(qEnvironmentVariable("QUORVEL_WIZARD_SHOTS") + QStringLiteral("/step%1.png").arg(i));
    }
  }
  EXPECT_EQ(w.currentStepper(), 7);
  EXPECT_EQ(w.primaryButtonText(), QStringLiteral("Save"));
  QCoro::waitFor(w._incrementStepper(8, false));
  EXPECT_EQ(saves_, 1);
}

// The summary redraws itself from the cubit's state: the PDF button is there when the page is
// built and gone once a run has started.
TEST_F(WizardTest, SummaryPageShowsSectionsByFlags) {
  cubit_->_isNewReport = cubit_->_isInstantChart = false;
  cubit_->setShowEvaluation(false);
  KavelReportView view(*cubit_);
  ASSERT_NE(view.content(), nullptr);
  ASSERT_NE(view.pdfButton(), nullptr);
  // Nothing is waited for here, so the page has to drop the button by the time this call returns.
  cubit_->handleGenerateReport();
  EXPECT_EQ(view.pdfButton(), nullptr);  // "Generating..." while the run is on
}

namespace {
// The open dialog whose content is a Content.
template <class Content>
CustomAlertBox* shownBoxOf() {
  // The dialogs are windows of their own, so they are looked up among the top-level widgets and
  // not below the page. The visibility check passes over a box that was closed but still exists.
  // Without a match the result is null, which callers assert against before using it.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<CustomAlertBox*>(top);
    if (box && box->isVisible() && dynamic_cast<Content*>(box->content())) return box;
  }
  return nullptr;
}
}  // namespace

// Over a main window of either size, the wizard opens at 70 % + 40 by 80 % + 40 of it, and the export
// question opens whole, each of its buttons asking for its own format.
TEST_F(WizardTest, DialogsOpenAtTheMainWindowsShare) {
  // Formats in the order the export service was asked for them; the comparison at the end covers
  // both the number of requests and their order.
  std::vector<ReportFileTypeEnum> asked;
  services_.exportRecords = [&](ReportFileTypeEnum type, std::shared_ptr<const KavelTestModel>) {
    asked.push_back(type);
  };
  // The export function was added after SetUp, so the cubit is built again with it and needs the
  // reset and the flags once more.
  cubit_ = std::make_unique<KavelReportsCubit>(services_);
  cubit_->resetReport();
  cubit_->_isNewReport = cubit_->_isInstantChart = true;
  open();  // loads the chart's test into the holder
  wizard_.reset();
  cubit_->_isNewReport = cubit_->_isInstantChart = false;
  struct Case {
    QSize window;
    QSize wizard;
  };
  // The expected sizes worked out: 1280 x 720 gives 896 + 40 = 936 by 576 + 40 = 616, and 1920 x
  // 1080 gives 1344 + 40 = 1384 by 864 + 40 = 904.
  for (const Case& c : {Case{{1280, 720}, {936, 616}}, Case{{1920, 1080}, {1384, 904}}}) {
    QWidget window;
    window.resize(c.window);
    auto* view = new KavelReportView(*cubit_, &window);
    view->resize(c.window);
    window.show();
    // The dialog takes its share from the program's window, so this window is made the active one
    // before anything opens.
    QApplication::setActiveWindow(&window);

    KavelReportEditAlert::open(*cubit_);
    CustomAlertBox* wizardBox = shownBoxOf<KavelReportEditAlert>();
    ASSERT_NE(wizardBox, nullptr);
    EXPECT_EQ(wizardBox->size(), c.wizard) << c.window.width();
    // Deleted outright, so the box is gone before the export button is clicked and before the next
    // search for an open dialog.
    delete wizardBox;

    for (const ReportFileTypeEnum type : {ReportFileTypeEnum::csv, ReportFileTypeEnum::excel}) {
      // Looked up anew in each round, because the page replaces this button whenever it rebuilds
      // its header.
      auto* exportButton = view->findChild<QWidget*>(QStringLiteral("exportButton"));
      ASSERT_NE(exportButton, nullptr);
      QTest::mouseClick(exportButton, Qt::LeftButton, {}, exportButton->rect().center());
      CustomAlertBox* question = shownBoxOf<CustomReportFileModal>();
      ASSERT_NE(question, nullptr);
      // Lets the dialog's pending layout run; the positions read below would otherwise be those
      // from before it.
      QCoreApplication::processEvents();
      // The viewport is the part of the scrolled content that can be seen, so a title or button
      // inside its rectangle is visible without scrolling.
      QWidget* viewport = question->findChild<QScrollArea*>()->viewport();
      const QString name = type == ReportFileTypeEnum::csv ? QStringLiteral("Csv") : QStringLiteral("Excel");
      for (const QString& part : {QStringLiteral("dialogTitle"), QStringLiteral("dialogButton:Csv"),
                                  QStringLiteral("dialogButton:Excel")}) {
        QWidget* w = question->findChild<QWidget*>(part);
        ASSERT_NE(w, nullptr) << part.toStdString();
        EXPECT_TRUE(viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size())))
            << part.toStdString();
      }
      // The object name is put together from the format, so the button clicked is the one whose
      // format must turn up in asked.
      QWidget* choice = question->findChild<QWidget*>(QStringLiteral("dialogButton:") + name);
      QTest::mouseClick(choice, Qt::LeftButton, {}, choice->rect().center());
      delete question;
    }
  }
  // Two window sizes with two formats each make four requests, CSV before Excel both times.
  EXPECT_EQ(asked, (std::vector<ReportFileTypeEnum>{ReportFileTypeEnum::csv, ReportFileTypeEnum::excel,
                                                    ReportFileTypeEnum::csv, ReportFileTypeEnum::excel}));
}

// Every wizard step, the summary page and the export question over the program's first window size, full
// HD and 1440 x 900 (the narrowest window the summary keeps its right margin at): the wizard at its share of
// the window, nothing cut, no sideways scrolling.
TEST_F(WizardTest, WizardAndSummaryFitTheWindow) {
  // Set before the wizard first reads the test, so both channels count as used and the steps show
  // their fullest form.
  test_->enabledChannels = ActiveChannelEnum::micAndMire;
  nameStandards();
  std::vector<layout_check::WindowSize> sizes(layout_check::kWindowSizes.begin(),
                                              layout_check::kWindowSizes.end());
  // The names end up in the picture files, so the Portuguese variant needs one of its own or it
  // would overwrite the English picture of the same size.
  sizes.push_back({QSize(1440, 900), "1440x900", AppLocale::en});
  sizes.push_back({QSize(1440, 900), "1440x900_br", AppLocale::br});
  for (const auto& size : sizes) {
    // Taken before the page is built and held to the end of the round, so that page and dialogs
    // get their texts in this language.
    const layout_check::UseLocale locale(size.locale);
    cubit_->_isNewReport = cubit_->_isInstantChart = true;
    auto* view = new KavelReportView(*cubit_);
    // Every section shown, both channels with three dosimeters each: the widest the summary gets.
    cubit_->setInformationValues("ACME Metalurgica Industrial", "Press", "J. Silva", "Weekly noise", "", "8");
    cubit_->setShowHearingProtection(true);
    // The setters share one signature, so pointers to them fit in one list and are called in turn
    // with true. A setter with a different parameter could not join the list.
    for (auto set : {&KavelReportsCubit::setShowMicCalibration, &KavelReportsCubit::setShowMireCalibration,
                     &KavelReportsCubit::setShowLabCalibration, &KavelReportsCubit::setDosimetryMicStatus,
                     &KavelReportsCubit::setDosimetryMireStatus, &KavelReportsCubit::setMicDosimeterOne,
                     &KavelReportsCubit::setMicDosimeterTwo, &KavelReportsCubit::setMicDosimeterThree,
                     &KavelReportsCubit::setMireDosimeterOne, &KavelReportsCubit::setMireDosimeterTwo,
                     &KavelReportsCubit::setMireDosimeterThree})
      (cubit_.get()->*set)(true);
    // The page is framed after its content was built: its margin must follow the width it gets.
    std::unique_ptr<QWidget> window(layout_check::framed(view, size.size, 245));
    ASSERT_NE(view->content(), nullptr);
    // The tab widget holds the channel sections. Without it the layout check below would pass on a
    // page that shows less than intended.
    ASSERT_NE(view->content()->findChild<QTabWidget*>(), nullptr) << "the channel sections are shown";
    EXPECT_EQ(layout_check::faults(window.get()), "") << "summary at " << size.name;
    layout_check::shoot(window.get(), QStringLiteral("report_summary_%1").arg(QLatin1String(size.name)));

    auto* exportButton = view->findChild<QWidget*>(QStringLiteral("exportButton"));
    ASSERT_NE(exportButton, nullptr);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    layout_check::settle();
    CustomAlertBox* question = shownBoxOf<CustomReportFileModal>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(layout_check::faults(question), "") << "export question at " << size.name;
    layout_check::shoot(question, QStringLiteral("report_export_question_%1").arg(QLatin1String(size.name)));
    delete question;

    cubit_->_isNewReport = cubit_->_isInstantChart = true;
    // These values and the serial number below let the walk pass steps 0 and 6 without typing.
    cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
    cubit_->setOthersMireSerialNumber(QStringLiteral("123456789012"));
    KavelReportEditAlert::open(*cubit_);
    layout_check::settle();
    CustomAlertBox* box = shownBoxOf<KavelReportEditAlert>();
    ASSERT_NE(box, nullptr);
    // A pixel of slack for the share's rounding.
    EXPECT_GE(box->width() + 1, size.size.width() * 7 / 10 + 40) << size.name;
    // For 1440 x 900 the shares are 1008 + 40 = 1048 wide and 720 + 40 = 760 high, so 1047 by 759
    // is the smallest box that passes.
    EXPECT_GE(box->height() + 1, size.size.height() * 8 / 10 + 40) << size.name;
    auto* wizard = static_cast<KavelReportEditAlert*>(box->content());
    // Step 0 is judged as it opened; the other seven are reached with Next. The step is asserted
    // first, so that a refused move is not reported as a layout fault of the wrong step.
    for (int step = 0; step < 8; ++step) {
      if (step > 0) QCoro::waitFor(wizard->_incrementStepper(step, true));
      layout_check::settle();
      ASSERT_EQ(wizard->currentStepper(), step) << size.name;
      EXPECT_EQ(layout_check::faults(box), "") << "wizard step " << step << " at " << size.name;
      layout_check::shoot(box,
                          QStringLiteral("report_wizard_step%1_%2").arg(step).arg(QLatin1String(size.name)));
    }
    // The dialog goes before the window it was opened over, and settling afterwards keeps
    // leftovers of this round out of the next one.
    delete box;
    window.reset();
    layout_check::settle();
  }
}

// Destroys the cubit while a summary page and a wizard built on it are still alive, then destroys
// those two. No expectation follows: getting through both destructors is the result.
TEST_F(WizardTest, PagesOutliveTheirHolderSafely) {
  cubit_->_isNewReport = cubit_->_isInstantChart = false;
  auto view = std::make_unique<KavelReportView>(*cubit_);
  auto& w = open();
  // The information step writes its texts into the cubit on leaving, which makes it the step to
  // have open when the cubit is already gone.
  ASSERT_NE(dynamic_cast<KavelReportStepInformation*>(w.stepView()), nullptr);
  cubit_.reset();  // the module's bindings go first
  wizard_.reset();
  view.reset();
}

// Pages and steps go with the window they stand in: what their leaving writes into the holder must not
// rebuild them while the window tears them down.
// For a new report on a two-channel test, the channel switches of the calibration, instant-level,
// dosimetry and octave steps start on.
TEST_F(WizardTest, NewReportStartsWithTheTestsChannelsSwitchedOn) {
  test_->enabledChannels = ActiveChannelEnum::micAndMire;
  // Filled in before opening, so that step 0 does not stop the walk through steps 1 to 4.
  cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
  auto& w = open();
  for (int step = 1; step <= 4; ++step) {
    QCoro::waitFor(w._incrementStepper(step, true));
    ASSERT_EQ(w.currentStepper(), step);
    // The children come in tree order, and the test counts on the MIC switch being first and the
    // MIRE switch second. A toggle added ahead of them in a step would shift both places.
    const auto toggles = w.stepView()->findChildren<CustomToggleComponent*>();
    ASSERT_GE(toggles.size(), 2) << step;
    EXPECT_TRUE(toggles[0]->shownValue()) << "MIC at step " << step;
    EXPECT_TRUE(toggles[1]->shownValue()) << "MIRE at step " << step;
  }
}

namespace {
// Catches what the program tells the user in snack bars. It registers itself on construction, so
// it has to exist before the action whose message is wanted.
struct SaidSink : NotificationSink {
  SaidSink() { NotificationController::setSink(this); }
  // Leaves no sink registered instead of putting an earlier one back, so two of these must not
  // overlap.
  ~SaidSink() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel&, const AppAlertModel&) override {}
  void snackBar(const ResponseStatusModel& r, const AppAlertModel&) override { said << r.message; }
  QStringList said;
};
}  // namespace

// A refused Next names the first field at fault with its message and scrolls that field into view.
TEST_F(WizardTest, RefusedNextNamesTheFieldAndShowsIt) {
  SaidSink sink;
  auto& w = open();
  // Much lower than the dialog normally is, so that the step has to scroll to show all its fields.
  w.resize(900, 320);
  w.show();
  layout_check::settle();
  QScrollArea* scroll = nullptr;
  // The wizard may hold several scroll areas; the one wanted is the one whose content is the step
  // itself.
  for (auto* area : w.findChildren<QScrollArea*>())
    if (area->widget() == w.stepView()) scroll = area;
  ASSERT_NE(scroll, nullptr);
  // Starts from the bottom end, so that finding the name field in view afterwards speaks for the
  // refusal having scrolled there.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  auto* step = static_cast<KavelReportStepInformation*>(w.stepView());
  // A new report comes with a default name, so the field is emptied by hand to make it the first
  // one at fault.
  step->nameField()->setText(QString());
  QCoro::waitFor(w._incrementStepper(1, false));
  EXPECT_EQ(w.currentStepper(), 0);
  const auto& tx = t().views.kavelReportStepInformation;
  // The whole list is compared, so exactly one message may have been given: the field's label, a
  // colon and the validator's text.
  EXPECT_EQ(sink.said, QStringList{tx.reportName + ": " + t().validator.validatorHelper.emptyData});
  QWidget* viewport = scroll->viewport();
  // The field's rectangle in the viewport's coordinates, where anything outside the viewport's own
  // rectangle is scrolled away.
  const QRect shown(step->nameField()->mapTo(viewport, QPoint(0, 0)), step->nameField()->size());
  EXPECT_TRUE(viewport->rect().contains(shown)) << "the name field is scrolled into view";

  // With every field right the move goes through and nothing is said.
  sink.said.clear();
  fillInformation();
  QCoro::waitFor(w._incrementStepper(1, false));
  EXPECT_EQ(w.currentStepper(), 1);
  EXPECT_TRUE(sink.said.isEmpty());
}

// Deletes the window while the cubit lives on: in the first round with the summary page alone, in
// the second with a wizard beside it. Both are children of the window, so its destructor takes
// them down, and what they write on leaving must not make them rebuild themselves halfway.
TEST_F(WizardTest, PagesGoWithTheirWindow) {
  cubit_->_isNewReport = cubit_->_isInstantChart = false;
  for (int withWizard = 0; withWizard < 2; ++withWizard) {
    auto window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto* view = new KavelReportView(*cubit_, window.get());
    view->resize(window->size());
    // No pointer is kept, because the window owns the wizard and deletes it.
    if (withWizard) new KavelReportEditAlert(*cubit_, window.get());
    window->show();
    QCoreApplication::processEvents();
    ASSERT_NE(view->findChild<QWidget*>(QStringLiteral("exportButton")), nullptr);
    cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "",
                                 "8");  // unsaved: leaving clears it
    window.reset();
    // The report itself must still exist, with the unsaved name gone from it.
    ASSERT_TRUE(cubit_->report());
    EXPECT_NE(cubit_->report()->name, QStringLiteral("Weekly")) << withWizard;
  }
}

// Goes to step 6, enters the serial number and returns to step 0, which is then built again from
// the report. What was entered at the start has to survive the trip and still pass validation.
TEST_F(WizardTest, InformationStepComesBackFilledAfterTheSerialNumberWasTyped) {
  cubit_->setOctavesMireStatus(true);
  cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
  auto& w = open();
  for (int i = 1; i <= 6; ++i) QCoro::waitFor(w._incrementStepper(i, true));
  ASSERT_EQ(w.currentStepper(), 6);
  cubit_->setOthersMireSerialNumber(QStringLiteral("123456789012"));  // typed on step 6
  // Selecting step 0 creates its widgets anew, so the step has to be fetched again afterwards.
  w._handleStepSelect(0);
  auto* info = dynamic_cast<KavelReportStepInformation*>(w.stepView());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->nameField()->text(), QStringLiteral("Weekly"));
  EXPECT_EQ(info->employeeField()->text(), QStringLiteral("J. Silva"));
  EXPECT_EQ(info->workHoursField()->text(), QStringLiteral("8"));
  // The fields were filled by the program and not typed; Next must accept them just the same.
  QCoro::waitFor(w._incrementStepper(1, true));
  EXPECT_EQ(w.currentStepper(), 1) << "Next refused on a step filled from the report";
  w._handleStepSelect(0);
  // Destroying the wizard with step 0 open makes that step write its texts once more, and the
  // report must still hold the same name and employee.
  wizard_.reset();  // closed by a click outside
  EXPECT_EQ(cubit_->report()->name, QStringLiteral("Weekly"));
  EXPECT_EQ(cubit_->report()->evaluatedEmployee, QStringLiteral("J. Silva"));
}

// Stored names keep the case they were typed in; the typed text is matched in any case.
TEST_F(WizardTest, InformationSuggestionsMatchTheTypedTextInAnyCase) {
  services_.analyzedCompanies = [] {
    return std::vector<AnalyzedCompanyModel>{AnalyzedCompanyModel(QString::fromUtf8("Acme Metalworks")),
                                             AnalyzedCompanyModel(QString::fromUtf8("Beta Plásticos"))};
  };
  services_.evaluators = [] {
    return std::vector<EvaluatorModel>{
        EvaluatorModel(QString::fromUtf8("Ana Souza"), QString::fromUtf8("CREA-77"))};
  };
  cubit_ = std::make_unique<KavelReportsCubit>(services_);
  cubit_->resetReport();
  cubit_->_isNewReport = cubit_->_isInstantChart = true;
  // The evaluator's field is used below, so evaluation is switched on before the step is built.
  cubit_->setShowEvaluation(true);
  auto& w = open();
  auto* info = dynamic_cast<KavelReportStepInformation*>(w.stepView());
  ASSERT_NE(info, nullptr);
  struct Case {
    CustomAutoCompleteBox* box;
    const char* typed;
    QStringList offered;
  };
  // The typed text may stand anywhere in a name: "A" offers both companies because "Beta
  // Plásticos" contains an a as well, while "Ac" leaves just the first. "PLÁS" matches in the
  // middle of a name, accented letter included, and blanks around the text do not count. Text
  // without a match gives an empty list.
  const Case cases[] = {{info->companyBox(), "A", {"Acme Metalworks", QString::fromUtf8("Beta Plásticos")}},
                        {info->companyBox(), "Ac", {"Acme Metalworks"}},
                        {info->companyBox(), " acme metal ", {"Acme Metalworks"}},
                        {info->companyBox(), "PLÁS", {QString::fromUtf8("Beta Plásticos")}},
                        {info->companyBox(), "gamma", {}},
                        {info->evaluatorBox(), "an", {"Ana Souza"}},
                        {info->evaluatorBox(), "SOUZA", {"Ana Souza"}}};
  for (const Case& c : cases) {
    c.box->field()->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(c.box->currentProposals(), c.offered) << c.typed;
  }
  // Choosing an evaluator also copies the register stored with that name into the report.
  info->evaluatorBox()->choose(QStringLiteral("Ana Souza"));
  EXPECT_EQ(cubit_->report()->evaluatorRegister, QStringLiteral("CREA-77"));
}

// The evaluator's suggestion list in the wizard's dialog: Escape closes the list and leaves the dialog open;
// a press on an entry chooses it; leaving the field or the step takes the list away.
TEST_F(WizardTest, SuggestionListGoesWithItsFieldAndItsStep) {
  services_.evaluators = [] {
    return std::vector<EvaluatorModel>{
        EvaluatorModel(QString::fromUtf8("Ana Tourist"), QString::fromUtf8("REG-1"))};
  };
  cubit_ = std::make_unique<KavelReportsCubit>(services_);
  cubit_->resetReport();
  cubit_->_isNewReport = cubit_->_isInstantChart = false;
  cubit_->setShowEvaluation(true);
  cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
  QWidget window;
  window.resize(1280, 720);
  window.show();
  QApplication::setActiveWindow(&window);
  KavelReportEditAlert::open(*cubit_);
  CustomAlertBox* box = shownBoxOf<KavelReportEditAlert>();
  ASSERT_NE(box, nullptr);
  // Keyboard focus belongs to the active window, so the dialog is made active before anything is
  // typed into its fields.
  QApplication::setActiveWindow(box);
  auto* wizard = static_cast<KavelReportEditAlert*>(box->content());
  auto* info = dynamic_cast<KavelReportStepInformation*>(wizard->stepView());
  ASSERT_NE(info, nullptr);
  QLineEdit* line = info->evaluatorBox()->field()->lineEdit();
  // Counts the lists that can be seen. A hidden list may remain as a child of the dialog, so
  // finding one by name does not yet mean that it is open.
  auto shownLists = [box] {
    int n = 0;
    for (auto* list : box->findChildren<QListWidget*>(QStringLiteral("autoCompleteOptions")))
      n += list->isVisible();
    return n;
  };
  auto typeInto = [](QLineEdit* edit, const char* text) {
    // The reason given matters: a line edit selects its whole text when it gets focus by Tab, and
    // the next key would replace it. With the mouse reason the typed letters are added to what is
    // there.
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, QString::fromUtf8(text));
  };

  typeInto(line, "an");
  ASSERT_EQ(shownLists(), 1);
  // Sent while the list is open, so this one key press must be used up by the list and not reach
  // the dialog.
  QTest::keyClick(line, Qt::Key_Escape);
  EXPECT_EQ(shownLists(), 0);
  EXPECT_TRUE(box->isVisible()) << "Escape closed the wizard";

  // Added to the "an" still in the field this makes "ana", which matches "Ana Tourist" and opens
  // the list again.
  typeInto(line, "a");
  ASSERT_EQ(shownLists(), 1);
  // Moves the focus to another field of the same step, which must be enough to close the list.
  info->nameField()->lineEdit()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(shownLists(), 0) << "the list outlived its field's focus";

  // Emptied first, because "anatour" would match nothing; "tour" alone is found inside "Ana
  // Tourist".
  line->clear();
  typeInto(line, "tour");
  auto* list = box->findChild<QListWidget*>(QStringLiteral("autoCompleteOptions"));
  ASSERT_TRUE(list && list->isVisible() && list->count() == 1);
  // Item views take their mouse events on the viewport, and the item's rectangle is given in the
  // viewport's coordinates too.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(line->text(), QStringLiteral("Ana Tourist"));
  EXPECT_EQ(cubit_->report()->evaluatorRegister, QStringLiteral("REG-1"));
  EXPECT_EQ(shownLists(), 0);

  line->clear();
  typeInto(line, "Ana");
  ASSERT_EQ(shownLists(), 1);
  // Moves on while the list is still open, so it has to go together with the step it belongs to.
  QCoro::waitFor(wizard->_incrementStepper(1, false));
  ASSERT_EQ(wizard->currentStepper(), 1);
  QCoreApplication::processEvents();
  // The count searches the whole dialog and not the current step, so a list left behind by step 0
  // would still be found.
  EXPECT_EQ(shownLists(), 0) << "the list stayed over the next step";
  delete box;
}

// Steps 2 and 3 show one hint per dosimeter of a channel in use, so their number tells whether the
// MIRE side was left out.
TEST_F(WizardTest, LevelStepsShowTheStandardHintOfEachUsedDosimeter) {
  cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
  auto& w = open();
  // The wizard stays open between the rounds: two moves lead to step 2 and one more to step 3. The
  // inner loop ends once the step is reached, which relies on the information set above letting
  // step 0 pass.
  for (int step = 2; step <= 3; ++step) {
    while (w.currentStepper() < step) QCoro::waitFor(w._incrementStepper(w.currentStepper() + 1, false));
    // The test used MIC only: three hints, none on the MIRE side.
    EXPECT_EQ(w.stepView()->findChildren<CustomKavelDosimeterTooltip*>().size(), 3) << "step " << step;
  }
}

// At every window size each dosimeter title of the level steps is seen whole: on one line when the
// tile is wide enough, else wrapped with the tile as tall as its lines. Also with the larger text a
// desktop may be set to, where the longest title no longer fits its column on one line.
TEST_F(WizardTest, LevelStepsShowEachDosimeterTitleWhole) {
  test_->enabledChannels = ActiveChannelEnum::micAndMire;
  nameStandards();
  // The font belongs to the whole application, so the present one is kept to be put back after the
  // last round.
  const QFont normal = QApplication::font();
  QFont large = normal;
  large.setPixelSize(22);
  for (const QFont& font : {normal, large}) {
    QApplication::setFont(font);
    for (const auto& size : layout_check::kWindowSizes) {
      const layout_check::UseLocale locale(size.locale);
      std::unique_ptr<QWidget> window(layout_check::framed(new QWidget, size.size, 245));
      cubit_->_isNewReport = cubit_->_isInstantChart = true;
      cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
      KavelReportEditAlert::open(*cubit_);
      layout_check::settle();
      CustomAlertBox* box = shownBoxOf<KavelReportEditAlert>();
      ASSERT_NE(box, nullptr);
      auto* wizard = static_cast<KavelReportEditAlert*>(box->content());
      for (int step = 1; step <= 3; ++step) {
        QCoro::waitFor(wizard->_incrementStepper(step, true));
        layout_check::settle();
        // Step 1 is passed through on the way and has no dosimeter titles to measure.
        if (step < 2) continue;
        ASSERT_EQ(wizard->currentStepper(), step);
        const auto tiles = wizard->stepView()->findChildren<CustomCheckBoxTile*>();
        // Two channels with three dosimeters each.
        ASSERT_EQ(tiles.size(), 6);
        for (const CustomCheckBoxTile* tile : tiles) {
          ASSERT_TRUE(tile->title().contains(QStringLiteral(" - "))) << tile->title().toStdString();
          const QFontMetrics fm(font);
          // The title starts 18 + 8 pixels from the tile's left edge, the same offset titleInk
          // uses, and 4 more are taken off. A tile 230 pixels wide thus leaves 200 for the text.
          const int room = tile->width() - 18 - 8 - 4;
          // Despite its name this is a height in pixels: that of the title wrapped to the room it
          // has. The 10000 merely gives the wrapped text space to grow downwards.
          const int lines =
              fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, tile->title()).height();
          const bool oneLine = fm.horizontalAdvance(tile->title()) <= room;
          EXPECT_TRUE(oneLine || tile->height() >= lines)
              << tile->title().toStdString() << " cut at " << size.name << ", " << font.pixelSize()
              << " px: " << tile->width() << "x" << tile->height();
          // No word of it is wider than the room it has.
          for (const QString& word : tile->title().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            EXPECT_LE(fm.horizontalAdvance(word), room) << word.toStdString() << " at " << size.name;
        }
        // The rest of the wizard is judged at the program's own text size.
        if (font == normal) {
          EXPECT_EQ(layout_check::faults(box), "") << "step " << step << " at " << size.name;
        }
        layout_check::shoot(box, QStringLiteral("report_dosimeter_titles_step%1_%2%3")
                                     .arg(step)
                                     .arg(QLatin1String(size.name))
                                     .arg(font == normal ? QString() : QStringLiteral("_large")));
      }
      delete box;
      window.reset();
      layout_check::settle();
    }
  }
  // The tests that run after this one share the application and would otherwise be laid out with
  // the large text.
  QApplication::setFont(normal);
}

// The images step: the add-image icon over the underlined upload text, and a remove cross of the size
// of the program's other small icons; a missing file shows the icon in place of its picture.
TEST_F(WizardTest, ImagesStepShowsItsIconUnderlineAndASmallRemoveCross) {
  QImage picture(60, 40, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  // Saved through the service the fixture installed, so the picture lands in the temporary folder
  // where the step looks for it.
  ASSERT_TRUE(picture.save(FileService::instance()._reportImageFolder() + QStringLiteral("/site.png")));
  // Two entries, of which just the first has a file behind it, to get a normal row and a missing
  // one side by side.
  cubit_->report()->images = {QStringLiteral("site.png"), QStringLiteral("gone.png")};
  std::unique_ptr<QWidget> window(layout_check::framed(new QWidget, QSize(1280, 720), 245));
  cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
  KavelReportEditAlert::open(*cubit_);
  layout_check::settle();
  CustomAlertBox* box = shownBoxOf<KavelReportEditAlert>();
  ASSERT_NE(box, nullptr);
  auto* wizard = static_cast<KavelReportEditAlert*>(box->content());
  // The images step is the last one. Step 6 asks for no serial number on the way, because this
  // test uses MIC alone.
  for (int step = 1; step <= 7; ++step) QCoro::waitFor(wizard->_incrementStepper(step, true));
  layout_check::settle();
  ASSERT_EQ(wizard->currentStepper(), 7);
  QWidget* step = wizard->stepView();
  auto* icon = step->findChild<QLabel*>(QStringLiteral("addImageIcon"));
  ASSERT_NE(icon, nullptr) << "no add-image icon";
  EXPECT_FALSE(icon->pixmap().isNull());
  auto* upload = step->findChild<CustomSimpleTextButton*>(QStringLiteral("uploadImages"));
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ(upload->text(), t().views.kavelReportEditAlert.selectImage);
  // Drawn underlined: a row of text-coloured pixels under the letters.
  QImage shot(upload->size(), QImage::Format_ARGB32);
  // A new image has undefined pixels, and the button need not paint its whole background. On
  // black, what is bright is the text and its line.
  shot.fill(Qt::black);
  upload->render(&shot);
  // Looks for the longest unbroken run of bright pixels in any row. Letters break a row into short
  // runs, while an underline goes on below them, so a run longer than half the button's width can
  // only be the line.
  int bestRun = 0;
  for (int y = 0; y < shot.height(); ++y) {
    int run = 0, longest = 0;
    for (int x = 0; x < shot.width(); ++x) {
      run = qGray(shot.pixel(x, y)) > 128 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    bestRun = std::max(bestRun, longest);
  }
  EXPECT_GT(bestRun, shot.width() / 2) << "the upload text is not underlined";
  const auto crosses = step->findChildren<CustomHoverIconButton*>();
  // One cross per image entry, the missing file's included, so that it can be removed as well.
  ASSERT_EQ(crosses.size(), 2);
  for (const auto* cross : crosses) EXPECT_LE(cross->height(), 40) << "an oversized remove cross";
  // The missing file's row: the icon in place of the picture, "Image Not Found" and "O kb".
  int iconsShown = 0;
  for (const QLabel* l : step->findChildren<QLabel*>()) iconsShown += !l->pixmap().isNull() ? 1 : 0;
  EXPECT_EQ(iconsShown, 3);  // the add box's icon, the picture, the missing file's icon
  EXPECT_EQ(layout_check::faults(box), "");
  layout_check::shoot(box, QStringLiteral("report_wizard_images_1280x720"));
  delete box;
}

// The proportions of the wizard's columns depend on the program window's width: 1600 gives the
// step column 6 parts and 1300 gives it 4.
TEST_F(WizardTest, ColumnWidthsFollowTheProgramWindowNotTheDialog) {
  // {window width, parts of the step column}; the dialog itself is always narrower than 1440.
  const std::pair<int, int> cases[] = {{1600, 6}, {1300, 4}};
  for (const auto& [windowWidth, parts] : cases) {
    QWidget window;
    window.resize(windowWidth, 900);
    window.show();
    window.activateWindow();
    // The wizard is built right after this and looks at the active window, so the test waits until
    // the window system has really activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto& w = open();
    // Stays at -1 if no row has the expected shape, so a changed layout fails here and does not
    // pass unnoticed.
    int found = -1;
    for (auto* row : w.findChildren<QHBoxLayout*>()) {
      // The row is recognised by its three items with a first stretch of 2; the stretch of the
      // third is the step column's share.
      if (row->count() == 3 && row->stretch(0) == 2) found = row->stretch(2);
    }
    EXPECT_EQ(found, parts) << windowWidth;
    wizard_.reset();
  }
}

// The page stands alone here, without a window around it, and its export button must still bring
// up the question about the format.
TEST_F(WizardTest, SummaryExportAsksWithTheExportQuestion) {
  cubit_->_isNewReport = cubit_->_isInstantChart = false;
  KavelReportView view(*cubit_);
  view.show();
  auto* button = view.findChild<QWidget*>(QStringLiteral("exportButton"));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  CustomReportFileModal* question = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Searches inside the visible top-level windows and takes the first question found. Unlike
    // shownBoxOf it does not depend on the kind of dialog around it.
    if (!question && top->isVisible()) question = top->findChild<CustomReportFileModal*>();
  }
  ASSERT_NE(question, nullptr) << "the export format question is not shown";
  question->window()->close();
}

// Feeds the shared progress list by hand, without a real export, and watches the page follow it
// from the first report to the end.
TEST_F(WizardTest, SummaryFollowsARunningExportUntilItEnds) {
  // Has to be asked before init, after which an instance exists in either case. The exporter is
  // shut down at the end if this test was the one to create it.
  const bool ownExporter = RawDataIsolateService::instance() == nullptr;
  RawDataIsolateService::init();
  cubit_->_isNewReport = cubit_->_isInstantChart = false;
  KavelReportView view(*cubit_);
  view.show();
  auto& progress = RawDataIsolateService::instance()->progress();
  EXPECT_FALSE(view.exportStrip()->isVisible());
  const QString path = QStringLiteral("/tmp/out/Line 1-10-00-00 06-10-2022.csv");
  // The path identifies the run and no file is made there: the closing entry below carries the
  // same path and so ends this one. A fraction of 0.42 shows as 42 on the bar.
  progress.add({.path = path, .type = ReportFileTypeEnum::csv, .fraction = 0.42});
  EXPECT_TRUE(view.exportStrip()->isVisible());
  EXPECT_EQ(view.exportBar()->value(), 42);
  if (qEnvironmentVariableIsSet("QUORVEL_WIZARD_SHOTS")) {
    view.resize(1280, 720);
    view.grab().save(qEnvironmentVariable("QUORVEL_WIZARD_SHOTS") + QStringLiteral("/summary_export.png"));
  }
  // A rebuilt header's old button (hidden at once) may still wait for its deletion; the page's own
  // is the one not hidden on purpose.
  const auto shownButton = [&view]() -> QWidget* {
    // A child that was not shown yet also reports itself hidden. The attribute is set once show or
    // hide was called on the widget itself, so both together mean a button hidden on purpose.
    for (QWidget* w : view.findChildren<QWidget*>(QStringLiteral("exportButton")))
      if (!(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) return w;
    return nullptr;
  };
  QWidget* button = shownButton();
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isEnabled()) << "a second export while one runs";
  // A state of the holder rebuilds the page; the strip and the waiting button stay as they were.
  cubit_->setShowEvaluation(true);
  // Fetched again, because the rebuild has replaced the button and the old pointer must not be
  // used any further.
  button = shownButton();
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(view.exportStrip()->isVisible());
  // The finishing entry hides the strip and frees the button, without any other change of the
  // cubit's state.
  progress.add(
      {.path = path, .type = ReportFileTypeEnum::csv, .fraction = 1, .finished = true, .written = true});
  EXPECT_FALSE(view.exportStrip()->isVisible());
  ASSERT_NE(shownButton(), nullptr);
  EXPECT_TRUE(shownButton()->isEnabled()) << "the shown button, not a replaced one, follows the end";
  if (ownExporter) RawDataIsolateService::shutdown();
}

// Long values never take their row's label: every label stays whole (wrapped at most), and a value cut to
// fit ends in an ellipsis with the whole value in its tooltip.
TEST_F(WizardTest, SummaryKeepsEveryLabelWholeAndTellsCutValues) {
  // Eight times 16 characters make 128, cut to 120; the department is three times 38, or 114, cut
  // to 95. The assertions below hold these lengths fixed if someone edits the texts.
  const QString company = QString::fromUtf8("ACME Ruido Ltda ").repeated(8).left(120);
  const QString department = QString::fromUtf8("Departamento de Manutencao Industrial ").repeated(3).left(95);
  const QString employee = QString::fromUtf8("Maria Aparecida dos Santos Oliveira Pereira da Silva Costa");
  const QString evaluator =
      QString::fromUtf8("Engenheiro Joaquim Sebastiao Albuquerque de Vasconcelos Filho");
  ASSERT_EQ(company.size(), 120);
  ASSERT_EQ(department.size(), 95);
  std::vector<layout_check::WindowSize> sizes(layout_check::kWindowSizes.begin(),
                                              layout_check::kWindowSizes.end());
  sizes.push_back({QSize(1280, 720), "1280x720_es", AppLocale::es});
  for (const auto& size : sizes) {
    const layout_check::UseLocale locale(size.locale);
    cubit_->_isNewReport = cubit_->_isInstantChart = true;
    auto* view = new KavelReportView(*cubit_);
    cubit_->setInformationValues(company, department, employee, QStringLiteral("Weekly noise"), evaluator,
                                 "8");
    cubit_->setShowEvaluation(true);
    cubit_->report()->evaluatorRegister = QStringLiteral("CREA-SP 5063012345");
    // The register was written straight into the report, which tells nobody. Calling the setter
    // again sends out a state, and the page is rebuilt with the register in it.
    cubit_->setShowEvaluation(true);
    std::unique_ptr<QWidget> window(layout_check::framed(view, size.size, 245));
    ASSERT_NE(view->content(), nullptr);
    const auto& tx = t().views.kavelReport;
    // Collects the labels as shown, to be compared later with the full translated texts.
    QStringList found;
    for (QLabel* label : view->content()->findChildren<QLabel*>(QStringLiteral("tileLabel"))) {
      const QString text = label->text();
      found << text;
      // 0x2026 is the ellipsis character, the sign of a shortened text.
      EXPECT_FALSE(text.contains(QChar(0x2026))) << text.toStdString() << " at " << size.name;
      // The height the text needs at the label's present width must not exceed the height the
      // label got; wrapping is allowed, losing a line is not.
      EXPECT_LE(label->heightForWidth(label->width()), label->height())
          << text.toStdString() << " at " << size.name;
      // Wrapping breaks between words, so a single word wider than the label would be cut even
      // with enough height.
      for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        EXPECT_LE(label->fontMetrics().horizontalAdvance(word), label->width())
            << text.toStdString() << " at " << size.name;
    }
    for (const QString& label : {tx.evaluatedCompany, tx.department, tx.evaluatedEmployee, tx.performedBy})
      EXPECT_TRUE(found.contains(label)) << label.toStdString() << " is not shown whole at " << size.name;
    int cut = 0;
    for (ElidedLabel* value : view->content()->findChildren<ElidedLabel*>(QStringLiteral("tileValue"))) {
      if (!value->isElided()) continue;
      ++cut;
      EXPECT_EQ(value->toolTip(), value->fullText()) << size.name;
      EXPECT_TRUE(value->text().endsWith(QChar(0x2026))) << size.name;
    }
    // Makes sure the loop above had something to check: with 120 and 95 characters at least two
    // values must have been cut.
    EXPECT_GE(cut, 2) << "the company and the department do not fit at " << size.name;
    EXPECT_EQ(layout_check::faults(window.get()), "") << size.name;
    layout_check::shoot(window.get(),
                        QStringLiteral("report_summary_long_values_%1").arg(QLatin1String(size.name)));
    window.reset();
    layout_check::settle();
  }
}

// Escape, the close control and the window's own close all end the draft: the next new report starts
// empty (its default name aside). A press outside the dialog keeps it (it is only set aside).
TEST_F(WizardTest, EveryCloseOfTheWizardButAPressOutsideForgetsTheDraft) {
  enum class Close { escape, closeControl, windowClose };
  for (const Close how : {Close::escape, Close::closeControl, Close::windowClose}) {
    std::unique_ptr<QWidget> window(layout_check::framed(new QWidget, QSize(1280, 720), 245));
    // Starts from an empty draft, so what one way of closing leaves behind cannot help or spoil
    // the next.
    cubit_->clearData();
    cubit_->_isNewReport = cubit_->_isInstantChart = true;
    KavelReportEditAlert::open(*cubit_);
    layout_check::settle();
    CustomAlertBox* box = shownBoxOf<KavelReportEditAlert>();
    ASSERT_NE(box, nullptr);
    auto* wizard = static_cast<KavelReportEditAlert*>(box->content());
    auto* step = dynamic_cast<KavelReportStepInformation*>(wizard->stepView());
    ASSERT_NE(step, nullptr);
    QLineEdit* company = nullptr;
    // Takes the line edit of the first suggestion box in the step, which is the company's.
    for (auto* field : step->findChildren<CustomAutoCompleteBox*>())
      if (!company) company = field->findChild<QLineEdit*>();
    ASSERT_NE(company, nullptr);
    company->setFocus();
    QTest::keyClicks(company, QStringLiteral("ACME Ruido Ltda"));
    step->nameField()->setText(QString::fromUtf8("Weekly"));
    // Becomes null by itself when the box is deleted. Closing may delete the box or merely hide
    // it, and the test accepts both.
    QPointer<CustomAlertBox> alive(box);
    switch (how) {
      case Close::escape:
        // Sent to the field being typed in and not to the dialog, so the key has to travel up from
        // there as it does for a user.
        QTest::keyClick(company, Qt::Key_Escape);
        break;
      case Close::closeControl: {
        // The first hover icon button found in the wizard serves as its close control.
        auto* close = wizard->findChild<CustomHoverIconButton*>();
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        break;
      }
      case Close::windowClose:
        box->close();
        break;
    }
    layout_check::settle();
    EXPECT_TRUE(!alive || !alive->isVisible()) << static_cast<int>(how);
    // Forgetting the draft empties the report but leaves one in place. Its name falls back to the
    // default, which is why the name is just compared as different.
    ASSERT_TRUE(cubit_->report());
    EXPECT_EQ(cubit_->report()->evaluatedCompany, QString()) << static_cast<int>(how);
    EXPECT_NE(cubit_->report()->name, QStringLiteral("Weekly")) << static_cast<int>(how);
    // The next new report opens with empty fields.
    KavelReportEditAlert::open(*cubit_);
    layout_check::settle();
    CustomAlertBox* next = shownBoxOf<KavelReportEditAlert>();
    ASSERT_NE(next, nullptr);
    auto* again = dynamic_cast<KavelReportStepInformation*>(
        static_cast<KavelReportEditAlert*>(next->content())->stepView());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->nameField()->text(), QStringLiteral("Weekly")) << static_cast<int>(how);
    // Goes through all the suggestion boxes of the step, not just the company typed above.
    for (auto* field : again->findChildren<CustomAutoCompleteBox*>())
      EXPECT_EQ(field->findChild<QLineEdit*>()->text(), QString()) << static_cast<int>(how);
    delete next;
    // Deletes the first box if closing merely hid it, before the window goes.
    if (alive) delete alive.data();
    window.reset();
    layout_check::settle();
  }

  // A press outside sets the draft aside: it is there again at the next opening.
  std::unique_ptr<QWidget> window(layout_check::framed(new QWidget, QSize(1280, 720), 245));
  cubit_->clearData();
  KavelReportEditAlert::open(*cubit_);
  layout_check::settle();
  CustomAlertBox* box = shownBoxOf<KavelReportEditAlert>();
  ASSERT_NE(box, nullptr);
  static_cast<KavelReportStepInformation*>(static_cast<KavelReportEditAlert*>(box->content())->stepView())
      ->nameField()
      ->setText(QString::fromUtf8("Weekly"));
  // Goes to the window's native handle and not to a widget, so the press enters where real input
  // does. The point 5, 5 lies in the window's corner, away from the dialog.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
  layout_check::settle();
  EXPECT_EQ(cubit_->report()->name, QStringLiteral("Weekly"));
}

namespace {
// With QUORVEL_SCREENSHOT_DIR set, a picture of the window with the dialog over it, as the user sees
// them (the dialog is a window of its own).
void shootWithDialog(QWidget* window, QWidget* box, const QString& name) {
  // Without the variable the helper returns before settling or grabbing anything, so ordinary runs
  // do no extra work.
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  layout_check::settle();
  QImage image = window->grab().toImage();
  QPainter painter(&image);
  // The dialog's place in the picture is the difference of the two global positions: a window at
  // 100, 100 with a dialog at 272, 152 puts it at 172, 52.
  painter.drawImage(box->mapToGlobal(QPoint()) - window->mapToGlobal(QPoint()), box->grab().toImage());
  painter.end();
  QDir().mkpath(dir);
  image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The brightest red of what is drawn right of the check box: the title's own colour at a glyph's core.
int titleInk(CustomCheckBoxTile* tile) {
  const QImage image = tile->grab().toImage();
  int brightest = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Starts at column 26, past the check box, whose own colours would falsify the result.
    // Smoothed glyph edges mix with the darker ground, so the maximum is taken. A tile no wider
    // than 26 pixels gives 0.
    for (int x = 18 + 8; x < image.width(); ++x) brightest = std::max(brightest, qRed(image.pixel(x, y)));
  }
  return brightest;
}
}  // namespace

// The hearing-protection step's check box title: 16 px, regular and bright while a protector is chosen,
// light and dimmed while none is; as the step's other labels, in every language.
TEST_F(WizardTest, HearingProtectionCheckBoxTitleIsDimmedWhileItCannotBeTicked) {
  const auto& catalogue = KavelConstants::kHearingProtection();
  // Looked up by name, so that rows added to the catalogue do not shift the choice.
  const auto protector = std::find_if(catalogue.begin(), catalogue.end(),
                                      [](const auto& row) { return row.name == QLatin1String("3M 1426"); });
  ASSERT_NE(protector, catalogue.end());
  for (const auto& [locale, name] :
       {std::pair{AppLocale::en, "en"}, std::pair{AppLocale::br, "br"}, std::pair{AppLocale::es, "es"}}) {
    const layout_check::UseLocale use(locale);
    // Each language starts with a new draft, in which no protector is chosen yet.
    cubit_->resetReport();
    cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly", "", "8");
    std::unique_ptr<QWidget> window(layout_check::framed(new QWidget, QSize(1280, 720), 245));
    KavelReportEditAlert::open(*cubit_);
    layout_check::settle();
    CustomAlertBox* box = shownBoxOf<KavelReportEditAlert>();
    ASSERT_NE(box, nullptr);
    auto* wizard = static_cast<KavelReportEditAlert*>(box->content());
    for (int step = 1; step <= 5; ++step) QCoro::waitFor(wizard->_incrementStepper(step, true));
    layout_check::settle();
    ASSERT_EQ(wizard->currentStepper(), 5);
    // Checks the title in one of its two states. The assertion inside needs a lambda that returns
    // nothing, and a failure ends this call alone. The tile is fetched on each call, since
    // choosing a protector may rebuild the step.
    const auto look = [&](bool enabled) {
      auto* tile = wizard->stepView()->findChild<CustomCheckBoxTile*>();
      ASSERT_NE(tile, nullptr);
      EXPECT_EQ(tile->isEnable(), enabled);
      EXPECT_EQ(tile->titleFont().pixelSize(), 16);
      EXPECT_EQ(tile->titleFont().weight(), enabled ? QFont::Normal : QFont::Light);
      // Drawn in its colour: a glyph's core reaches it, nothing goes past it (white did).
      const int ink = titleInk(tile);
      // The brightest red must lie from 179 to 210 when enabled and from 99 to 130 when disabled.
      // The two ranges do not meet, so one state cannot pass for the other.
      const int colour = enabled ? 0xD2 : 0x82;
      EXPECT_LE(ink, colour) << (enabled ? "enabled" : "disabled");
      EXPECT_GT(ink, colour - 0x20) << (enabled ? "enabled" : "disabled");
      EXPECT_EQ(layout_check::faults(box), "");
      shootWithDialog(
          window.get(), box,
          QStringLiteral("report_hearing_step_%1_%2")
              .arg(enabled ? QStringLiteral("chosen") : QStringLiteral("none"), QLatin1String(name)));
    };
    // The order none, chosen, none also covers the way back: taking the protector away must dim
    // the title again.
    look(false);
    cubit_->setHearingProtectionEquip(*protector);
    layout_check::settle();
    look(true);
    cubit_->setHearingProtectionEquip(catalogue[0]);  // None again
    layout_check::settle();
    look(false);
    delete box;
    window.reset();
    layout_check::settle();
  }
}

// An export that fails on a full disk: the alert over the report says so in the user's language.
TEST_F(WizardTest, AFailedExportSaysWhyOverTheReport) {
  QTemporaryDir target;
  ASSERT_TRUE(target.isValid());
  // Makes the write step report a full disk while the other steps return 0 and go ahead. The hook
  // is static and applies to all file writing until it is emptied at the end of the test.
  FileWriter::setFault(
      [](const QString&, FileWriter::Step step) { return step == FileWriter::Step::write ? ENOSPC : 0; });
  // A copy, so that the name given here does not change the fixture's test.
  auto test = std::make_shared<KavelTestModel>(*test_);
  test->name = QStringLiteral("Line 3");
  const std::pair<AppLocale, const char*> locales[] = {
      {AppLocale::en, "Failed to generate the file: The disk is full. Free some space and try again."},
      {AppLocale::br, "Falha ao gerar o arquivo: O disco está cheio. Libere espaço e tente novamente."},
      {AppLocale::es,
       "Error al generar el archivo: El disco está lleno. Libera espacio e inténtalo de nuevo."}};
  for (const auto& [locale, expected] : locales) {
    const layout_check::UseLocale use(locale);
    // Takes the notification in place of the usual sink and passes it on to the alert widget
    // created below.
    AppWrapCubit shell;
    NotificationSink* before = NotificationController::sink();
    NotificationController::setSink(&shell);
    cubit_->setInformationValues("ACME", "Press", "J. Silva", "Weekly noise", "", "8");
    std::unique_ptr<QWidget> window(
        layout_check::framed(new KavelReportView(*cubit_), QSize(1280, 720), 245));
    auto* alerts = new CustomAppAlertModal(shell, window.get());
    RawDataIsolateService exporter;
    // Answers the question for a folder at once, so that no file dialog opens and the export goes
    // to the temporary folder.
    exporter.setFolderPicker([&]() -> std::optional<QString> { return target.path(); });
    bool replied = false;
    exporter.process(ReportFileTypeEnum::csv, test, [&](const ResponseStatusModel&) { replied = true; });
    // The reply comes while the event loop runs, so the test keeps it running for up to 30 seconds
    // and goes on as soon as the reply is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replied; }, 30000));
    // The shell hands the alert on 100 ms later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts->overlayContent() != nullptr; }, 10000));
    layout_check::settle();
    const auto* message = alerts->overlayContent()->findChild<QLabel*>("alertMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromUtf8(expected));
    // A failed export must leave nothing behind. Hidden files are listed too, so a partly written
    // file under a dotted name would be noticed.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    layout_check::shoot(window.get(), QStringLiteral("export_disk_full_%1")
                                          .arg(QLatin1String(locale == AppLocale::en   ? "en"
                                                             : locale == AppLocale::br ? "br"
                                                                                       : "es")));
    window.reset();
    // The shell ends with this round, so the earlier sink is put back first; otherwise the
    // controller would keep a pointer to a destroyed object.
    NotificationController::setSink(before);
    layout_check::settle();
  }
  // An empty function ends the simulated fault, which would otherwise hit the files written by
  // later tests.
  FileWriter::setFault({});
}
