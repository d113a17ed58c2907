#pragma once

#include <QString>

namespace quorvel_usb {

class FieldHelper {
 public:
  // The text whole when it has at most `length` code units, else its first `length`.
  static QString limitString(int length, const QString& text) {
    return text.size() <= length ? text : text.left(length);
  }
};

}  // namespace quorvel_usb
