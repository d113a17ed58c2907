#pragma once

#include <memory>

#include <QWidget>

#include "charts/kavel_chart_cubit.h"

class QVBoxLayout;

// The side panel of the chart screen: the test's general data and, per activated channel with a
// shown dosimeter, the channel's results and each shown dosimeter's results.
class KavelMetricsChart : public QWidget {
  Q_OBJECT
 public:
  explicit KavelMetricsChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr);

  // (label, value) rows of the panel as last built, for tests and the report summary.
  const QList<QPair<QString, QString>>& rows() const { return rows_; }
  QStringList blockTitles() const { return blockTitles_; }
  void setExpanded(const QString& blockTitle, bool expanded);

 private:
  void onState(const KavelChartState& s);
  void header(QVBoxLayout* box, const QString& text, bool isSubtitle = false);
  void row(QVBoxLayout* box, const QString& label, const QString& value, bool isOdd = true);
  void channelBlock(QVBoxLayout* box, const KavelChartState& s, ActiveChannelEnum channel);

  std::shared_ptr<KavelChartCubit> cubit_;
  QWidget* content_ = nullptr;
  QList<QPair<QString, QString>> rows_;
  QStringList blockTitles_;
  QStringList expanded_;
};
