/*
 * Creates, reads, lists, copies and deletes files below one root folder, Quorvel in the documents
 * directory. Paths are resolved through links and ".." and then compared with resolvedRoot_; the
 * copy calls accept a path outside it as long as their other end is inside. Operations that change
 * the disk report through a ResponseStatusModel, and system error numbers become one in
 * _fileSystemFailure. File contents are written through FileWriter. initFolders() makes the folder
 * tree and resolves the root again once it exists.
 */
#include "platform/services/file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/files/file_writer.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {

std::unique_ptr<FileService> g_instance;
bool g_initDone = false;

ResponseStatusModel success() { return ResponseStatusModel{}; }

FileService::FaultInjection& faultInjection() {
  static FileService::FaultInjection fault;
  return fault;
}

// Gives 0 when no fault is set, which lets the real call go ahead; any other number is treated as
// the error of a failed system call.
int injectedFault(const QString& path) {
  const auto& fault = faultInjection();
  return fault ? fault(path) : 0;
}

// 0 when the folder and its parents exist afterwards, else the error number.
int makePath(const QString& path) {
  // An existing folder succeeds before the injected fault is asked for, so a fault only shows
  // where something would be created.
  if (QFileInfo(path).isDir()) return 0;
  if (const int fault = injectedFault(path)) return fault;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()), ec);
  if (ec) return ec.value() != 0 ? ec.value() : EIO;
  return 0;
}

ResponseStatusModel refused() {
  return FileService::_setResponseError(AppResponseCodesEnum::fileInvalidAppFolder);
}

// An empty or relative directory falls back to Documents in the home folder, so the result is
// absolute. An absolute one is only tidied as text: "/data/docs/../x/" becomes "/data/x".
QString normalisedDocuments(const QString& given) {
  if (given.isEmpty() || QDir::isRelativePath(given)) return QDir::homePath() + QStringLiteral("/Documents");
  return QDir::cleanPath(given);
}

// Entries below `folder` in name order, depth first; links are listed but never entered. An entry
// that `skip` names is neither visited nor entered.
void walk(const QString& folder, const std::function<void(const QFileInfo&)>& visit,
          const std::function<bool(const QFileInfo&)>& skip = {}) {
  // System brings broken links into the list, which copyAllFromPath needs to recreate them. The
  // list is complete before the first visit, so entries that a visit adds to this same folder are
  // not seen.
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (skip && skip(entry)) continue;
    visit(entry);
    // isDir() follows links, hence the second test: a link to a parent folder would otherwise be
    // walked round and round.
    if (entry.isDir() && !entry.isSymLink()) walk(entry.filePath(), visit, skip);
  }
}

// The separator is added before the prefix test so that a sibling does not match: "/d/Quorvel2" is
// not below "/d/Quorvel", while "/d/Quorvel/Tests" is. A base of "/" already ends with one.
bool isBelowOrEqual(const QString& path, const QString& base) {
  return path == base || path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

}  // namespace

FileService::FileService()
    : FileService(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) {}

FileService::FileService(const QString& documentsDirectory)
    : documentsDirectory_(normalisedDocuments(documentsDirectory)) {
  rootFolder_ = documentsDirectory_ + QStringLiteral("/Quorvel");
  testsFolder_ = rootFolder_ + QStringLiteral("/Tests");
  reportsFolder_ = rootFolder_ + QStringLiteral("/Reports");
  reportImageFolder_ = reportsFolder_ + QStringLiteral("/Images");
  generalFolder_ = rootFolder_ + QStringLiteral("/General");
  updateFolder_ = generalFolder_ + QStringLiteral("/Updates");
  // The root may not exist yet, in which case its missing end is taken as text; initFolders()
  // resolves it again after making it.
  resolvedRoot_ = resolvedPath(rootFolder_);
}

FileService& FileService::instance() {
  if (!g_instance) g_instance = std::make_unique<FileService>();
  return *g_instance;
}

// Ownership moves both ways: the caller gets the former service, or null if none was made. After a
// null is passed in, the next instance() call builds a default service.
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
  // A root that is itself a link resolves to its target, just as the paths below it do, so
  // isInside compares like with like.
  resolvedRoot_ = resolvedPath(rootFolder_);
  for (int i = 0; i < 5; ++i)
    if (!exists[i]) createFolder(ordered[i]);
}

// Gives an absolute path for comparison, whether or not the file exists. If only
// "/home/u/Documents/Quorvel" exists, then "/home/u/Documents/Quorvel/Tests/a" is cut back from
// six parts to four, those are resolved, and "Tests/a" is added again. A ".." in the added rest
// can still climb out of the prefix, which is why callers compare the result and not the input.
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
  // Reached when no leading part exists, and for "/" itself, which splits into no parts.
  return QDir::cleanPath(QLatin1Char('/') + parts.join(QLatin1Char('/')));
}

// Ensures that a file name joined to a folder stays one entry of that folder: "a/b" and ".." are
// refused, "a..b" passes. A zero character is refused because it would end the name early in a C
// string.
bool FileService::isSingleComponent(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
  return true;
}

// Expects the output of resolvedPath: an unresolved "root/../x" would pass this plain prefix test.
// The root itself counts as inside, and an empty path on either side does not.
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

// A path outside the root, a missing file, a failed read and JSON that is not an object all give
// an empty object, so the caller cannot tell them apart. Only the exceptions, such as a parse
// error from an empty file, are passed to ZorpException.
nlohmann::ordered_json FileService::readFileAsMap(const QString& path) const {
  if (!isFileExist(path)) return nlohmann::ordered_json::object();
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw zorp::FileSystemException("Cannot open file: " + file.errorString().toStdString(),
                                      path.toStdString());
    const QByteArray bytes = file.readAll();
    auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
    if (!json.is_object()) return nlohmann::ordered_json::object();
    return json;
  } catch (...) {
    ZorpException::handle(std::current_exception());
    return nlohmann::ordered_json::object();
  }
}

// Lists direct subfolders only, by name; unlike the recursive walk, it makes no distinction
// between a folder and a link to one.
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
  // isFile() follows links, so a link to a file is listed, but files behind a link to a folder are
  // not, since walk does not enter it.
  walk(path, [&out](const QFileInfo& entry) {
    if (entry.isFile()) out.push_back(entry.filePath());
  });
  return out;
}

// The last match in walk order wins: with report.pdf and report.png in the folder, "report" gives
// report.png. With no match the result is the plain joined path, which need not exist.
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
  // Rounds halves up: 1536 bytes are 1.5 kb and give "2kb". The unit is chosen before rounding, so
  // 1048575 bytes, one short of a megabyte, give "1024kb".
  const auto rounded = static_cast<qint64>(std::floor(static_cast<double>(n) / scale + 0.5));
  return QString::number(rounded) + QLatin1String(kUnits[i]);
}

ResponseStatusModel FileService::_setResponseError(AppResponseCodesEnum code) {
  return ResponseStatusModel::fromAppCode(code);
}

void FileService::setFaultInjection(FaultInjection fault) { faultInjection() = std::move(fault); }

// Throws and catches at once, because ZorpException::handle takes a current exception and the
// callers only have an error number. With an osError of 0 the system's text is left out.
ResponseStatusModel FileService::_fileSystemFailure(const std::string& what, const QString& path,
                                                    int osError) {
  try {
    throw zorp::FileSystemException(
        what + (osError > 0 ? ": " + std::string(std::strerror(osError)) : std::string()), path.toStdString(),
        osError);
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}

// Makes missing parents too and counts an existing folder as success; createNewFolder is the call
// for a folder that must be new.
ResponseStatusModel FileService::createFolder(const QString& path) const {
  if (!isValidAppFolder(path)) return refused();
  if (const int error = makePath(path)) {
    ZorpException::i(path, QStringLiteral("createFolder"));
    return _fileSystemFailure("Creation failed", path, error);
  }
  return success();
}

// Relies on mkdir to test and create in one step, so of two callers racing for a name only one
// succeeds. Parents are not made. EEXIST also comes back when a file has the name, so *existed
// means that the name is taken, not that a folder is there.
ResponseStatusModel FileService::createNewFolder(const QString& path, bool* existed) const {
  if (existed) *existed = false;
  if (!isValidAppFolder(path)) return refused();
  int error = injectedFault(path);
  if (error == 0 && ::mkdir(QFile::encodeName(path).constData(), 0777) != 0) error = errno;
  if (error == EEXIST && existed) *existed = true;
  return error ? _fileSystemFailure("Creation failed", path, error) : success();
}

// Both ends must be inside the root. rename replaces an empty folder at the target, fails when
// that folder has entries, and cannot move between file systems.
ResponseStatusModel FileService::renameFolder(const QString& source, const QString& target) const {
  if (!isValidAppFolder(source) || !isValidAppFolder(target)) return refused();
  if (!QFileInfo(source).isDir()) return _setResponseError(AppResponseCodesEnum::fileInvalidFolder);
  int error = injectedFault(target);
  if (error == 0 &&
      ::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
    error = errno;
  }
  return error ? _fileSystemFailure("Rename failed", target, error) : success();
}

ResponseStatusModel FileService::deleteFolder(const QString& path) const {
  // The test follows links, so a link whose target lies outside the root is refused here and never
  // reaches the link branch below.
  if (!isFolderExist(path)) return _setResponseError(AppResponseCodesEnum::fileInvalidFolder);
  // A link to a folder is removed itself; its target stays.
  if (QFileInfo(path).isSymLink())
    return QFile::remove(path) ? success() : _setResponseError(AppResponseCodesEnum::fileInvalidFolder);
  // A failure can leave part of the tree already removed.
  return QDir(path).removeRecursively() ? success()
                                        : _setResponseError(AppResponseCodesEnum::fileInvalidFolder);
}

namespace {

// Through the one writer, after the file service's own seam.
ResponseStatusModel written(const QString& path, const FileService::ByteProducer& produce) {
  if (const int fault = injectedFault(path))
    return FileService::_fileSystemFailure("Cannot write file", path, fault);
  return FileWriter::writeFile(path, produce);
}

// Passes the whole buffer to the sink in one piece. Only the pointer is captured, so the data must
// stay alive until the write returns.
ResponseStatusModel written(const QString& path, const char* data, qint64 size) {
  return written(path, [data, size](const FileService::ByteSink& sink) { return sink(data, size); });
}

}  // namespace

ResponseStatusModel FileService::createFileAsString(const nlohmann::ordered_json& map,
                                                    const QString& folder) const {
  const QString path = folder + QStringLiteral("/data.json");
  if (!isValidAppFolder(folder) || !isValidAppFolder(path)) return refused();
  try {
    // dump() throws on strings that are not valid UTF-8, so it has to stand inside the try.
    const std::string text = map.dump();
    return written(path, text.data(), static_cast<qint64>(text.size()));
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}

ResponseStatusModel FileService::createFileAsBytes(std::span<const std::uint8_t> bytes, const QString& folder,
                                                   const QString& fileName) const {
  if (!isSingleComponent(fileName)) return refused();
  const QString path = folder + QLatin1Char('/') + fileName;
  // Both tests are needed: an existing link named fileName can lead out of a folder that is
  // inside, and the root's parent joined with "Quorvel" gives a path inside from a folder that is
  // not.
  if (!isValidAppFolder(folder) || !isValidAppFolder(path)) return refused();
  try {
    return written(path, reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}

ResponseStatusModel FileService::createFileFromProducer(const ByteProducer& produce, const QString& folder,
                                                        const QString& fileName) const {
  if (!isSingleComponent(fileName)) return refused();
  const QString path = folder + QLatin1Char('/') + fileName;
  if (!isValidAppFolder(folder) || !isValidAppFolder(path)) return refused();
  // Covers the caller's producer as well: an exception that leaves the write becomes a response
  // instead of reaching the caller.
  try {
    return written(path, produce);
  } catch (...) {
    return ZorpException::handle(std::current_exception());
  }
}

ResponseStatusModel FileService::createFileAsBytes(const QByteArray& bytes, const QString& folder,
                                                   const QString& fileName) const {
  // The span only views the array's bytes, which is enough because the array outlives this call.
  return createFileAsBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())),
      folder, fileName);
}

ResponseStatusModel FileService::deleteFile(const QString& file) const {
  if (!isFileExist(file)) return _setResponseError(AppResponseCodesEnum::fileInvalidFile);
  try {
    // For a link to a file the check above looked at the target, but remove() takes away the link
    // and leaves the target.
    QFile target(file);
    if (!target.remove())
      throw zorp::FileSystemException("Deletion failed: " + target.errorString().toStdString(),
                                      file.toStdString());
    return success();
  } catch (...) {
    ZorpException::i(file, QStringLiteral("_deleteFile"));
    return ZorpException::handle(std::current_exception());
  }
}

namespace {

// Streams `source` through the one writer to `target`: 0, or the error number of the failure (EIO
// where the system gave none).
int copyOne(const QString& source, const QString& target) {
  QFile in(source);
  // QFile gives no error number here, so one is derived: ENOENT when the source is not there,
  // otherwise EACCES. Opening the source before the writer means that a bad source leaves the
  // target alone.
  if (!in.open(QIODevice::ReadOnly)) return QFileInfo::exists(source) ? EACCES : ENOENT;
  if (QFileInfo(target).isDir()) return EISDIR;
  if (const int fault = injectedFault(target)) return fault;
  FileWriter out(target);
  if (!out.open()) return out.osError();
  // A fixed buffer keeps memory use the same for files of any size.
  char buffer[64 * 1024];
  for (;;) {
    const qint64 n = in.read(buffer, sizeof buffer);
    if (n < 0) return EIO;
    if (n == 0) break;
    if (out.write(buffer, n) != n) return out.osError();
  }
  // Reached only after the source was read to its end; the earlier returns leave the writer
  // uncommitted.
  return out.commit() ? 0 : out.osError();
}

}  // namespace

ResponseStatusModel FileService::copyFile(const QString& source, const QString& target) const {
  // One end inside the root is enough, which allows copying into the application's folders and out
  // of them. A missing source counts as not inside, so with an outside target it is refused here
  // and not reported as an invalid file.
  if (!isFileExist(source) && !isValidAppFolder(target)) return refused();
  if (!QFileInfo(source).isFile()) return _setResponseError(AppResponseCodesEnum::fileInvalidFile);
  if (const int error = copyOne(source, target)) return _fileSystemFailure("Copy failed", target, error);
  return success();
}

ResponseStatusModel FileService::copyAllFromPath(const QString& source, const QString& target,
                                                 const std::function<bool(const QFileInfo&)>& skip) const {
  const QString resolvedSource = resolvedPath(source);
  const QString resolvedTarget = resolvedPath(target);
  if (!isInside(resolvedSource) && !isInside(resolvedTarget)) return refused();
  // Copying a tree into itself would never end.
  if (isBelowOrEqual(resolvedTarget, resolvedSource)) return refused();
  if (!QFileInfo(source).isDir()) return _setResponseError(AppResponseCodesEnum::fileInvalidFolder);

  bool anyFailed = false;
  int firstError = 0;  // the first failure the system explained
  // Notes a failure without stopping the walk, so the remaining entries are still copied and a
  // failed result can leave a partial copy.
  const auto failedWith = [&](int error) {
    anyFailed = true;
    if (firstError == 0) firstError = error;
  };
  const QDir sourceDir(source);
  walk(
      source,
      [&](const QFileInfo& entry) {
        // Keeps the layout below the source: with source "/s" and target "/t", "/s/a/b.txt" goes
        // to "/t/a/b.txt".
        const QString destination = target + QLatin1Char('/') + sourceDir.relativeFilePath(entry.filePath());
        if (entry.isSymLink()) {
          std::error_code ec;
          // The link is copied as a link with its stored text unchanged, so a relative one is then
          // read from its new place.
          const auto pointsTo = std::filesystem::read_symlink(entry.filePath().toStdString(), ec);
          if (!ec)
            std::filesystem::create_directories(QFileInfo(destination).absolutePath().toStdString(), ec);
          if (!ec) {
            // create_symlink fails on a name that exists, so an older entry is removed first; a
            // missing one is no error for remove.
            std::filesystem::remove(destination.toStdString(), ec);
            std::filesystem::create_symlink(pointsTo, destination.toStdString(), ec);
          }
          // No number is kept for a link, so if only links fail the final answer is
          // fileInvalidFile and not a system error.
          if (ec) anyFailed = true;
        } else if (entry.isDir()) {
          if (const int error = makePath(destination)) failedWith(error);
        } else if (const int error = makePath(QFileInfo(destination).absolutePath())) {
          failedWith(error);
        } else if (const int copied = copyOne(entry.filePath(), destination)) {
          failedWith(copied);
        }
      },
      skip);
  // An empty source, or one whose entries were all skipped, visits nothing, and the target folder
  // is still expected to exist afterwards.
  if (const int error = makePath(target)) failedWith(error);
  if (!anyFailed) return success();
  return firstError ? _fileSystemFailure("Copy failed", target, firstError)
                    : _setResponseError(AppResponseCodesEnum::fileInvalidFile);
}
