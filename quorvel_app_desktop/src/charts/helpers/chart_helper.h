#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <vector>

class ChartView;
struct KavelCurrentTestDataModel;
class KavelTestModel;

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

  // The report image `name` (an image name of KavelChartImagesEnum) drawn straight into an image of
  // width x 300 from the report series and written as <folder>/<name>.png; an unknown name is
  // handled like a key without a view.
  static void renderReportImage(const QString& name, const KavelCurrentTestDataModel& data,
                                const KavelTestModel& test, const QString& folder,
                                int width = kReportImageWidth);
  // The same for several images, drawn and encoded side by side on a few threads of their own (each
  // into its own image) and written in the order given; returns when all are written.
  static void renderReportImages(const std::vector<QString>& names, const KavelCurrentTestDataModel& data,
                                 const KavelTestModel& test, const QString& folder,
                                 int width = kReportImageWidth);
  static constexpr int kReportImageWidth = 1184;
  static constexpr int kReportImageHeight = 300;
};
