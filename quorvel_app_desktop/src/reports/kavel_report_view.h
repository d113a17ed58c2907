#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "domain/models/report_model.h"
#include "quorvel_async/broadcast.h"

class KavelReportsCubit;
struct ExportProgressModel;
class QLabel;
class QProgressBar;
struct KavelReportsState;
class QVBoxLayout;
class QScrollArea;

// The report summary page: the report's name, Edit, Export and PDF, and read-only sections of what the
// report will print. While the PDF run has laid out its charts, the report chart panel lies under it.
class KavelReportView : public QWidget {
 public:
  // Makes the off-screen report chart panel over the holder (the charts' report rendering); when none is
  // set the run goes on to the captures at once.
  using ChartPanelFactory = std::function<QWidget*(KavelReportsCubit& cubit, QWidget* parent)>;
  static void setChartPanelFactory(ChartPanelFactory factory);

  explicit KavelReportView(KavelReportsCubit& cubit, QWidget* parent = nullptr);
  ~KavelReportView() override;

  QWidget* pdfButton() const { return pdfButton_; }
  // The strip that follows a running record export (hidden when none runs) and its bar.
  QWidget* exportStrip() const { return exportStrip_; }
  QProgressBar* exportBar() const { return exportBar_; }
  QWidget* content() const { return content_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyRightMargin();
  void rebuildOuter(const KavelReportsState& state);
  void rebuildContent(const KavelReportsState& state);
  void buildExportStrip(QVBoxLayout* root);
  void showExportProgress(const ExportProgressModel& e);

  KavelReportsCubit& cubit_;
  QPointer<KavelReportsCubit> holderAlive_;  // the module may go before this page
  QVBoxLayout* outer_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  QWidget* pdfButton_ = nullptr;
  QPointer<QWidget> exportButton_;  // the current one: a replaced header's button may still await deletion
  QWidget* chartPanel_ = nullptr;
  QWidget* exportStrip_ = nullptr;
  QProgressBar* exportBar_ = nullptr;
  QLabel* exportText_ = nullptr;
  bool exporting_ = false;
  quorvel::Subscription exportProgress_;
  int previousStatus_ = -1;
};

// The page of the route "/devices/kavel/report": hands the route's report to the holder and shows it.
class KavelReportPage : public QWidget {
 public:
  KavelReportPage(KavelReportsCubit& cubit, const ReportModel& report, QWidget* parent = nullptr);
};
