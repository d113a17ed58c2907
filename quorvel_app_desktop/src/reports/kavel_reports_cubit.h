#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "domain/models/analyzed_company_model.h"
#include "domain/models/device_model.h"
#include "domain/models/evaluator_model.h"
#include "domain/models/report_model.h"
#include "framework/cubit.h"
#include "kavel_processing/enums/report_file_type_enum.h"
#include "quorvel_async/broadcast.h"
#include "reports/kavel_reports_state.h"
#include "reports/models/kavel_hearing_equipment_model.h"
#include "reports/report_form_key.h"
#include "zorp_exception/models/response_status_model.h"

class FileService;

// What the report holder uses of the rest of the program; the instrument module fills it from its
// bindings and the process-wide services. Every member may be left empty (that part then does nothing).
struct KavelReportsServices {
  using TestResult = std::pair<ResponseStatusModel, std::shared_ptr<const KavelTestModel>>;
  using ReportRead = std::pair<ResponseStatusModel, std::shared_ptr<KavelReportModel>>;

  // The module's current instrument, resolved without a message.
  std::function<std::shared_ptr<DeviceModel>()> currentDevice;
  std::function<std::vector<EvaluatorModel>()> evaluators;
  std::function<std::vector<AnalyzedCompanyModel>()> analyzedCompanies;
  // The signed-in user's company name; empty when the user has none.
  std::function<QString()> userCompanyName;
  // The chart holder's edited test (a test without id until one is open there).
  std::function<std::shared_ptr<const KavelTestModel>()> chartTest;
  // The test-file service: a request by folder and the stream of decoded tests.
  std::function<ResponseStatusModel(const QString& path)> requestTest;
  quorvel::Broadcast<TestResult>* testStream = nullptr;
  // The user reports service: the save (which shows its outcome) and the full read of one report.
  std::function<QCoro::Task<ResponseStatusModel>(KavelReportModel& report)> createReport;
  std::function<QCoro::Task<ReportRead>(QString id)> getReport;
  // The system's picker for several image files; empty when cancelled.
  std::function<QStringList()> pickImages;
  std::function<void(ReportFileTypeEnum type, std::shared_ptr<const KavelTestModel> test)> exportRecords;
  // Writes the report chart `name` as <folder>/<name>.png (the charts' report image rendering).
  std::function<QCoro::Task<void>(QString folder, QString name)> captureChart;
  // All of a run's charts at once, in the capture order; used instead of captureChart when set.
  std::function<QCoro::Task<void>(QString folder, std::vector<QString> names)> captureCharts;
  // Builds and writes the PDF; started without waiting.
  std::function<void(std::shared_ptr<const KavelReportModel> report,
                     std::shared_ptr<const KavelTestModel> test)>
      generatePdf;
  // The file service; the process instance when null.
  const FileService* files = nullptr;
};

// The state holder of the report screens of one Kavel instrument module: the report being composed or
// shown, its test, its chart series and the wizard's suggestions.
class KavelReportsCubit : public framework::Cubit<KavelReportsState> {
 public:
  static inline const QString kReportRoute = QStringLiteral("/devices/kavel/report");

  explicit KavelReportsCubit(KavelReportsServices services, QObject* parent = nullptr);
  ~KavelReportsCubit() override;

  // Loading (a stored report by id, then its test) and the two fresh starts.
  void setReport(const ReportModel& report);
  void resetReport();
  QCoro::Task<void> init();

  void _update();
  QCoro::Task<void> handleCreateOrUpdateReport();
  void clearData();
  QCoro::Task<void> addImage();
  void deleteImage(const QString& name, const std::optional<QString>& file = std::nullopt);
  void generateFileExtension(ReportFileTypeEnum type);

  void handleEvaluatorRegister(const QString& name);
  void setInfoPerformed(const QString& name);
  void setInfoEvaluatedCompany(const QString& name);
  void setOthersMireSerialNumber(const QString& text);
  void setInformationValues(const QString& evaluatedCompany, const QString& department,
                            const QString& evaluatedEmployee, const QString& name,
                            const QString& evaluatorName, const QString& workHours);
  void setHearingProtectionEquip(const KavelHearingEquipmentModel& protector);
  void setIsUpdating() { _isUpdatingAutoComplete = false; }
  void setCleaningData() { _isCleaningData = false; }

  void setShowEvaluation(bool v);
  void setShowMicCalibration(bool v);
  void setShowMireCalibration(bool v);
  void setShowLabCalibration(bool v);
  void setInstantNoiseMicStatus(bool v);
  void setInstantNoiseMireStatus(bool v);
  void setMicInstantNoiseOne(bool v);
  void setMicInstantNoiseTwo(bool v);
  void setMicInstantNoiseThree(bool v);
  void setMireInstantNoiseOne(bool v);
  void setMireInstantNoiseTwo(bool v);
  void setMireInstantNoiseThree(bool v);
  void setDosimetryMicStatus(bool v);
  void setDosimetryMireStatus(bool v);
  void setMicDosimeterOne(bool v);
  void setMicDosimeterTwo(bool v);
  void setMicDosimeterThree(bool v);
  void setMireDosimeterOne(bool v);
  void setMireDosimeterTwo(bool v);
  void setMireDosimeterThree(bool v);
  void setOctavesMicStatus(bool v);
  void setOctavesMireStatus(bool v);
  void setShowHearingProtection(bool v);
  void setShowOthersHistogram(bool v);
  void setShowOthersPeaksLog(bool v);
  void setShowOthersOverloadsLog(bool v);
  void setShowOthersNotes(bool v);
  void setOthersNotes(const QString& text);

  // The PDF run: series and hearing values, then (called by the report chart panel) the captures and
  // the document.
  void handleGenerateReport();
  QCoro::Task<void> handleChartImagesFromComponents();
  void _hearingProtectionData();

  // The capture table: (condition, file name) in capture order, for the report's options.
  static std::vector<QString> chartImagesToCapture(const KavelReportModel& report);

  void dispose();
  void close() override;

  const std::shared_ptr<KavelReportModel>& report() const { return _report; }
  const std::shared_ptr<const KavelTestModel>& test() const { return _test; }
  const std::shared_ptr<KavelCurrentTestDataModel>& chartData() const { return _chart; }
  const QString& currentDeviceId() const { return _deviceId; }

  // Set by the screens before `init` reads them.
  bool _isNewReport = false;
  bool _isInstantChart = false;
  // Read and reset by the information and others steps.
  bool _isCleaningData = false;
  bool _isUpdatingAutoComplete = false;

  ReportFormKey genericFormKey;
  ReportFormKey secondaryFormKey;
  ReportFormKey serialNumberFormKey;

 private:
  void emitWith(const KavelReportsState::Changes& changes) { emitState(state().copyWith(changes)); }
  void setReportFlag(bool v, bool& field);
  void _handleDefaultReportSettings();
  void _handleStringsConversion();
  void _startTestListener();
  const FileService& files() const;

  KavelReportsServices services_;
  QString _deviceId;
  QString _currentLoadedId;
  bool _hasInitListener = false;
  bool _isSaving = false;
  ReportModel _simpleReport;
  std::shared_ptr<const KavelTestModel> _test;
  std::shared_ptr<KavelReportModel> _report;
  std::shared_ptr<KavelReportModel> _originalReport;
  std::shared_ptr<KavelReportStringsConversionModel> _autoCompleteStrings;
  std::shared_ptr<KavelCurrentTestDataModel> _chart;
  quorvel::Subscription _testSubscription;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
