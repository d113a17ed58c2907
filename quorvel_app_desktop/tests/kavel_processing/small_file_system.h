#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// A small file system of its own at a folder, where this process may mount one (as root); unmounted
// when it goes.
class SmallFileSystem {
 public:
  SmallFileSystem(const QString& folder, const char* options, unsigned long flags = 0)
      : folder_(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV | flags, options) == 0;
    if (!mounted_) why_ = QString::fromLocal8Bit(std::strerror(errno));
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.constData(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const QString& why() const { return why_; }

 private:
  QByteArray folder_;
  bool mounted_ = false;
  QString why_;
};

// A small ext4 file system in an image file, mounted through a loop device (as root), whose inodes
// are too small for fine times: every time is kept in whole seconds. Unmounted when it goes; why()
// says what kept it from being mounted.
class CoarseTimesFileSystem {
 public:
  explicit CoarseTimesFileSystem(const QString& folder) : folder_(folder) {
    QDir().mkpath(folder);
    const QString image = folder + QStringLiteral(".img");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(std::int64_t{16} << 20)) {
      why_ = QStringLiteral("no image file");
      return;
    }
    file.close();
    if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                           QStringLiteral("128"), image}) ||
        !run(QStringLiteral("mount"),
             {QStringLiteral("-o"), QStringLiteral("loop,nosuid,nodev"), image, folder}))
      return;
    mounted_ = true;
  }
  ~CoarseTimesFileSystem() {
    if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    QFile::remove(folder_ + QStringLiteral(".img"));
  }
  CoarseTimesFileSystem(const CoarseTimesFileSystem&) = delete;
  CoarseTimesFileSystem& operator=(const CoarseTimesFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const QString& why() const { return why_; }

 private:
  bool run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
    why_ =
        program + QStringLiteral(": ") +
        (p.error() == QProcess::FailedToStart ? QStringLiteral("not found")
                                              : QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return false;
  }

  QString folder_;
  bool mounted_ = false;
  QString why_;
};
