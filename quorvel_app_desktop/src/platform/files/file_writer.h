#pragma once

#include <QIODevice>
#include <QString>
#include <functional>
#include <string_view>

#include "zorp_exception/models/response_status_model.h"

// The one way the program writes a file: the bytes go to a temporary file beside the file's place
// (one without a name where the file system allows it), are synced, and the file is renamed into
// place; until then the place keeps what it held, and a failure or a kill leaves no file of ours.
// The folder is resolved once, every link on the way checked (followed only when it is the user's
// own or the system's), and all that follows works relative to that folder's descriptor, so a
// folder swapped on the path while the file is written cannot send it elsewhere. The temporary
// file is the user's alone (0600) until it is in place; then it gets its mode.
//
// What is at the place decides what is written:
// - nothing: a new file whose mode is the user's umask applied to 0666 (0600 for `ownerOnly`);
// - a regular file: replaced; its mode is kept when it is the user's own;
// - a symbolic link of the user's own that names (through links of the user's own) a regular file of
//   the user's own: that file is replaced, the link stays; any other link (another user's, one that
//   names another user's file, a dangling one) is replaced by a file of the user's own, whose mode
//   never comes from the link's target. Where the system keeps another user's entry in place (a
//   sticky folder), the write fails and says whose the file is.
//
// A named temporary file that a kill left (".quorvel-<16 hex digits>.tmp", a plain file of the
// user's that no live writer holds locked) is removed by the next write into that folder; one held
// locked that others could open (never a live writer's) is emptied first.
//
// Write with QIODevice::write and seek; commit() puts the file in place. Not thread-safe; one writer
// per file.
class FileWriter : public QIODevice {
 public:
  enum class Access { shared, ownerOnly };

  explicit FileWriter(const QString& path, Access access = Access::shared);
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  // Without a commit the temporary file goes and the place keeps what it held.
  ~FileWriter() override;

  // Makes the temporary file; false on a failure (osError() says why).
  bool open();
  // Syncs the file and renames it into place once every write reached it.
  bool commit();

  // The system's error number of the first failed step, 0 when none failed.
  int osError() const { return error_; }
  bool failed() const { return error_ != 0; }
  // True when the place holds another user's entry that the system (or, for a file the user may
  // not write, the writer) would not let us replace.
  bool heldByAnotherUser() const { return heldByAnotherUser_; }
  // The failed record of this writer (handled by the error package), its text naming the file where
  // another user's entry is in the way; `what` leads the log's text.
  ResponseStatusModel failure(const std::string& what) const;

  bool isSequential() const override { return false; }
  qint64 size() const override { return end_; }

  // A whole file from `produce`, which hands its bytes to the sink in pieces. The sink and `produce`
  // return 0 or the system's error number.
  using Sink = std::function<int(const char* data, qint64 size)>;
  using Producer = std::function<int(const Sink& sink)>;
  static ResponseStatusModel writeFile(const QString& path, const Producer& produce,
                                       Access access = Access::shared);
  static ResponseStatusModel writeFile(const QString& path, const char* data, qint64 size,
                                       Access access = Access::shared);

  // Removes what killed writers left in `folder` (see above).
  static void removeLeftTemporaries(const QString& folder);
  static bool isTemporaryName(std::string_view name);

  // For tests: every writer asks `fault` as it opens, before each write (its folder resolved by
  // then) and before its rename; an error number fails that step with it, 0 lets it go on
  // (`unnamed`: nonzero makes the temporary file a named one, as where the file system has no
  // unnamed files). Set it while no writer runs.
  enum class Step { open, unnamed, write, rename };
  using Fault = std::function<int(const QString& path, Step step)>;
  static void setFault(Fault fault);

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  bool fail(int osError);
  bool choosePlace();
  bool makeTemporary();
  bool nameTemporary();

  QString shown_;
  QByteArray path_;
  int dir_ = -1;      // the folder of what is replaced: the place's, or that of the file an own link names
  QByteArray name_;   // what is replaced, in that folder
  QByteArray named_;  // the temporary file's name in that folder while it has one
  Access access_;
  int fd_ = -1;
  int error_ = 0;
  int keptMode_ = -1;  // the mode of the user's own file that is replaced
  int newMode_ = -1;   // a new file's mode in that folder (the umask applied)
  qint64 end_ = 0;
  bool committed_ = false;
  bool heldByAnotherUser_ = false;
};
