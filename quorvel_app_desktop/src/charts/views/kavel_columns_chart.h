#pragma once

#include <memory>

#include <QWidget>

#include "charts/kavel_chart_cubit.h"

class ChartView;
class QStackedLayout;

// The column tabs: one channel at a time, switched by a small bar when both are active.
class KavelColumnsChart : public QWidget {
  Q_OBJECT
 public:
  int currentPage() const { return currentPage_; }
  void turnPage(int step);
  ChartView* chart() const { return chart_; }
  QWidget* channelBar() const { return bar_; }

 protected:
  enum class Kind { histogram, octaves };
  KavelColumnsChart(Kind kind, std::shared_ptr<KavelChartCubit> cubit, QWidget* parent);

 private:
  void onState(const KavelChartState& s);
  void draw();

  Kind kind_;
  std::shared_ptr<KavelChartCubit> cubit_;
  int currentPage_ = 0;
  KavelChartState dataState_;  // the last state about the data
  QStackedLayout* stack_ = nullptr;
  QWidget* content_ = nullptr;
  ChartView* chart_ = nullptr;
  QWidget* bar_ = nullptr;
  QWidget* veil_ = nullptr;
  QWidget* message_ = nullptr;
};

// Tab 2: time spent in each 5-dB band per shown dosimeter.
class KavelHistogramChart : public KavelColumnsChart {
  Q_OBJECT
 public:
  explicit KavelHistogramChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr)
      : KavelColumnsChart(Kind::histogram, std::move(cubit), parent) {}
};

// Tab 3: mean band levels of the shown channel.
class KavelOctavesChart : public KavelColumnsChart {
  Q_OBJECT
 public:
  explicit KavelOctavesChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr)
      : KavelColumnsChart(Kind::octaves, std::move(cubit), parent) {}
};
