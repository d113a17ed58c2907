#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>

#include "platform/files/file_writer.h"
#include "zorp_exception/models/response_status_model.h"

// The application's folder tree under the user's documents folder, and the one way the program creates,
// reads, copies and deletes files there. Paths are in Qt's "/" form. Operations that change the disk
// return a status record and never throw. Every file goes through the one writer (FileWriter).
//
// A path is inside the application folder only when, with "." and ".." resolved and links followed, it
// is the root folder or lies below it component by component.
class FileService {
 public:
  // Documents folder from the platform; an empty or relative one falls back to <home>/Documents.
  FileService();
  // For tests: the documents folder given (made absolute).
  explicit FileService(const QString& documentsDirectory);

  static FileService& instance();
  // Replaces the process instance (tests, teardown); returns the previous one.
  static std::unique_ptr<FileService> replaceInstance(std::unique_ptr<FileService> service);
  // Once per process: sets the paths and creates the missing folders.
  static void init();
  // Sets the paths and creates the missing folders of this instance.
  void initFolders();

  const QString& _documentsDirectory() const { return documentsDirectory_; }
  const QString& rootFolder() const { return rootFolder_; }
  const QString& _testsFolder() const { return testsFolder_; }
  const QString& reportsFolder() const { return reportsFolder_; }
  const QString& _reportImageFolder() const { return reportImageFolder_; }
  const QString& _generalFolder() const { return generalFolder_; }
  const QString& _updateFolder() const { return updateFolder_; }

  // Predicates and readers.
  bool isValidAppFolder(const QString& path) const;
  bool isFileExist(const QString& path) const;
  bool isFolderExist(const QString& path) const;
  // The file's JSON object; empty when it is missing, unreadable or not an object.
  nlohmann::ordered_json readFileAsMap(const QString& path) const;
  // Folders directly inside, by name.
  QStringList getAllDirectoriesFromFolder(const QString& path) const;
  // Every file below, recursively, by name within each folder; links are not followed.
  QStringList getAllFilesFromFolderSync(const QString& path) const;
  QStringList getAllFilesFromFolderAsync(const QString& path) const {
    return getAllFilesFromFolderSync(path);
  }
  // The last file of the listing whose path contains `name`; folder + "/" + name when none does.
  QString getFileWithExtensionFromName(const QString& folder, const QString& name) const;
  // "1023b", "2kb", "1mb"; "0 kb" for a missing or empty file.
  QString getFileSizeString(const QString& path) const;

  // Writers. A failure the system explains (no permission, read-only, no space, not there) is a
  // failed record whose code says so (Part of the error package's file codes).
  ResponseStatusModel createFolder(const QString& path) const;
  // Creates one new folder (its parent must exist); fails, setting `existed`, when it is already there.
  ResponseStatusModel createNewFolder(const QString& path, bool* existed = nullptr) const;
  // Renames a folder inside the application folder in one step.
  ResponseStatusModel renameFolder(const QString& source, const QString& target) const;
  ResponseStatusModel deleteFolder(const QString& path) const;
  // Writes the map's JSON text to folder + "/data.json".
  ResponseStatusModel createFileAsString(const nlohmann::ordered_json& map, const QString& folder) const;
  // `fileName` must be a single path component.
  ResponseStatusModel createFileAsBytes(std::span<const std::uint8_t> bytes, const QString& folder,
                                        const QString& fileName) const;
  ResponseStatusModel createFileAsBytes(const QByteArray& bytes, const QString& folder,
                                        const QString& fileName) const;
  // The same from `produce`, which hands the file's bytes to the sink in pieces (a long log never
  // stands in memory whole). The sink and `produce` return 0, or the system's error number.
  using ByteSink = FileWriter::Sink;
  using ByteProducer = FileWriter::Producer;
  ResponseStatusModel createFileFromProducer(const ByteProducer& produce, const QString& folder,
                                             const QString& fileName) const;
  ResponseStatusModel deleteFile(const QString& file) const;
  // Import (target inside) or export (source an existing file inside); a target file is replaced.
  ResponseStatusModel copyFile(const QString& source, const QString& target) const;
  // Copies the tree below `source` into `target`; links are recreated, not followed. Refused when
  // neither is inside or when the target lies inside the source. Entries for which `skip` says so
  // are left out (a skipped folder with all it holds).
  ResponseStatusModel copyAllFromPath(const QString& source, const QString& target,
                                      const std::function<bool(const QFileInfo&)>& skip = {}) const;

  static ResponseStatusModel _setResponseError(
      AppResponseCodesEnum code = AppResponseCodesEnum::fileInvalidFile);
  // The failed record of a file operation `what` on `path` that failed with the system's error number.
  static ResponseStatusModel _fileSystemFailure(const std::string& what, const QString& path, int osError);

  // For tests: every write, folder creation and rename below the application folder first asks
  // `fault`, which returns the error number to fail with, 0 to go on. Empty: none.
  using FaultInjection = std::function<int(const QString& path)>;
  static void setFaultInjection(FaultInjection fault);

  // A path with "." and ".." resolved and the links of its existing part followed.
  static QString resolvedPath(const QString& path);
  // True when `name` can be used as one component of a path.
  static bool isSingleComponent(const QString& name);

 private:
  bool isInside(const QString& resolved) const;

  QString documentsDirectory_;
  QString rootFolder_;
  QString resolvedRoot_;
  QString testsFolder_;
  QString reportsFolder_;
  QString reportImageFolder_;
  QString generalFolder_;
  QString updateFolder_;
};
