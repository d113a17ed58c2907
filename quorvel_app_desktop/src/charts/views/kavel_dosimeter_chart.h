#pragma once

#include <memory>

#include <QWidget>

#include "charts/kavel_chart_cubit.h"

class ChartView;
class QStackedLayout;

// Tab 1 of the chart screen: the running dose of each shown dosimeter over the whole test.
class KavelDosimeterChart : public QWidget {
  Q_OBJECT
 public:
  explicit KavelDosimeterChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr);
  ChartView* chart() const { return chart_; }

 private:
  void onState(const KavelChartState& s);

  std::shared_ptr<KavelChartCubit> cubit_;
  QStackedLayout* stack_ = nullptr;
  ChartView* chart_ = nullptr;
  QWidget* veil_ = nullptr;
  QWidget* message_ = nullptr;
};
