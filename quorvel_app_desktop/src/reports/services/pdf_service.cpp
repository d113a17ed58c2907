#include "reports/services/pdf_service.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>

#include "i18n/translations.h"
#include "kavel_processing/services/raw_data_isolate_service.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/files/file_writer.h"
#include "platform/helpers/app_helper.h"
#include "zorp_exception/zorp_exception.h"

PdfService& PdfService::instance() {
  static PdfService* service = new PdfService();  // lives as long as the process, like its fonts
  return *service;
}

void PdfService::init(const QString& fontsFolder) {
  PdfService& s = instance();
  if (s.initialised_) return;
  s.initialised_ = true;
  const QString folder =
      fontsFolder.isEmpty()
          ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/fonts"))
          : fontsFolder;
  const char* files[] = {"Roboto-Bold.ttf", "Roboto-Medium.ttf", "Roboto-Regular.ttf", "Roboto-Light.ttf"};
  for (const char* name : files) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
    QString family;
    if (file.open(QIODevice::ReadOnly)) {
      const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
      const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
      if (!families.isEmpty()) family = families.first();
    }
    if (family.isEmpty())
      ZorpException::e(QStringLiteral("font not loaded: ") + file.fileName(), QStringLiteral("PdfService"));
    s.fonts_.append(family);
  }
}

ResponseStatusModel PdfService::write(const pdf::Document& document, const QString& path) {
  // The record of a failure says why (full, read-only, gone, another user's), as the record exports' do.
  const QByteArray bytes = document.save();
  return FileWriter::writeFile(path, bytes.constData(), bytes.size());
}

QCoro::Task<ResponseStatusModel> PdfService::generate(const pdf::Document& document,
                                                      const QString& fileName) {
  ResponseStatusModel result;
  std::optional<QString> folder;
  if (folderPicker_) {
    folder = folderPicker_();
  } else {
    const QString picked = QFileDialog::getExistingDirectory(nullptr, QString(), QString());
    if (!picked.isEmpty()) folder = picked;
  }
  // Without a folder nothing is written, and the user is told where the file would have needed one.
  if (!folder || folder->isEmpty()) {
    NotificationController::snackBar({.code = AppResponseCodesEnum::reportInvalidPathForFile});
    co_return result;
  }
  const QString path = AppHelper::getOutputPathFromPathAndFileName(*folder, fileName, QStringLiteral(".pdf"));
  result = write(document, path);
  if (result.isSuccess()) {
    lastOutputPath_ = path;
    // The alert says where the file went.
    ResponseStatusModel told = result;
    told.message =
        t().warnings.zorpException.reportGenerated + QLatin1Char('\n') + QDir::toNativeSeparators(path);
    NotificationController::alert({.response = told, .detail = told.message});
    const QUrl location = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    if (opener_) {
      opener_(location);
    } else {
      QDesktopServices::openUrl(location);
    }
  } else {
    // Said in the same words as a record export that could not be written; nothing is opened.
    NotificationController::alert({.response = RawDataIsolateService::exportFailure(result)});
  }
  co_return result;
}
