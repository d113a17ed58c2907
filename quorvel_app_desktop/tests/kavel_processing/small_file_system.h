#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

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
