#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The small files the program reads whole (settings, secrets, a test's notes): opened without blocking
// (no FIFO waited on), and only a regular file of at most `maxBytes`, checked before a byte is read, so
// that a huge or odd file costs nothing. A missing file is nothing; any other refusal is logged.
inline constexpr qint64 kMaxSmallFileBytes = 16 * 1024 * 1024;
std::optional<QByteArray> readSmallFile(const QString& path, qint64 maxBytes = kMaxSmallFileBytes);
