#pragma once

#include <memory>

#include <QWidget>

#include "charts/kavel_chart_cubit.h"

class QVBoxLayout;

// Tab 4 of the chart screen: the test's set-up, its dosimeters and calibration, and the event
// logs (audio records, peaks, overloads and the cut log with its notes).
class KavelInfoChart : public QWidget {
  Q_OBJECT
 public:
  explicit KavelInfoChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr);
  bool isSmallWindow() const { return isSmallWindow_; }
  void rebuild() { build(cubit_->state()); }
  // Opens the note dialog of cut `index`, as its note button does.
  void openNote(int index);

 private:
  void build(const KavelChartState& s);
  QWidget* sectionHeader(const QString& title) const;
  QWidget* tableItem(const QString& label, const QString& value, int size = 5) const;
  QWidget* testSection(const KavelTestModel& test) const;
  QWidget* channelTabs(const KavelChartSettingsModel& settings, int height,
                       const std::function<QWidget*(ActiveChannelEnum)>& page, bool micOnly = false) const;
  QWidget* dosimeterPage(const KavelTestModel& test, ActiveChannelEnum channel) const;
  QWidget* calibrationPage(const KavelTestModel& test, ActiveChannelEnum channel) const;
  QWidget* table(const QStringList& headers, const std::vector<std::pair<QStringList, QWidget*>>& rows,
                 int actionWeight = 3, bool scrolls = true) const;
  QWidget* audioTable(const KavelTestModel& test);
  QWidget* peakPage(const KavelTestModel& test, const KavelChartSettingsModel& settings,
                    ActiveChannelEnum channel);
  QWidget* overloadPage(const KavelTestModel& test, ActiveChannelEnum channel);
  QWidget* cutTable(const KavelTestModel& test);
  QWidget* seeButton(std::chrono::microseconds time);

  std::shared_ptr<KavelChartCubit> cubit_;
  QWidget* content_ = nullptr;
  bool isSmallWindow_ = false;
};
