#include "reports/kavel_reports_route.h"

#include <QFileDialog>

#include "charts/helpers/chart_helper.h"
#include "charts/kavel_chart_cubit.h"
#include "charts/views/kavel_charts_page.h"
#include "charts/views/kit/chart_view.h"  // ChartKey holds a QPointer to it
#include "cloud/services/analyzed_companies_service.h"
#include "cloud/services/evaluators_service.h"
#include "cloud/services/user_service.h"
#include "device_link_app/services/device_service.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "library_screens/analysis_module.h"
#include "library_screens/cubits/report_cubit.h"
#include "quorvel_async/background_worker.h"
#include "quorvel_async/hand_back.h"
#include "reports/kavel_report_edit_alert.h"
#include "reports/kavel_report_view.h"
#include "reports/kavel_reports_list_page.h"
#include "reports/services/kavel_pdf_service.h"

namespace KavelReportsRoute {

void binds(framework::Bindings& bindings) {
  // The instrument's report list reads the one list of the user's reports.
  bindings.singleton<ReportCubit>([](const framework::ModuleInstance& m) {
    return std::make_shared<ReportCubit>(AnalysisModule::processReportPort(),
                                         LibraryDevicePort::from(m.tryGet<DeviceService>().get()));
  });
  bindings.singleton<KavelReportsCubit>(
      [](const framework::ModuleInstance& m) {
        KavelReportsServices s;
        auto devices = m.tryGet<DeviceService>();
        s.currentDevice = [devices]() -> std::shared_ptr<DeviceModel> {
          return devices ? devices->getCurrentDeviceModule(false) : nullptr;
        };
        // The application module binds both lists; without them the wizard would offer nothing.
        auto evaluators = m.get<EvaluatorsService>();
        s.evaluators = [evaluators] { return evaluators->records(); };
        auto companies = m.get<AnalyzedCompaniesService>();
        s.analyzedCompanies = [companies] { return companies->records(); };
        s.userCompanyName = [] {
          return UserService::hasInstance() ? UserService::instance().user().company.name : QString();
        };
        if (auto charts = m.tryGet<KavelChartCubit>())
          s.chartTest = [charts]() -> std::shared_ptr<const KavelTestModel> {
            return charts->modifiedTestData();
          };
        if (auto files = m.tryGet<KavelTestFileService>()) {
          s.requestTest = [files](const QString& path) { return files->get(path); };
          s.testStream = &files->streamTestData();
        }
        auto cloud = m.tryGet<CloudReports>();
        s.createReport = [cloud](KavelReportModel& r) -> QCoro::Task<ResponseStatusModel> {
          if (cloud) co_return co_await cloud->createReport(r);
          co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
        };
        s.getReport = [cloud](QString id) -> QCoro::Task<KavelReportsServices::ReportRead> {
          if (cloud) co_return co_await cloud->getReport(std::move(id));
          co_return KavelReportsServices::ReportRead{
              ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault), nullptr};
        };
        s.pickImages = [] {
          return QFileDialog::getOpenFileNames(nullptr, QString(), QString(),
                                               QStringLiteral("Images (*.jpg *.png *.jpeg)"));
        };
        s.exportRecords = [](ReportFileTypeEnum type, std::shared_ptr<const KavelTestModel> test) {
          if (auto* exporter = RawDataIsolateService::instance()) exporter->process(type, std::move(test));
        };
        auto holder = std::make_shared<KavelReportsCubit*>(nullptr);
        // The report images are drawn straight from the run's series, so no chart panel has to be shown.
        s.captureChart = [holder](QString folder, QString name) -> QCoro::Task<void> {
          KavelReportsCubit* c = *holder;
          if (c && c->chartData() && c->test())
            ChartHelper::renderReportImage(name, *c->chartData(), *c->test(), folder);
          co_return;
        };
        // The run's images are drawn on the drawer, off the interface thread, so the page shows the run as
        // busy meanwhile; the holder offers no second run until this one is back (its status is processed).
        // When the holder goes, what it awaits resumes with nothing and the last drawing is joined.
        struct Drawer {
          quorvel::BackgroundWorker worker{"report drawer"};
          quorvel::HandBack back;  // after the worker: aborted before it goes
        };
        auto drawer = std::make_shared<Drawer>();
        s.captureCharts = [holder, drawer](QString folder, std::vector<QString> names) -> QCoro::Task<void> {
          KavelReportsCubit* c = *holder;
          if (!c || !c->chartData() || !c->test()) co_return;
          std::shared_ptr<const KavelCurrentTestDataModel> data = c->chartData();
          std::shared_ptr<const KavelTestModel> test = c->test();
          std::function<std::vector<ChartHelper::DrawnImage>()> draw = [names, data, test] {
            return ChartHelper::drawReportImages(names, *data, *test);
          };
          Drawer& d = *drawer;  // the holder keeps it while this waits; it aborts the wait when it goes
          const std::optional<std::vector<ChartHelper::DrawnImage>> images =
              co_await d.back.run<std::vector<ChartHelper::DrawnImage>>(d.worker, std::move(draw));
          if (!images) co_return;
          ChartHelper::writeReportImages(*images, folder);
        };
        s.generatePdf = [](std::shared_ptr<const KavelReportModel> report,
                           std::shared_ptr<const KavelTestModel> test) {
          KavelPdfService::generate(*report, *test);
        };
        auto cubit = std::make_shared<KavelReportsCubit>(std::move(s));
        *holder = cubit.get();
        // The chart screen's hooks reach this module's holder while it lives.
        KavelReportsCubit* c = cubit.get();
        KavelChartsView::resetReport() = [c] { c->resetReport(); };
        KavelChartsView::instantChartShown() = [c] { c->_isNewReport = c->_isInstantChart = true; };
        KavelChartsView::openReportWizard() = [c] { KavelReportEditAlert::open(*c); };
        return cubit;
      },
      [](KavelReportsCubit& cubit) {
        KavelChartsView::resetReport() = nullptr;
        KavelChartsView::instantChartShown() = nullptr;
        KavelChartsView::openReportWizard() = nullptr;
        cubit.dispose();
      });
}

framework::ViewBuilder reportPage() {
  return [](const framework::RouteContext& c) -> QWidget* {
    const ReportModel report =
        c.arguments.canConvert<ReportModel>() ? c.arguments.value<ReportModel>() : ReportModel();
    return new KavelReportPage(*c.get<KavelReportsCubit>(), report);
  };
}

framework::ViewBuilder reportsPage() {
  return [](const framework::RouteContext& c) -> QWidget* {
    return new KavelReportsListPage(c.get<KavelReportsCubit>(), c.get<ReportCubit>());
  };
}

}  // namespace KavelReportsRoute
