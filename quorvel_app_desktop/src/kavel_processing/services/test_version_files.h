#pragma once

#include <QByteArray>
#include <QString>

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
namespace TestVersionFiles {

inline constexpr const char* kLogName = "TEST.LOG";
inline constexpr const char* kExtraName = "data.json";
inline constexpr const char* kPendingSuffix = ".new";
inline constexpr const char* kStagingSuffix = ".saving";

bool isStagingFolder(const QString& path);

// Writes both files of the version in `folder` (which must exist inside the application folder).
ResponseStatusModel writePair(const FileService& files, const QString& folder, const QByteArray& log,
                              const QByteArray& extra);

// Finishes or drops an interrupted rewrite of the version in `folder`.
void recover(const QString& folder);

// `recover` for every version below `root`, and removes staging folders left there.
void recoverTree(const QString& root);

}  // namespace TestVersionFiles
