#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One program per user's data: an exclusive `flock` on the file ".quorvel.lock" in each of the data
// folders, held while this object lives. The kernel drops it with its holder (a kill, a crash, a power
// cut), so nothing about the file (empty, cut short, written on another machine) can keep a start out;
// its text only says who holds it, for a person looking.
class DataFolderLock {
 public:
  static constexpr const char* kFileName = ".quorvel.lock";

  enum class Outcome {
    taken,          // every folder's lock is held by this object
    heldByAnother,  // another program holds the lock of `folder`
    unavailable,    // the lock of `folder` cannot be taken (`error` says why)
  };
  struct Result {
    Outcome outcome = Outcome::taken;
    QString folder;
    int error = 0;
  };

  // Takes the locks of all `folders` (made when missing), or none of them.
  static std::unique_ptr<DataFolderLock> take(const QStringList& folders, Result* result);

  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Tests: the errno that opening a lock file for writing fails with (0: none), as a read-only or full
  // folder makes it fail.
  using WriteOpenFault = std::function<int(const QString& lockFile)>;
  static void setWriteOpenFault(WriteOpenFault fault);

 private:
  DataFolderLock() = default;
  std::vector<int> fds_;
};
