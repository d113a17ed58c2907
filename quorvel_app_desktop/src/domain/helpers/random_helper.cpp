/*
 * Makes random uppercase identifiers and UUID texts; the identifier generator is seeded once, on
 * the first call.
 */
#include "domain/helpers/random_helper.h"

#include <QUuid>
#include <random>

QString RandomHelper::identifier(int size) {
  static constexpr char kChars[] = "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz1234567890";
  static std::mt19937 generator{std::random_device{}()};
  // sizeof counts the terminating null, so the last usable index is 63 - 2 = 61.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(kChars)) - 2);
  QString out;
  out.reserve(size > 0 ? size : 0);
  for (int i = 0; i < size; ++i) out.append(QLatin1Char(kChars[pick(generator)]));
  return out.toUpper();
}

QString RandomHelper::generateUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
