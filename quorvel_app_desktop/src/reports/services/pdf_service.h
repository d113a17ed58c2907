#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "reports/services/pdf_document.h"
#include "zorp_exception/models/response_status_model.h"

// Holds the four report fonts and writes finished PDF documents where the user picks.
class PdfService {
 public:
  using FolderPicker = std::function<std::optional<QString>()>;
  using FileOpener = std::function<void(const QUrl&)>;

  static PdfService& instance();

  // Once per process: loads Roboto Bold, Medium, Regular and Light (indexes 0 to 3) from
  // `fontsFolder` (default: assets/fonts beside the program). A font that cannot be read leaves an
  // empty family at its index, so text falls back to the writer's default font.
  static void init(const QString& fontsFolder = QString());
  // The families at indexes 0 to 3; empty until init.
  const QStringList& fonts() const { return fonts_; }

  void setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }
  void setFileOpener(FileOpener opener) { opener_ = std::move(opener); }

  // Asks for a folder, writes <folder>/<file name>-<HH-mm-ss dd-MM-yyyy>.pdf, shows the outcome and
  // opens the file's folder. A cancelled picker writes nothing and asks for a folder; a file that
  // cannot be written says why and leaves nothing.
  QCoro::Task<ResponseStatusModel> generate(const pdf::Document& document, const QString& fileName);
  // Serialises and writes to `path` through a temporary file; a failure is handled, never thrown.
  static ResponseStatusModel write(const pdf::Document& document, const QString& path);

  // The path the last successful generate wrote (for the caller's own use).
  const QString& lastOutputPath() const { return lastOutputPath_; }

 private:
  QStringList fonts_;
  bool initialised_ = false;
  FolderPicker folderPicker_;
  FileOpener opener_;
  QString lastOutputPath_;
};
