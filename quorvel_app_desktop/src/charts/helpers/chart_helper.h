#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <exception>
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
  // The same for several images: drawn (drawReportImages), then written in the order given
  // (writeReportImages); returns when all are written.
  static void renderReportImages(const std::vector<QString>& names, const KavelCurrentTestDataModel& data,
                                 const KavelTestModel& test, const QString& folder,
                                 int width = kReportImageWidth);

  // A drawn report image: its PNG bytes, or why it could not be made.
  struct DrawnImage {
    QString name;
    QByteArray png;
    std::exception_ptr failure;
  };
  // Draws and encodes the images side by side on every core, each into its own image; touches no file
  // and no widget, so it may run off the interface thread while the series and the test stay unchanged.
  static std::vector<DrawnImage> drawReportImages(const std::vector<QString>& names,
                                                  const KavelCurrentTestDataModel& data,
                                                  const KavelTestModel& test, int width = kReportImageWidth);
  // Writes drawn images as <folder>/<name>.png in their order; a failure is logged and handled.
  static void writeReportImages(const std::vector<DrawnImage>& images, const QString& folder);
  static constexpr int kReportImageWidth = 1184;
  static constexpr int kReportImageHeight = 300;
};
