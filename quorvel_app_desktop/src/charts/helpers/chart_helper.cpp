#include "charts/helpers/chart_helper.h"

#include <optional>
#include <stdexcept>

#include <QBuffer>
#include <QDir>
#include <QSaveFile>

#include "charts/views/kavel_chart_specs.h"
#include "charts/views/kit/chart_view.h"
#include "zorp_exception/zorp_exception.h"

ChartKey::ChartKey() = default;
ChartKey::~ChartKey() = default;

namespace {
QByteArray encodePng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) throw std::runtime_error("PNG encoding failed");
  return png;
}
}  // namespace

void ChartHelper::renderChartAsImage(const ChartKey& key, const QString& folder, const QString& name) {
  QByteArray png;
  try {
    ChartView* view = key.view();
    if (!view || !view->spec()) throw std::runtime_error("no chart view for the key");
    png = encodePng(view->renderImage());
  } catch (...) {
    ZorpException::e(QStringLiteral("path") + name, QStringLiteral("renderChartAsImage"));
    ZorpException::handle(std::current_exception());
    return;
  }
  _createFile(png, folder, name + QStringLiteral(".png"));
}

void ChartHelper::renderReportImage(const QString& name, const KavelCurrentTestDataModel& data,
                                    const KavelTestModel& test, const QString& folder, int width) {
  QByteArray png;
  try {
    std::optional<KavelChartImagesEnum> image;
    for (KavelChartImagesEnum candidate : KavelChartImagesEnum::values())
      if (candidate.imageName() == name) image = candidate;
    if (!image) throw std::invalid_argument("no report chart of that name");
    const auto spec = KavelChartSpecs::reportImage(*image, data, test);
    if (!spec) throw std::runtime_error("report chart without its series");
    png = encodePng(ChartView::renderImage(*spec, QSize(width, kReportImageHeight)));
  } catch (...) {
    ZorpException::e(QStringLiteral("path") + name, QStringLiteral("renderChartAsImage"));
    ZorpException::handle(std::current_exception());
    return;
  }
  _createFile(png, folder, name + QStringLiteral(".png"));
}

void ChartHelper::_createFile(const QByteArray& bytes, const QString& folder, const QString& fileName) {
  try {
    // The name is ours (an image name), but never let it leave the folder.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
      throw std::invalid_argument("file name with a separator");
    QSaveFile file(QDir(QDir::fromNativeSeparators(folder)).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
      throw std::runtime_error(("cannot write " + fileName).toStdString());
  } catch (...) {
    ZorpException::handle(std::current_exception());
  }
}
