#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel::test {

// Root of the source tree, for fixtures kept beside the tests.
inline QString sourceDir() {
  const QByteArray dir = qgetenv("QUORVEL_SOURCE_DIR");
  return dir.isEmpty() ? QStringLiteral(QUORVEL_TEST_SOURCE_DIR) : QString::fromLocal8Bit(dir);
}

}  // namespace quorvel::test
