#include "charts/helpers/chart_helper.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QBuffer>
#include <QDir>

#include "charts/views/kavel_chart_specs.h"
#include "charts/views/kit/chart_view.h"
#include "platform/files/file_writer.h"
#include "quorvel_async/fan_out.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

ChartKey::ChartKey() = default;
ChartKey::~ChartKey() = default;

namespace {
QByteArray encodePng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The fastest deflate level: the chart images are flat colours and lines, which it packs nearly
  // as well, at a fraction of the default's time (the pixels are the same).
  if (image.isNull() || !image.save(&buffer, "PNG", 80)) throw std::runtime_error("PNG encoding failed");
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

namespace {

// The PNG of report image `name`; throws when there is none.
QByteArray reportPng(const QString& name, const KavelCurrentTestDataModel& data, const KavelTestModel& test,
                     int width) {
  std::optional<KavelChartImagesEnum> image;
  for (KavelChartImagesEnum candidate : KavelChartImagesEnum::values())
    if (candidate.imageName() == name) image = candidate;
  if (!image) throw std::invalid_argument("no report chart of that name");
  const auto spec = KavelChartSpecs::reportImage(*image, data, test);
  if (!spec) throw std::runtime_error("report chart without its series");
  return encodePng(ChartView::renderImage(*spec, QSize(width, ChartHelper::kReportImageHeight)));
}

}  // namespace

void ChartHelper::renderReportImage(const QString& name, const KavelCurrentTestDataModel& data,
                                    const KavelTestModel& test, const QString& folder, int width) {
  renderReportImages({name}, data, test, folder, width);
}

void ChartHelper::renderReportImages(const std::vector<QString>& names, const KavelCurrentTestDataModel& data,
                                     const KavelTestModel& test, const QString& folder, int width) {
  writeReportImages(drawReportImages(names, data, test, width), folder);
}

std::vector<ChartHelper::DrawnImage> ChartHelper::drawReportImages(const std::vector<QString>& names,
                                                                   const KavelCurrentTestDataModel& data,
                                                                   const KavelTestModel& test, int width) {
  // Drawing on an image (not a widget) may run on any thread; the series and the test are only read.
  std::vector<DrawnImage> made(names.size());
  // One image a job: drawing and deflating an image is a few tens of milliseconds of one thread.
  quorvel::fanOut(names.size(), [&](std::size_t i) {
    made[i].name = names[i];
    try {
      made[i].png = reportPng(names[i], data, test, width);
    } catch (...) {
      made[i].failure = std::current_exception();
    }
  });
  return made;
}

void ChartHelper::writeReportImages(const std::vector<DrawnImage>& images, const QString& folder) {
  for (const DrawnImage& image : images) {
    if (image.failure) {
      ZorpException::e(QStringLiteral("path") + image.name, QStringLiteral("renderChartAsImage"));
      ZorpException::handle(image.failure);
      continue;
    }
    _createFile(image.png, folder, image.name + QStringLiteral(".png"));
  }
}

void ChartHelper::_createFile(const QByteArray& bytes, const QString& folder, const QString& fileName) {
  try {
    // The name is ours (an image name), but never let it leave the folder.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
      throw std::invalid_argument("file name with a separator");
    const QString path = QDir(QDir::fromNativeSeparators(folder)).filePath(fileName);
    FileWriter file(path);
    if (!file.open() || file.write(bytes) != bytes.size() || !file.commit())
      throw zorp::FileSystemException("Cannot write the chart image", path.toStdString(), file.osError());
  } catch (...) {
    ZorpException::handle(std::current_exception());
  }
}
