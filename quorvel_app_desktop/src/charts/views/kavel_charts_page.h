#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "charts/kavel_chart_cubit.h"

class QStackedLayout;
class QHBoxLayout;
class QPushButton;
class KavelMetricsChart;

// The chart screen body: five tabs with the settings button above them and the metrics panel.
// Only the selected tab's page exists; switching builds the new page and discards the old one.
class KavelChartsView : public QWidget {
  Q_OBJECT
 public:
  explicit KavelChartsView(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr);
  ~KavelChartsView() override;

  // Hooks into the report holder, set by whoever binds it: reset when the screen opens, and the
  // wizard of "Generate report".
  static std::function<void()>& resetReport();
  static std::function<void()>& openReportWizard();
  // Called when the instant chart starts: marks the report holder for a new report from it.
  static std::function<void()>& instantChartShown();

  int currentTab() const { return currentTab_; }
  QWidget* currentPage() const { return page_; }
  void tapTab(int index);
  int tabStripWidth() const;
  QWidget* settingsButton() const { return settingsButton_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onState(const KavelChartState& s);
  void showTab(int index);
  void buildHeader(const KavelChartState& s);

  std::shared_ptr<KavelChartCubit> cubit_;
  QWidget* area_ = nullptr;
  QStackedLayout* areaStack_ = nullptr;
  QWidget* tabsArea_ = nullptr;
  QWidget* failed_ = nullptr;
  QWidget* strip_ = nullptr;
  QWidget* settingsButton_ = nullptr;
  QWidget* pageHolder_ = nullptr;
  QWidget* page_ = nullptr;
  KavelMetricsChart* metrics_ = nullptr;
  int currentTab_ = 0;
  KavelChartStatus stripStatus_ = KavelChartStatus::loading;
  std::vector<QPushButton*> tabButtons_;
};

// The route page of "/devices/kavel/charts": hands the test folder to the module's holder.
class KavelChartsPage : public QWidget {
  Q_OBJECT
 public:
  KavelChartsPage(QString testPath, std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr);
  KavelChartsView* view() const { return view_; }

 private:
  KavelChartsView* view_ = nullptr;
};
