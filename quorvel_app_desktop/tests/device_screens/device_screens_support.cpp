/*
 * Lists the recorded messages' codes from after their first dot; dotless codes become empty.
 */
#include "device_screens_support.h"

namespace device_screens_test {

QStringList RecordingSink::messageCodes() const {
  QStringList codes;
  for (const auto& m : messages) codes << m.code.section(QLatin1Char('.'), 1);
  return codes;
}

}  // namespace device_screens_test
