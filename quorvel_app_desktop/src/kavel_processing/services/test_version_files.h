#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "zorp_exception/models/response_status_model.h"

class FileService;

// The two files of a saved test version ("TEST.LOG" and "data.json") change together or not at all.
//
// A rewrite in place writes both under temporary names, then renames "data.json.new" into place (the
// moment the new version counts) and then "TEST.LOG.new". A reader repairs an interrupted save with
// `recover`: while "data.json.new" is there the new pair was never committed and is dropped; a
// "TEST.LOG.new" alone is the rest of a committed pair and is renamed into place.
//
// A new child version is built complete in a staging folder beside its final one and renamed into
// place; a staging folder left by an interrupted save is removed.
//
// A download, too, is written into a staging folder of its own and renamed into place once all four
// files of the instrument are whole. Its staging folder lives for minutes, so only the start-up
// recovery (`recoverDownloads`) removes one, with any ".partial" file an older version left behind.
//
// A whole download replaces its (incomplete) final folder in steps, each a rename, so that a kill
// anywhere leaves a copy that the start-up recovery completes or puts back: the staging folder is
// renamed to folder + ".placing" (the new copy is chosen), the old folder to folder + ".replaced",
// the new one into place, and only then is the old one removed.
namespace TestVersionFiles {

inline constexpr const char* kLogName = "TEST.LOG";
inline constexpr const char* kExtraName = "data.json";
inline constexpr const char* kPendingSuffix = ".new";
inline constexpr const char* kStagingSuffix = ".saving";
inline constexpr const char* kDownloadSuffix = ".download";
inline constexpr const char* kPartialSuffix = ".partial";
inline constexpr const char* kPlacingSuffix = ".placing";
inline constexpr const char* kReplacedSuffix = ".replaced";

// A folder being built by a save or by a download; never a test of the library.
bool isStagingFolder(const QString& path);
bool isDownloadStagingFolder(const QString& path);
// A copy of a folder replacement under way (the new one chosen, or the old one moved aside).
bool isReplacementFolder(const QString& path);

// Whether `folder` holds a whole download: the instrument's four files ("TEST.LOG", "AUDIO.DIR",
// "MIC0.BIN", "MIC1.BIN"; the audio files are empty when recording was off) and no ".partial" file.
bool isWholeDownload(const QString& folder);
// The same, from the names of the files `folder` holds (listed with hidden ones).
bool isWholeDownload(const QStringList& fileNames);

// Creates, exclusively, a new staging folder with `suffix` beside `folder` (whose parent must exist):
// folder + suffix, or folder + "." + k + suffix when that is taken. A folder made meanwhile by
// someone else is never written into.
std::pair<ResponseStatusModel, QString> makeStagingFolder(const FileService& files, const QString& folder,
                                                          const char* suffix);

// Removes the ".partial" files of `folder` (not below it); false when one could not be removed.
bool removePartialFiles(const QString& folder);

// Writes both files of the version in `folder` (which must exist inside the application folder).
ResponseStatusModel writePair(const FileService& files, const QString& folder, const QByteArray& log,
                              const QByteArray& extra);
// The same with the log's bytes handed over in pieces (FileService::createFileFromProducer).
ResponseStatusModel writePair(const FileService& files, const QString& folder,
                              const std::function<int(const std::function<int(const char*, qint64)>&)>& log,
                              const QByteArray& extra);

// Finishes or drops an interrupted rewrite of the version in `folder`.
void recover(const QString& folder);

// `recover` for every version below `root`, and removes staging folders of saves left there.
void recoverTree(const QString& root);

// The steps of `replaceFolder`, in order.
enum class ReplaceStep { chooseNew, moveOldAside, moveNewIn, removeOld };
// Called before each step; false stops the replacement there (a test's kill).
using ReplaceStepHook = std::function<bool(ReplaceStep)>;

// Puts the whole download in `staging` in place of `folder` (absent, or an incomplete copy). Fails,
// saying why, with `folder` as it was or already holding the new copy.
ResponseStatusModel replaceFolder(const FileService& files, const QString& staging, const QString& folder,
                                  const ReplaceStepHook& beforeStep = {});

// Completes a replacement of `folder` that was stopped after its new copy was chosen, and puts the
// old copy back when the new one is missing. True when nothing of a replacement is left.
bool settleReplacement(const QString& folder);

// Once at start, before any download or save can run (under the program's lock of the data): completes
// or undoes the folder replacements a kill stopped, removes the download staging folders, the
// ".partial" files and the temporary files of interrupted rewrites in place below `root`.
void recoverDownloads(const QString& root);

}  // namespace TestVersionFiles
