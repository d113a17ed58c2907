/*
 * Keeps test folders usable when a save, copy or download is cut short. New content is first built
 * under a suffixed name beside its target and then renamed into place, so the names found on disk
 * tell how far the work got. The recovery functions read only those names: they finish a change
 * whose new content was complete and drop one that was not. recoverTree settles saves and copies
 * and leaves downloads alone, while recoverDownloads settles downloads and folder replacements and
 * belongs at start-up. writePair and replaceFolder settle what an earlier run left before they
 * begin.
 */
#include "kavel_processing/services/test_version_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/services/file_service.h"

namespace {

QString inFolder(const QString& folder, const char* name, const char* suffix = "") {
  return folder + QLatin1Char('/') + QLatin1String(name) + QLatin1String(suffix);
}

// Replaces `target` in one step.
bool replaceFile(const QString& source, const QString& target) {
  // With the error code a failed rename comes back as false instead of an exception. The UTF-16
  // paths keep names outside the local code page intact. Folders are moved with this too, and the
  // callers make sure that the target folder is absent first.
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(source.toStdU16String()),
                          std::filesystem::path(target.toStdU16String()), error);
  return !error;
}

void dropPending(const QString& folder) {
  QFile::remove(inFolder(folder, TestVersionFiles::kExtraName, TestVersionFiles::kPendingSuffix));
  QFile::remove(inFolder(folder, TestVersionFiles::kLogName, TestVersionFiles::kPendingSuffix));
}

// The names of the ".partial" files in `folder` (not below it).
QStringList partialFileNames(const QDir& folder) {
  // Name filters of QDir ignore case by default, and hidden and system files are asked for
  // explicitly, so a partial file with such attributes still marks the download as unfinished.
  const QString pattern = QStringLiteral("*") + QLatin1String(TestVersionFiles::kPartialSuffix);
  return folder.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

// True for all the kinds of temporary folder, so a caller that treats downloads or replacements
// differently has to test for those first, as recoverTree does. A path ending in a slash has an
// empty file name and matches none.
bool TestVersionFiles::isStagingFolder(const QString& path) {
  return QFileInfo(path).fileName().endsWith(QLatin1String(kStagingSuffix)) ||
         isDownloadStagingFolder(path) || isReplacementFolder(path);
}

bool TestVersionFiles::isDownloadStagingFolder(const QString& path) {
  return QFileInfo(path).fileName().endsWith(QLatin1String(kDownloadSuffix));
}

bool TestVersionFiles::isReplacementFolder(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  return name.endsWith(QLatin1String(kPlacingSuffix)) || name.endsWith(QLatin1String(kReplacedSuffix));
}

bool TestVersionFiles::isWholeDownload(const QString& folder) {
  for (const char* name : {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"}) {
    if (!QFileInfo(inFolder(folder, name)).isFile()) return false;
  }
  return partialFileNames(QDir(folder)).isEmpty();
}

// Judges a listing the caller already has, without touching the disk. The suffix is compared
// without case, as the name filter of the other overload does.
bool TestVersionFiles::isWholeDownload(const QStringList& fileNames) {
  for (const char* name : {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"}) {
    if (!fileNames.contains(QLatin1String(name))) return false;
  }
  return std::none_of(fileNames.begin(), fileNames.end(), [](const QString& name) {
    return name.endsWith(QLatin1String(kPartialSuffix), Qt::CaseInsensitive);
  });
}

// Goes on after a file that can't be removed, so one locked file doesn't keep the others; the
// result is true also when there was nothing to remove.
bool TestVersionFiles::removePartialFiles(const QString& folder) {
  bool all = true;
  const QDir dir(folder);
  for (const QString& name : partialFileNames(dir)) {
    if (!QFile::remove(dir.filePath(name))) all = false;
  }
  return all;
}

// Settles a stopped writePair by what is still pending. With data.json pending the old pair is
// still in place, so the new files are dropped. With only the log pending, data.json is already
// the new one and the log was fully written, so its rename is finished. With neither, nothing
// changes.
void TestVersionFiles::recover(const QString& folder) {
  const QString extraPending = inFolder(folder, kExtraName, kPendingSuffix);
  const QString logPending = inFolder(folder, kLogName, kPendingSuffix);
  if (QFileInfo::exists(extraPending)) {
    dropPending(folder);
  } else if (QFileInfo::exists(logPending)) {
    replaceFile(logPending, inFolder(folder, kLogName));
  }
}

void TestVersionFiles::recoverTree(const QString& root) {
  if (root.isEmpty() || !QFileInfo(root).isDir()) return;
  // Folders are gathered first and changed after the walk, so that the iterator doesn't run over
  // folders being deleted or renamed.
  QStringList staging;
  QStringList versions{root};
  QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString dir = it.next();
    // A download's staging folder may still be written into, and a replacement's copies are the
    // only ones: only the start-up recovery settles them.
    if (isDownloadStagingFolder(dir) || isReplacementFolder(dir)) continue;
    if (isStagingFolder(dir)) {
      staging << dir;
    } else {
      versions << dir;
    }
  }
  for (const QString& dir : staging) QDir(dir).removeRecursively();
  for (const QString& dir : versions) {
    if (!QFileInfo::exists(dir)) continue;  // was inside a staging folder
    recover(dir);
  }
}

// Creates a free folder beside `folder`: the first try is the name plus suffix, the second puts
// ".2" before the suffix, and so on up to ".100". The folder returned was made by this call, so
// two callers never share one.
std::pair<ResponseStatusModel, QString> TestVersionFiles::makeStagingFolder(const FileService& files,
                                                                            const QString& folder,
                                                                            const char* suffix) {
  constexpr int kTries = 100;
  for (int k = 1; k <= kTries; ++k) {
    const QString candidate =
        folder + (k == 1 ? QString() : QLatin1Char('.') + QString::number(k)) + QLatin1String(suffix);
    if (!files.isValidAppFolder(candidate)) {
      return {FileService::_setResponseError(AppResponseCodesEnum::fileInvalidAppFolder), QString()};
    }
    if (QFileInfo::exists(candidate)) continue;
    bool existed = false;
    ResponseStatusModel made = files.createNewFolder(candidate, &existed);
    if (made.isSuccess()) return {made, candidate};
    // A folder that appeared between the check and the creation only costs this name; a failure of
    // another kind would meet the next names too, so it ends the search.
    if (!existed) return {made, QString()};
  }
  return {FileService::_setResponseError(AppResponseCodesEnum::fileInvalidFolder), QString()};
}

// Brings a replacement stopped at any step to one copy under the final name; true also when there
// is nothing to settle. Example: stopped after the old copy was moved aside, there are a placing
// and an aside folder but no final one; placing is renamed to `folder`, then aside is removed.
bool TestVersionFiles::settleReplacement(const QString& folder) {
  const QString placing = folder + QLatin1String(kPlacingSuffix);
  const QString aside = folder + QLatin1String(kReplacedSuffix);
  if (QFileInfo::exists(placing)) {
    if (QFileInfo::exists(folder)) {
      // The old copy is still in place: any earlier aside copy is older still.
      if (QFileInfo::exists(aside) && !QDir(aside).removeRecursively()) return false;
      if (!replaceFile(folder, aside)) return false;
    }
    if (!replaceFile(placing, folder)) return false;
  }
  if (QFileInfo::exists(aside)) {
    // The new copy is in place (a removal cut short leaves part of the old one) or never got there.
    if (QFileInfo::exists(folder)) return QDir(aside).removeRecursively();
    // Only the aside copy is left here, so the old test gets its name back.
    return replaceFile(aside, folder);
  }
  return true;
}

// Swaps the complete folder `staging` in for `folder` by renames, which need not copy data. When
// the hook returns false the function stops at once and undoes nothing, leaving the disk as a
// process stopped there would; settleReplacement can take it up from that state.
ResponseStatusModel TestVersionFiles::replaceFolder(const FileService& files, const QString& staging,
                                                    const QString& folder,
                                                    const ReplaceStepHook& beforeStep) {
  const auto step = [&](ReplaceStep s) { return !beforeStep || beforeStep(s); };
  const auto stopped = [] { return FileService::_setResponseError(AppResponseCodesEnum::fileInvalidFolder); };
  const QString placing = folder + QLatin1String(kPlacingSuffix);
  const QString aside = folder + QLatin1String(kReplacedSuffix);
  // Frees the placing and aside names, which the renames below need.
  if (!settleReplacement(folder)) return stopped();
  if (!step(ReplaceStep::chooseNew)) return stopped();
  if (const ResponseStatusModel chosen = files.renameFolder(staging, placing); chosen.isFailed())
    return chosen;
  // A failed step undoes the earlier ones: the old copy stays, the new one goes back to staging.
  if (QFileInfo::exists(folder)) {
    if (!step(ReplaceStep::moveOldAside)) return stopped();
    if (const ResponseStatusModel moved = files.renameFolder(folder, aside); moved.isFailed()) {
      replaceFile(placing, staging);
      return moved;
    }
  }
  if (!step(ReplaceStep::moveNewIn)) return stopped();
  if (const ResponseStatusModel placed = files.renameFolder(placing, folder); placed.isFailed()) {
    // The old copy returns first, so the test is back under its own name before the new one is
    // moved away.
    if (QFileInfo::exists(aside)) replaceFile(aside, folder);
    replaceFile(placing, staging);
    return placed;
  }
  // The new copy is already in place, so stopping here still counts as success.
  if (!step(ReplaceStep::removeOld)) return {};
  if (QFileInfo::exists(aside)) QDir(aside).removeRecursively();  // the next start removes what is left
  return {};
}

void TestVersionFiles::recoverDownloads(const QString& root) {
  if (root.isEmpty() || !QFileInfo(root).isDir()) return;
  QStringList staging;
  QStringList replaced;
  QStringList folders{root};
  QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString dir = it.next();
    if (isReplacementFolder(dir)) {
      // Cuts the suffix to get the final folder's name, which relies on the suffix holding a
      // single dot, at its start. A folder with both a placing and an aside copy is listed twice;
      // once it is settled, the second pass finds nothing to do.
      replaced << dir.left(dir.lastIndexOf(QLatin1Char('.')));
    } else {
      (isDownloadStagingFolder(dir) ? staging : folders) << dir;
    }
  }
  // First, since a replacement's copies hold the only copy of a test.
  for (const QString& folder : replaced) settleReplacement(folder);
  for (const QString& dir : staging) QDir(dir).removeRecursively();
  for (const QString& dir : folders) {
    // Settling and removing staging folders may have taken away folders gathered during the walk.
    if (!QFileInfo::exists(dir)) continue;
    removePartialFiles(dir);
    // What an interrupted rewrite in place (writePair) left under the writer's temporary names.
    FileWriter::removeLeftTemporaries(dir);
  }
}

ResponseStatusModel TestVersionFiles::writePair(const FileService& files, const QString& folder,
                                                const QByteArray& log, const QByteArray& extra) {
  // Hands the whole log to the sink in one call and passes the sink's result on.
  return writePair(
      files, folder, [&log](const FileService::ByteSink& sink) { return sink(log.constData(), log.size()); },
      extra);
}

ResponseStatusModel TestVersionFiles::writePair(
    const FileService& files, const QString& folder,
    const std::function<int(const std::function<int(const char*, qint64)>&)>& log, const QByteArray& extra) {
  // A log still pending from an earlier save belongs to the data.json already in place, so it is
  // settled before new pending files take the same names.
  recover(folder);
  const QString extraName = QLatin1String(kExtraName) + QLatin1String(kPendingSuffix);
  const QString logName = QLatin1String(kLogName) + QLatin1String(kPendingSuffix);
  // The pending data.json goes first: while it exists nothing of the new version counts.
  ResponseStatusModel status = files.createFileAsBytes(extra, folder, extraName);
  if (status.isSuccess()) status = files.createFileFromProducer(log, folder, logName);
  if (!status.isSuccess()) {
    dropPending(folder);
    return status;
  }
  // This rename decides: before it the old pair counts, after it recover completes the new one.
  if (!replaceFile(inFolder(folder, kExtraName, kPendingSuffix), inFolder(folder, kExtraName))) {
    dropPending(folder);
    return FileService::_setResponseError(AppResponseCodesEnum::fileInvalidFile);
  }
  if (!replaceFile(inFolder(folder, kLogName, kPendingSuffix), inFolder(folder, kLogName))) {
    // The pending log is kept, since data.json is already new; the next recover tries this rename
    // again.
    return FileService::_setResponseError(AppResponseCodesEnum::fileInvalidFile);
  }
  return {};
}
