#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

// A file of outside bytes opened for reading without waiting (no FIFO or device at the name holds the
// caller) and only where it is a regular file; the descriptor blocks again for the reads that follow.
// Links are followed, as any read follows them; what they end at is checked.
struct RegularFile {
  int fd = -1;            // -1 where refused
  int error = 0;          // the errno of a failed open or stat; 0 where refused for its type
  struct stat status {};  // filled where the file could be looked at
};
RegularFile openRegularFile(const QString& path);

// The small files the program reads whole (settings, secrets, a test's notes): opened without blocking
// (no FIFO waited on), and only a regular file of at most `maxBytes`, checked before a byte is read, so
// that a huge or odd file costs nothing. A missing file is nothing; any other refusal is logged.
inline constexpr qint64 kMaxSmallFileBytes = 16 * 1024 * 1024;
std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes = kMaxSmallFileBytes);
