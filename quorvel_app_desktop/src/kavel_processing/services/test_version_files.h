#pragma once

#include <QByteArray>
#include <QString>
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
namespace TestVersionFiles {

inline constexpr const char* kLogName = "TEST.LOG";
inline constexpr const char* kExtraName = "data.json";
inline constexpr const char* kPendingSuffix = ".new";
inline constexpr const char* kStagingSuffix = ".saving";
inline constexpr const char* kDownloadSuffix = ".download";
inline constexpr const char* kPartialSuffix = ".partial";

// A folder being built by a save or by a download; never a test of the library.
bool isStagingFolder(const QString& path);
bool isDownloadStagingFolder(const QString& path);

// Whether `folder` holds a whole download: the instrument's four files ("TEST.LOG", "AUDIO.DIR",
// "MIC0.BIN", "MIC1.BIN"; the audio files are empty when recording was off) and no ".partial" file.
bool isWholeDownload(const QString& folder);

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

// Finishes or drops an interrupted rewrite of the version in `folder`.
void recover(const QString& folder);

// `recover` for every version below `root`, and removes staging folders of saves left there.
void recoverTree(const QString& root);

// Once at start, before any download can run: removes the download staging folders and the
// ".partial" files below `root`.
void recoverDownloads(const QString& root);

}  // namespace TestVersionFiles
