/*
 * Keeps one working report in _report, changes it in place from the screens, and republishes the
 * same pointer as state after an edit. A stored report is chosen with setReport and then read by
 * init, which also finds its test, either from the chart or through the test stream.
 * _originalReport is a separate clone that clearData can return to. Saving stamps test and
 * instrument data onto the report, while a PDF run goes through handleGenerateReport first and
 * handleChartImagesFromComponents second. Coroutines copy alive_ so that, after a wait, they can
 * tell whether the object still exists.
 */
#include "reports/kavel_reports_cubit.h"

#include <QFileInfo>
#include <QVariant>

#include "kavel_processing/helpers/test_file_helper.h"
#include "navigation/controllers/navigation_controller.h"
#include "platform/services/file_service.h"
#include "reports/helpers/kavel_report_test_helper.h"
#include "zorp_exception/zorp_exception.h"

namespace {
// A protector with this text as its ca or manufacturer counts as none chosen in
// setHearingProtectionEquip.
const QString kNone = QStringLiteral("N/A");
}

KavelReportsCubit::KavelReportsCubit(KavelReportsServices services, QObject* parent)
    : framework::Cubit<KavelReportsState>(KavelReportsState{}, parent),
      services_(std::move(services)),
      _report(std::make_shared<KavelReportModel>()),
      _originalReport(std::make_shared<KavelReportModel>()),
      _autoCompleteStrings(std::make_shared<KavelReportStringsConversionModel>()),
      _chart(std::make_shared<KavelCurrentTestDataModel>()) {
  // The id is taken once here, so currentDeviceId does not follow a later change of instrument;
  // saving resolves the instrument again.
  if (services_.currentDevice) {
    if (auto device = services_.currentDevice()) _deviceId = device->id.value_or(QString());
  }
  _handleStringsConversion();
}

// The flag must drop before members go away: a suspended coroutine shares ownership of the bool,
// not of this object, and checks it on resuming.
KavelReportsCubit::~KavelReportsCubit() {
  *alive_ = false;
  dispose();
}

const FileService& KavelReportsCubit::files() const {
  return services_.files ? *services_.files : FileService::instance();
}

// Names are appended without clearing the lists, so this runs once, from the constructor; another
// call would offer every name twice.
void KavelReportsCubit::_handleStringsConversion() {
  if (services_.analyzedCompanies)
    for (const auto& c : services_.analyzedCompanies()) _autoCompleteStrings->companies.append(c.name);
  if (services_.evaluators)
    for (const auto& e : services_.evaluators()) _autoCompleteStrings->evaluators.append(e.name);
  emitWith({.autoCompleteStrings = _autoCompleteStrings});
}

// This just records which report is wanted and shows it as loading; init does the reading.
void KavelReportsCubit::setReport(const ReportModel& report) {
  _simpleReport = report;
  // A report opened again is read again: it may have been saved since it was last read.
  _currentLoadedId.clear();
  emitWith({.status = KavelReportCubitStatusEnum::loading});
}

// New objects replace the old ones instead of being cleared in place, so whoever still holds the
// previous pointer keeps its contents.
void KavelReportsCubit::resetReport() {
  _report = std::make_shared<KavelReportModel>();
  _originalReport = std::make_shared<KavelReportModel>();
  emitWith({.status = KavelReportCubitStatusEnum::initial, .report = _report});
}

// Settles the report first, because its testId and testPath decide where the test comes from: the
// chart's open test if it fits, otherwise a request by stored path.
QCoro::Task<void> KavelReportsCubit::init() {
  auto alive = alive_;
  // An id equal to the last loaded one is not read again, which keeps edits made since then. A
  // report without a testId is not read either.
  if (_simpleReport.id != _currentLoadedId && _simpleReport.testId && services_.getReport) {
    // The id is copied because setReport may replace _simpleReport during the wait;
    // _currentLoadedId must name the report that was really read.
    const QString id = _simpleReport.id;
    auto [status, full] = co_await services_.getReport(id);
    if (!*alive) co_return;
    if (status.isFailed() || !full) {
      // A read that succeeded but left no Kavel report of that id cannot be shown either.
      emitWith({.status = KavelReportCubitStatusEnum::failed});
    } else {
      _currentLoadedId = id;
      // The read report is the library's own entry: edits go to a copy until they are saved, so a
      // cancelled edit never shows in the library.
      _report = std::make_shared<KavelReportModel>(full->clone());
      // A second clone, not a shared pointer, so edits to _report cannot alter the copy that
      // clearData restores.
      _originalReport = std::make_shared<KavelReportModel>(full->clone());
    }
  }

  auto chartTest = services_.chartTest ? services_.chartTest() : nullptr;
  // A report without a testId takes whichever identified test the chart holds. With testId A and
  // chart test B the branch is skipped, and A's test is requested by path instead.
  if (chartTest && chartTest->id && (!_report->testId || *chartTest->id == *_report->testId)) {
    _test = chartTest;
    // Defaults go in before the report is emitted, and the test is emitted before the status turns
    // initial, so a listener reacting to that status finds both ready.
    _handleDefaultReportSettings();
    emitWith({.test = _test});
    emitWith({.status = KavelReportCubitStatusEnum::initial, .report = _report});
    co_return;
  }
  if (!_report->testPath || _report->testPath->isEmpty() || !services_.requestTest) {
    // Neither the chart's test nor a stored path: there is no test to show.
    emitWith({.status = KavelReportCubitStatusEnum::failed});
    co_return;
  }
  // Listening starts before the request so that a result arriving while the request is still
  // running is not missed.
  _startTestListener();
  const ResponseStatusModel requested = services_.requestTest(*_report->testPath);
  // A successful request leaves the status alone; the stream listener later turns it to initial or
  // failed.
  if (requested.isFailed()) emitWith({.status = KavelReportCubitStatusEnum::failed});
}

void KavelReportsCubit::_startTestListener() {
  // init can run many times on one object, and a second subscription would handle each result
  // twice.
  if (_hasInitListener || !services_.testStream) return;
  _hasInitListener = true;
  // The callback captures a bare this, so dispose has to cancel the subscription before the object
  // goes.
  _testSubscription = services_.testStream->listen([this](const KavelReportsServices::TestResult& result) {
    if (result.first.isFailed() || !result.second) {
      emitWith({.status = KavelReportCubitStatusEnum::failed});
      return;
    }
    _test = result.second;
    emitWith({.test = _test});
    emitWith({.status = KavelReportCubitStatusEnum::initial, .report = _report});
  });
}

// Applies to new reports alone, since a stored report carries the user's own choices. Flags are
// switched on per channel present and none is switched off: a test with just a mic leaves every
// mire flag as it was.
void KavelReportsCubit::_handleDefaultReportSettings() {
  if (!_isNewReport || !_test) return;
  KavelReportModel& r = *_report;
  if (_test->enabledChannels.hasMic()) {
    r.calibration.showMicInChart = true;
    // Looping over pointers makes the assignments land in the report's own sections rather than in
    // copies.
    for (auto* s : {&r.instantNoise, &r.dosimeter, &r.octave}) s->isMicEnable = s->isMicOneActive = true;
  }
  if (_test->enabledChannels.hasMire()) {
    r.calibration.showMireInChart = true;
    for (auto* s : {&r.instantNoise, &r.dosimeter, &r.octave}) s->isMireEnable = s->isMireOneActive = true;
  }
}

// Publishes in-place edits. It also sets the status to initial, whatever it was before.
void KavelReportsCubit::_update() {
  emitWith({.status = KavelReportCubitStatusEnum::initial, .report = _report});
}

QCoro::Task<void> KavelReportsCubit::handleCreateOrUpdateReport() {
  // A second press of Save or Generate while the first save runs would write the report twice.
  if (_isSaving) co_return;
  _isSaving = true;
  auto alive = alive_;
  KavelReportModel& r = *_report;
  // Without a loaded test, the testId and testPath already in the report are kept.
  if (_test) {
    r.testId = _test->id;
    r.testPath = TestFileHelper::removeSystemSectionFromTestPath(_test->path);
  }
  r.evaluatorCompany = services_.userCompanyName ? services_.userCompanyName() : QString();
  const auto device = services_.currentDevice ? services_.currentDevice() : nullptr;
  // A resolved instrument overwrites the three device fields; without one, the stored values stay
  // and the fallbacks below fill the gaps.
  if (device) {
    r.deviceName = device->name;
    r.deviceId = device->id;
    r.deviceSerialNumber = device->serialNumber;
  }
  // No instrument resolved, or one whose serial number was never read: the test was downloaded with it.
  const auto known = [](const std::optional<QString>& s) {
    return s && !s->isEmpty() && *s != QLatin1String("N/A");
  };
  // For example, a device serial of "N/A" and a test serial of "123" give "123". If neither is
  // known, the field keeps what it had.
  if (!known(r.deviceSerialNumber) && _test && known(_test->serialNumber))
    r.deviceSerialNumber = _test->serialNumber;
  // Depends on testPath having been set above, because the id is derived from that path.
  if ((!r.deviceId || r.deviceId->isEmpty()) && r.testPath)
    r.deviceId = TestFileHelper::getDeviceIdFromTestPath(*r.testPath);
  // Must follow the serial number fallback, so that an unnamed instrument is shown by the best
  // serial number found.
  if (!r.deviceName || r.deviceName->isEmpty()) r.deviceName = r.deviceSerialNumber;

  // Starting as failed means that an absent createReport ends like a failed save: no navigation
  // and no new baseline.
  ResponseStatusModel outcome = ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  if (services_.createReport) outcome = co_await services_.createReport(r);
  if (!*alive) co_return;
  // Cleared on success and failure alike, so a failed save can be tried again.
  _isSaving = false;
  if (outcome.isSuccess()) {
    // What is stored now is what the report falls back to when an edit is thrown away.
    _originalReport = std::make_shared<KavelReportModel>(_report->clone());
    if (NavigationController::currentPath().contains(kReportRoute)) {
      NavigationController::pop();
    } else {
      NavigationController::pop();
      // The cast stores a plain ReportModel in the QVariant, the type the report route looks for
      // in its arguments. Passing the derived model would store a different type.
      NavigationController::to(kReportRoute, QVariant::fromValue(static_cast<const ReportModel&>(r)));
    }
  }
  // Runs after a failed save too, publishing the fields filled in above while the user's entries
  // remain.
  _update();
}

// An instant chart starts over with a blank report marked as new, so init applies the channel
// defaults again. Otherwise the report returns to its last loaded or saved content.
void KavelReportsCubit::clearData() {
  if (_isInstantChart) {
    _report = std::make_shared<KavelReportModel>();
    _update();
    _isNewReport = true;
  } else {
    // Cloned so that the next round of edits leaves the baseline intact for another cancel.
    _report = std::make_shared<KavelReportModel>(_originalReport->clone());
    _simpleReport = ReportModel();
    _isNewReport = false;
  }
  // Raised before the last emission so that a form step reacting to it already reads true;
  // setCleaningData lowers it again.
  _isCleaningData = true;
  _update();
}

// The report stores file names, not paths: picking /photos/a.png adds "a.png" and copies the file
// under that name into the image folder. An empty pick ends without an emission.
QCoro::Task<void> KavelReportsCubit::addImage() {
  const QStringList picked = services_.pickImages ? services_.pickImages() : QStringList();
  if (picked.isEmpty()) co_return;
  const FileService& fs = files();
  for (const QString& source : picked) {
    const QString name = QFileInfo(source).fileName();
    // A name is one path component, so the copy always lands in the image folder.
    if (FileService::isSingleComponent(name))
      fs.copyFile(source, fs._reportImageFolder() + QLatin1Char('/') + name);
    _report->images.append(name);
  }
  _update();
}

void KavelReportsCubit::deleteImage(const QString& name, const std::optional<QString>& file) {
  // Every entry of that name goes, so an image added twice disappears from the list in one call.
  _report->images.removeAll(name);
  // Only the file of that very name goes, never another one the lookup happened to match.
  if (file && QFileInfo(*file).fileName() == name) files().deleteFile(*file);
  _update();
}

void KavelReportsCubit::generateFileExtension(ReportFileTypeEnum type) {
  if (services_.exportRecords && _test) services_.exportRecords(type, _test);
  _update();
}

// The first evaluator with this exact name wins. An unknown name empties the register, so the
// previous evaluator's value does not stay beside a new name.
void KavelReportsCubit::handleEvaluatorRegister(const QString& name) {
  QString reg;
  if (services_.evaluators) {
    for (const auto& e : services_.evaluators()) {
      if (e.name == name) {
        reg = e.register_;
        break;
      }
    }
  }
  _report->evaluatorRegister = reg;
  _update();
}

// The name and the flag are set first because handleEvaluatorRegister emits at its end; one
// emission then carries name, register and flag together.
void KavelReportsCubit::setInfoPerformed(const QString& name) {
  _report->evaluatorName = name;
  _isUpdatingAutoComplete = true;
  handleEvaluatorRegister(name);
}

void KavelReportsCubit::setInfoEvaluatedCompany(const QString& name) {
  _report->evaluatedCompany = name;
  _isUpdatingAutoComplete = true;
  _update();
}

void KavelReportsCubit::setOthersMireSerialNumber(const QString& text) {
  _report->others.mireSerialNumber = text;
  _isUpdatingAutoComplete = true;
  _update();
}

// Takes the form's text fields in one go with a single emission. The evaluator's register is not
// looked up here; setInfoPerformed does that.
void KavelReportsCubit::setInformationValues(const QString& evaluatedCompany, const QString& department,
                                             const QString& evaluatedEmployee, const QString& name,
                                             const QString& evaluatorName, const QString& workHours) {
  KavelReportModel& r = *_report;
  r.evaluatedCompany = evaluatedCompany;
  r.department = department;
  r.evaluatedEmployee = evaluatedEmployee;
  r.name = name;
  r.evaluatorName = evaluatorName;
  r.information.workHours = workHours;
  _update();
}

void KavelReportsCubit::setHearingProtectionEquip(const KavelHearingEquipmentModel& protector) {
  // This can hide the section but does not show it again: choosing a real protector later leaves
  // the flag as it is until setShowHearingProtection sets it.
  if (protector.ca == kNone || protector.manufacturer == kNone)
    _report->hearingProtection.showHearingProtection = false;
  _report->hearingProtection.equipment = protector.clone();
  _update();
}

// The field must belong to the current _report, since that is the object emitted afterwards. An
// unchanged value is emitted as well.
void KavelReportsCubit::setReportFlag(bool v, bool& field) {
  field = v;
  _update();
}

void KavelReportsCubit::setShowEvaluation(bool v) { setReportFlag(v, _report->information.showEvaluator); }
void KavelReportsCubit::setShowMicCalibration(bool v) {
  setReportFlag(v, _report->calibration.showMicInChart);
}
void KavelReportsCubit::setShowMireCalibration(bool v) {
  setReportFlag(v, _report->calibration.showMireInChart);
}
void KavelReportsCubit::setShowLabCalibration(bool v) {
  setReportFlag(v, _report->calibration.showLabCalibration);
}
// This switch gates the three numbered mic curves in chartImagesToCapture without changing their
// flags, so turning it back on restores the earlier selection.
void KavelReportsCubit::setInstantNoiseMicStatus(bool v) {
  setReportFlag(v, _report->instantNoise.isMicEnable);
}
void KavelReportsCubit::setInstantNoiseMireStatus(bool v) {
  setReportFlag(v, _report->instantNoise.isMireEnable);
}
void KavelReportsCubit::setMicInstantNoiseOne(bool v) {
  setReportFlag(v, _report->instantNoise.isMicOneActive);
}
void KavelReportsCubit::setMicInstantNoiseTwo(bool v) {
  setReportFlag(v, _report->instantNoise.isMicTwoActive);
}
void KavelReportsCubit::setMicInstantNoiseThree(bool v) {
  setReportFlag(v, _report->instantNoise.isMicThreeActive);
}
void KavelReportsCubit::setMireInstantNoiseOne(bool v) {
  setReportFlag(v, _report->instantNoise.isMireOneActive);
}
void KavelReportsCubit::setMireInstantNoiseTwo(bool v) {
  setReportFlag(v, _report->instantNoise.isMireTwoActive);
}
void KavelReportsCubit::setMireInstantNoiseThree(bool v) {
  setReportFlag(v, _report->instantNoise.isMireThreeActive);
}
void KavelReportsCubit::setDosimetryMicStatus(bool v) { setReportFlag(v, _report->dosimeter.isMicEnable); }
void KavelReportsCubit::setDosimetryMireStatus(bool v) { setReportFlag(v, _report->dosimeter.isMireEnable); }
void KavelReportsCubit::setMicDosimeterOne(bool v) { setReportFlag(v, _report->dosimeter.isMicOneActive); }
void KavelReportsCubit::setMicDosimeterTwo(bool v) { setReportFlag(v, _report->dosimeter.isMicTwoActive); }
void KavelReportsCubit::setMicDosimeterThree(bool v) {
  setReportFlag(v, _report->dosimeter.isMicThreeActive);
}
void KavelReportsCubit::setMireDosimeterOne(bool v) { setReportFlag(v, _report->dosimeter.isMireOneActive); }
void KavelReportsCubit::setMireDosimeterTwo(bool v) { setReportFlag(v, _report->dosimeter.isMireTwoActive); }
void KavelReportsCubit::setMireDosimeterThree(bool v) {
  setReportFlag(v, _report->dosimeter.isMireThreeActive);
}
void KavelReportsCubit::setOctavesMicStatus(bool v) { setReportFlag(v, _report->octave.isMicEnable); }
void KavelReportsCubit::setOctavesMireStatus(bool v) { setReportFlag(v, _report->octave.isMireEnable); }
void KavelReportsCubit::setShowHearingProtection(bool v) {
  setReportFlag(v, _report->hearingProtection.showHearingProtection);
}
void KavelReportsCubit::setShowOthersHistogram(bool v) { setReportFlag(v, _report->others.showHistogram); }
void KavelReportsCubit::setShowOthersPeaksLog(bool v) { setReportFlag(v, _report->others.showPeaksLog); }
void KavelReportsCubit::setShowOthersOverloadsLog(bool v) {
  setReportFlag(v, _report->others.showOverloadsLog);
}
void KavelReportsCubit::setShowOthersNotes(bool v) { setReportFlag(v, _report->others.showNotes); }
// The text is kept independently of showNotes, so hiding the notes does not lose them.
void KavelReportsCubit::setOthersNotes(const QString& text) {
  _report->others.notes = text;
  _update();
}

void KavelReportsCubit::_hearingProtectionData() {
  if (_test) KavelReportTestHelper::hearingProtectionData(*_report, *_test);
}

// First half of a PDF run, completed without waiting. The series and hearing values must be ready
// before the processed status goes out, because the chart panel starts the captures from it.
void KavelReportsCubit::handleGenerateReport() {
  emitWith({.chartStatus = KavelProcessChartStatusEnum::processing});
  if (_test) KavelReportTestHelper::fillReportSeries(*_test, *_chart);
  _hearingProtectionData();
  auto& e = _report->hearingProtection.equipment;
  // Both totals read e.nps after _hearingProtectionData has worked on the same report, so they use
  // the values it left there.
  e.npsTotal = KavelReportTestHelper::npsTotalCalculate(e.nps);
  e.npsPTotal = KavelReportTestHelper::npsPTotalCalculate(e.nps, e.noiseReduction, e.standardDeviation);
  // Status, report and series travel in one state, so no listener sees processed with old series.
  emitWith({.chartStatus = KavelProcessChartStatusEnum::processed, .report = _report, .chart = _chart});
}

// Depends on the report's flags alone. With just the mic defaults of a new report on, the result
// is InstantMicOne, HistogramMicOne, DosimeterMicOne and OctavesMic, in that order.
std::vector<QString> KavelReportsCubit::chartImagesToCapture(const KavelReportModel& r) {
  std::vector<QString> out;
  const auto& in = r.instantNoise;
  const std::pair<bool, const char*> instant[] = {{in.isMicEnable && in.isMicOneActive, "MicOne"},
                                                  {in.isMicEnable && in.isMicTwoActive, "MicTwo"},
                                                  {in.isMicEnable && in.isMicThreeActive, "MicThree"},
                                                  {in.isMireEnable && in.isMireOneActive, "MireOne"},
                                                  {in.isMireEnable && in.isMireTwoActive, "MireTwo"},
                                                  {in.isMireEnable && in.isMireThreeActive, "MireThree"}};
  // Each active instant curve yields two images, its histogram directly after it.
  for (const auto& [on, suffix] : instant) {
    if (!on) continue;
    out.push_back(QStringLiteral("Instant") + QLatin1String(suffix));
    out.push_back(QStringLiteral("Histogram") + QLatin1String(suffix));
  }
  const auto& d = r.dosimeter;
  // Dosimeter images follow the numbered curve flags; the channel switches are not part of these
  // conditions.
  const std::pair<bool, const char*> doses[] = {
      {d.isMicOneActive, "MicOne"},   {d.isMicTwoActive, "MicTwo"},   {d.isMicThreeActive, "MicThree"},
      {d.isMireOneActive, "MireOne"}, {d.isMireTwoActive, "MireTwo"}, {d.isMireThreeActive, "MireThree"}};
  for (const auto& [on, suffix] : doses)
    if (on) out.push_back(QStringLiteral("Dosimeter") + QLatin1String(suffix));
  if (r.octave.isMicEnable) out.push_back(QStringLiteral("OctavesMic"));
  if (r.octave.isMireEnable) out.push_back(QStringLiteral("OctavesMire"));
  return out;
}

QCoro::Task<void> KavelReportsCubit::handleChartImagesFromComponents() {
  auto alive = alive_;
  // A test at /data/T1 gets its images in /data/T1/ChartImages. The folder is created before any
  // capture writes to it.
  const QString folder = (_test ? _test->path : QString()) + QStringLiteral("/ChartImages");
  files().createFolder(folder);
  // The names are fixed before the first wait, so options changed during the captures do not alter
  // this run.
  const std::vector<QString> names = chartImagesToCapture(*_report);
  if (services_.captureCharts) {
    co_await services_.captureCharts(folder, names);
    if (!*alive) co_return;
  } else {
    for (const QString& name : names) {
      if (services_.captureChart) co_await services_.captureChart(folder, name);
      // Checked after every image, since the next pass reads services_ again.
      if (!*alive) co_return;
    }
  }
  emitWith({.chartStatus = KavelProcessChartStatusEnum::idle});
  // Reached after the captures have been awaited, so the document is built once they are back.
  // Both models come from the published state, and without either no PDF is started.
  if (services_.generatePdf && state().report && state().test)
    services_.generatePdf(state().report, state().test);
}

// Can be called repeatedly: module teardown, close and the destructor all use it, and the flag
// limits the cancel to a live subscription. Clearing it lets a later init subscribe again.
void KavelReportsCubit::dispose() {
  if (_hasInitListener) _testSubscription.cancel();
  _hasInitListener = false;
}

void KavelReportsCubit::close() {
  // Unsubscribing comes first so that no test result is emitted into a closed cubit.
  dispose();
  framework::Cubit<KavelReportsState>::close();
}
