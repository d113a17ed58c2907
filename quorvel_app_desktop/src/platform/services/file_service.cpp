#include "platform/services/file_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>

#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {

std::unique_ptr<FileService> g_instance;
bool g_initDone = false;

ResponseStatusModel success() { return ResponseStatusModel{}; }

ResponseStatusModel refused() { return FileService::_setResponseError(AppResponseCodesEnum::fileInvalidAppFolder); }

QString normalisedDocuments(const QString& given) {
  if (given.isEmpty() || QDir::isRelativePath(given)) return QDir::homePath() + QStringLiteral("/Documents");
  return QDir::cleanPath(given);
}

// Entries below `folder` in name order, depth first; links are listed but never entered.
void walk(const QString& folder, const std::function<void(const QFileInfo&)>& visit) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries) {
    visit(entry);
    if (entry.isDir() && !entry.isSymLink()) walk(entry.filePath(), visit);
  }
}

bool isBelowOrEqual(const QString& path, const QString& base) {
  return path == base || path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

}  // namespace

FileService::FileService()
    : FileService(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) {}

FileService::FileService(const QString& documentsDirectory) : documentsDirectory_(normalisedDocuments(documentsDirectory)) {
  rootFolder_ = documentsDirectory_ + QStringLiteral("/Quorvel");
  testsFolder_ = rootFolder_ + QStringLiteral("/Tests");
  reportsFolder_ = rootFolder_ + QStringLiteral("/Reports");
  reportImageFolder_ = reportsFolder_ + QStringLiteral("/Images");
  generalFolder_ = rootFolder_ + QStringLiteral("/General");
  updateFolder_ = generalFolder_ + QStringLiteral("/Updates");
  resolvedRoot_ = resolvedPath(rootFolder_);
}

FileService& FileService::instance() {
  if (!g_instance) g_instance = std::make_unique<FileService>();
  return *g_instance;
}

std::unique_ptr<FileService> FileService::replaceInstance(std::unique_ptr<FileService> service) {
  auto previous = std::move(g_instance);
  g_instance = std::move(service);
  return previous;
}

void FileService::init() {
  if (g_initDone) return;
  g_initDone = true;
  instance().initFolders();
}

void FileService::initFolders() {
  // All five tests before any creation, then the creations in this order.
  const QString ordered[] = {testsFolder_, reportsFolder_, generalFolder_, updateFolder_, reportImageFolder_};
  bool exists[5];
  for (int i = 0; i < 5; ++i) exists[i] = QFileInfo(ordered[i]).isDir();
  // The root is made by the first creation; resolve it first so the creations count as inside.
  QDir().mkpath(rootFolder_);
  resolvedRoot_ = resolvedPath(rootFolder_);
  for (int i = 0; i < 5; ++i)
    if (!exists[i]) createFolder(ordered[i]);
}

QString FileService::resolvedPath(const QString& path) {
  if (path.isEmpty()) return {};
  const QString absolute = QDir::isRelativePath(path) ? QDir::currentPath() + QLatin1Char('/') + path : path;
  const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // The longest existing prefix is resolved by the operating system (links and ".." as it sees them);
  // the rest cannot be followed and is cleaned as text.
  for (qsizetype k = parts.size(); k > 0; --k) {
    const QString prefix = QLatin1Char('/') + parts.mid(0, k).join(QLatin1Char('/'));
    const QFileInfo info(prefix);
    if (!info.exists()) continue;
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) continue;
    if (k == parts.size()) return canonical;
    return QDir::cleanPath(canonical + QLatin1Char('/') + parts.mid(k).join(QLatin1Char('/')));
  }
  return QDir::cleanPath(QLatin1Char('/') + parts.join(QLatin1Char('/')));
}

bool FileService::isSingleComponent(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
  return true;
}

bool FileService::isInside(const QString& resolved) const {
  return !resolved.isEmpty() && !resolvedRoot_.isEmpty() && isBelowOrEqual(resolved, resolvedRoot_);
}

bool FileService::isValidAppFolder(const QString& path) const { return isInside(resolvedPath(path)); }

bool FileService::isFileExist(const QString& path) const {
  return isValidAppFolder(path) && QFileInfo(path).isFile();
}

bool FileService::isFolderExist(const QString& path) const {
  return isValidAppFolder(path) && QFileInfo(path).isDir();
}

nlohmann::ordered_json FileService::readFileAsMap(const QString& path) const {
  if (!isFileExist(path)) return nlohmann::ordered_json::object();
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw zorp::FileSystemException("Cannot open file: " + file.errorString().toStdString(), path.toStdString());
    const QByteArray bytes = file.readAll();
    auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
    if (!json.is_object()) return nlohmann::ordered_json::object();
    return json;
  } catch (...) {
    ZorpException::handle(std::current_exception());
    return nlohmann::ordered_json::object();
  }
}

QStringList FileService::getAllDirectoriesFromFolder(const QString& path) const {
  QStringList out;
  if (!isFolderExist(path)) return out;
  for (const QFileInfo& entry :
       QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
    out.push_back(entry.filePath());
  return out;
}

QStringList FileService::getAllFilesFromFolderSync(const QString& path) const {
  QStringList out;
  if (!isFolderExist(path)) return out;
  walk(path, [&out](const QFileInfo& entry) {
    if (entry.isFile()) out.push_back(entry.filePath());
  });
  return out;
}

QString FileService::getFileWithExtensionFromName(const QString& folder, const QString& name) const {
  QString found;
  for (const QString& file : getAllFilesFromFolderSync(folder))
    if (file.contains(name)) found = file;
  return found.isEmpty() ? folder + QLatin1Char('/') + name : found;
}

QString FileService::getFileSizeString(const QString& path) const {
  if (!isFileExist(path)) return QStringLiteral("0 kb");
  const qint64 n = QFileInfo(path).size();
  if (n <= 0) return QStringLiteral("0 kb");
  static const char* const kUnits[] = {"b", "kb", "mb", "gb", "tb"};
  int i = 0;
  double scale = 1.0;
  // Beyond terabytes the last unit is kept.
  while (i < 4 && static_cast<double>(n) >= scale * 1024.0) {
    scale *= 1024.0;
    ++i;
  }
  const auto rounded = static_cast<qint64>(std::floor(static_cast<double>(n) / scale + 0.5));
  return QString::number(rounded) + QLatin1String(kUnits[i]);
}

ResponseStatusModel FileService::_setResponseError(AppResponseCodesEnum code) {
  return ResponseStatusModel::fromAppCode(code);
}

ResponseStatusModel FileService::createFolder(const QString& path) const {
  if (!isValidAppFolder(path)) return refused();
  try {
    if (!QDir().mkpath(path)) throw zorp::FileSystemException("Creation failed", path.toStdString());
    return success();
  } catch (...) {
    ZorpException::i(path, QStringLiteral("createFolder"));
    return ZorpException::handle(std::current_exception());
  }
}

ResponseStatusModel FileService::deleteFolder(const QString& path) const {
  if (!isFolderExist(path)) return _setResponseError(AppResponseCodesEnum::fileInvalidFolder);
  // A link to a folder is removed itself; its target stays.
  if (QFileInfo(path).isSymLink())
    return QFile::remove(path) ? success() : _setResponseError(AppResponseCodesEnum::fileInvalidFolder);
  return QDir(path).removeRecursively() ? success() : _setResponseError(AppResponseCodesEnum::fileInvalidFolder);
}

bool FileService::writeAtomically(const QString& path, const char* data, qint64 size, QString* error) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data, size) != size) {
    *error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

ResponseStatusModel FileService::createFileAsString(const nlohmann::ordered_json& map, const QString& folder) const {
  const QString path = folder + QStringLiteral("/data.json");
  if (!isValidAppFolder(folder) || !isValidAppFolder(path)) return refused();
  try {
    const std::string text = map.dump();
    QString error;
    if (!writeAtomically(path, text.data(), static_cast<qint64>(text.size()), &error))
      throw zorp::FileSystemException("Cannot write file: " + error.toStdString(), path.toStdString());
    return success();
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}

ResponseStatusModel FileService::createFileAsBytes(std::span<const std::uint8_t> bytes, const QString& folder,
                                                   const QString& fileName) const {
  if (!isSingleComponent(fileName)) return refused();
  const QString path = folder + QLatin1Char('/') + fileName;
  if (!isValidAppFolder(folder) || !isValidAppFolder(path)) return refused();
  try {
    QString error;
    if (!writeAtomically(path, reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()), &error))
      throw zorp::FileSystemException("Cannot write file: " + error.toStdString(), path.toStdString());
    return success();
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}

ResponseStatusModel FileService::createFileAsBytes(const QByteArray& bytes, const QString& folder,
                                                   const QString& fileName) const {
  return createFileAsBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())),
      folder, fileName);
}

ResponseStatusModel FileService::deleteFile(const QString& file) const {
  if (!isFileExist(file)) return _setResponseError(AppResponseCodesEnum::fileInvalidFile);
  try {
    QFile target(file);
    if (!target.remove())
      throw zorp::FileSystemException("Deletion failed: " + target.errorString().toStdString(), file.toStdString());
    return success();
  } catch (...) {
    ZorpException::i(file, QStringLiteral("_deleteFile"));
    return ZorpException::handle(std::current_exception());
  }
}

namespace {

// Streams `source` into a temporary file beside `target` and renames it into place.
bool copyOne(const QString& source, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return false;
  if (QFileInfo(target).isDir()) return false;
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) return false;
  char buffer[64 * 1024];
  for (;;) {
    const qint64 n = in.read(buffer, sizeof buffer);
    if (n < 0 || (n > 0 && out.write(buffer, n) != n)) {
      out.cancelWriting();
      return false;
    }
    if (n == 0) break;
  }
  return out.commit();
}

}  // namespace

ResponseStatusModel FileService::copyFile(const QString& source, const QString& target) const {
  if (!isFileExist(source) && !isValidAppFolder(target)) return refused();
  if (!QFileInfo(source).isFile()) return _setResponseError(AppResponseCodesEnum::fileInvalidFile);
  return copyOne(source, target) ? success() : _setResponseError(AppResponseCodesEnum::fileInvalidFile);
}

ResponseStatusModel FileService::copyAllFromPath(const QString& source, const QString& target) const {
  const QString resolvedSource = resolvedPath(source);
  const QString resolvedTarget = resolvedPath(target);
  if (!isInside(resolvedSource) && !isInside(resolvedTarget)) return refused();
  // Copying a tree into itself would never end.
  if (isBelowOrEqual(resolvedTarget, resolvedSource)) return refused();
  if (!QFileInfo(source).isDir()) return _setResponseError(AppResponseCodesEnum::fileInvalidFolder);

  bool anyFailed = false;
  const QDir sourceDir(source);
  walk(source, [&](const QFileInfo& entry) {
    const QString destination = target + QLatin1Char('/') + sourceDir.relativeFilePath(entry.filePath());
    if (entry.isSymLink()) {
      std::error_code ec;
      const auto pointsTo = std::filesystem::read_symlink(entry.filePath().toStdString(), ec);
      if (!ec) std::filesystem::create_directories(QFileInfo(destination).absolutePath().toStdString(), ec);
      if (!ec) {
        std::filesystem::remove(destination.toStdString(), ec);
        std::filesystem::create_symlink(pointsTo, destination.toStdString(), ec);
      }
      if (ec) anyFailed = true;
    } else if (entry.isDir()) {
      if (!QDir().mkpath(destination)) anyFailed = true;
    } else if (!QDir().mkpath(QFileInfo(destination).absolutePath()) || !copyOne(entry.filePath(), destination)) {
      anyFailed = true;
    }
  });
  if (!QFileInfo(target).isDir() && !QDir().mkpath(target)) anyFailed = true;
  return anyFailed ? _setResponseError(AppResponseCodesEnum::fileInvalidFile) : success();
}
