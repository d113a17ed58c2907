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
// after what the folder is (its device and inode): two names of one folder, a bind mount of it or the
// folder renamed while held give one lock. The data folders themselves may be shared with other users (a
// group-writable library): nothing there decides whether the program starts. No one else can make an
// entry in the lock folder, so what stands there is the user's own: an entry that is no lock file is
// named, never moved, and no guard is held across calls into a data folder (a share that does not
// answer stalls its own start only).
class DataFolderLock {
 public:
  enum class Outcome {
    taken,          // every folder's lock is held by this object
    heldByAnother,  // another program holds the lock of `folder`
    unavailable,    // the lock of `folder` cannot be taken (`error` says why)
    entryInTheWay,  // `entry`, of the user `owner`, stands where a lock is made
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

  // Tests: the account's home in place of the account database's (empty: the database's).
  static void setAccountHome(const QString& home);
  // Tests: called before each call into a data folder (where a share that does not answer blocks).
  using FolderCall = std::function<void(const QString& folder)>;
  static void setBeforeFolderCall(FolderCall call);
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
