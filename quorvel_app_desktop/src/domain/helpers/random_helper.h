#pragma once

#include <QString>

class RandomHelper {
 public:
  // `size` characters, upper-case letters and digits (each letter twice as likely as each digit).
  // A general-purpose generator: not for secrets.
  static QString identifier(int size = 28);
  // A random UUID of version 4 in its 36-character text form.
  static QString generateUuid();
};
