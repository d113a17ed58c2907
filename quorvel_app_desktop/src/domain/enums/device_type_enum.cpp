/*
 * Gives instrument families their titles and folder prefixes, and finds a family by its byte code.
 */
#include "domain/enums/device_type_enum.h"

QString DeviceTypeEnum::title() const {
  static constexpr std::array<const char*, kCount> kTitles = {"Kavel", "Fendra", "Quillo", "Dunmarl",
                                                              "Unknown"};
  return QString::fromLatin1(kTitles[static_cast<std::size_t>(value_)]);
}

QString DeviceTypeEnum::folderPrefix() const { return title().toUpper(); }

DeviceTypeEnum DeviceTypeEnum::fromByte(long long byte) {
  // Compares byte(), not the position: 255 finds unknown, while its position, 4, throws.
  for (const auto type : values()) {
    if (type.byte() == byte) return type;
  }
  enum_support::throwUnknownCode(kEnumName, byte);
}
