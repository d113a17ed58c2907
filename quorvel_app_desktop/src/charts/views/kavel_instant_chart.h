#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "charts/kavel_chart_cubit.h"

class ChartView;
class RangeSelector;
class QStackedLayout;
class QLabel;

// Tab 0 of the chart screen: level over time of the current page, with the page, zoom and pan bar
// and the edit mode that cuts a selected span out of the test.
class KavelInstantChart : public QWidget {
  Q_OBJECT
 public:
  explicit KavelInstantChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr);
  ~KavelInstantChart() override;

  // Opens the report wizard on the shown test; set by the screen.
  std::function<void()> onGenerateReport;

  ChartView* chart() const { return chart_; }
  RangeSelector* selector() const { return selector_; }
  QWidget* topBar() const { return topBar_; }
  QWidget* bottomBar() const { return bottomBar_; }
  QString pageText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onState(const KavelChartState& s);
  void buildMainArea(const KavelChartState& s);
  void buildEditSelector(const KavelChartState& s);
  void buildTopBar(const KavelChartState& s);
  void buildBottomBar(const KavelChartState& s);
  void placeSelector();
  void resetZoom();

  std::shared_ptr<KavelChartCubit> cubit_;
  QWidget* topBar_ = nullptr;
  QWidget* main_ = nullptr;
  QStackedLayout* mainStack_ = nullptr;
  QWidget* chartArea_ = nullptr;
  ChartView* chart_ = nullptr;
  RangeSelector* selector_ = nullptr;
  QWidget* veil_ = nullptr;
  QWidget* message_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  double selectorMin_ = 0;
  double selectorMax_ = 0;
};
