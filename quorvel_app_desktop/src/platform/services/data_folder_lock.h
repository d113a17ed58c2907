#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <vector>

// One program per user's data: an exclusive `flock` per data folder, held while this object lives. The
// kernel drops it with its holder (a kill, a crash, a power cut), so no file's content can keep a start
// out.
//
// The lock files live in a folder of the user's own (`userLockFolder()`, mode 0700, found from the
// account, not the environment, so every start of the user's meets there), one per data folder, named
// after the folder's canonical path. The data folders themselves may be shared with other users (a
// group-writable library): nothing another user can make, hold, remove or replace there decides whether
// the program starts. An entry at a lock file's name that is not a 0600 regular file of the user's is
// set aside; a lock is kept only when the name still gives the file locked.
class DataFolderLock {
 public:
  enum class Outcome {
    taken,          // every folder's lock is held by this object
    heldByAnother,  // another program holds the lock of `folder`
    unavailable,    // the lock of `folder` cannot be taken (`error` says why)
    entryInTheWay,  // `entry`, of the user `owner`, stands where a lock is made and cannot be set aside
  };
  struct Result {
    Outcome outcome = Outcome::taken;
    QString folder;
    int error = 0;
    QString entry;
    uid_t owner = 0;
  };

  // Takes the locks of all `folders` (made when missing), or none of them.
  static std::unique_ptr<DataFolderLock> take(const QStringList& folders, Result* result);

  // The folder of the user's lock files, and the one of `folder`.
  static QString userLockFolder();
  static QString lockFileOf(const QString& folder);

  // Removes the lock files it holds (while it holds them), then lets them go.
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Tests: the errno that opening a lock file for writing fails with (0: none), as a read-only or full
  // folder makes it fail.
  using WriteOpenFault = std::function<int(const QString& lockFile)>;
  static void setWriteOpenFault(WriteOpenFault fault);

 private:
  DataFolderLock() = default;
  struct Held {
    int fd;
    QByteArray name;
    bool removable;
  };
  int dirFd_ = -1;
  std::vector<Held> held_;
};
