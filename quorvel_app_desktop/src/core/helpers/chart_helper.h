#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

class ChartView;

// Identifies one chart view while it is shown, so a report run can capture it by key.
class ChartKey {
 public:
  ChartKey();
  ~ChartKey();
  ChartKey(const ChartKey&) = delete;
  ChartKey& operator=(const ChartKey&) = delete;

  // The view that the key identifies now; null when none is shown.
  ChartView* view() const { return view_; }
  void attach(ChartView* view) { view_ = view; }

 private:
  QPointer<ChartView> view_;
};

// Captures chart views as PNG files for reports.
class ChartHelper {
 public:
  // Rasterises the key's view at pixel ratio 1 and writes <folder>/<name>.png. A key without a
  // view, or a capture or write that fails, is logged and handled as an error; nothing is thrown.
  static void renderChartAsImage(const ChartKey& key, const QString& folder, const QString& name);
  static void _createFile(const QByteArray& bytes, const QString& folder, const QString& fileName);
};
