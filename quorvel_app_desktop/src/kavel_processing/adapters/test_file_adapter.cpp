/*
 * Translates between the raw general header of a test log and a TestModel. Reading goes by fixed
 * offsets, builds the id from device, number and folder version, then lets the folder's data.json
 * add its update time, so `test.path` has to be set beforehand. Writing goes the other way for the
 * first 32 bytes. The signature test is separate from the read, and no state is kept between
 * calls.
 */
#include "kavel_processing/adapters/test_file_adapter.h"

#include <QFile>
#include <QRegularExpression>

#include "date_time_helper.h"
#include "kavel_processing/adapters/le_bytes.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "platform/files/small_file.h"

using namespace le_bytes;

QString TestFileAdapter::readText(const std::uint8_t* in, int width) {
  QString out;
  out.reserve(width);
  for (int i = 0; i < width; ++i) {
    if (in[i] != 0) out.append(QChar(static_cast<char16_t>(in[i])));
  }
  return out;
}

void TestFileAdapter::writeText(std::uint8_t* out, int width, const QString& text) {
  QString fitted = text;
  if (fitted.size() > width) {
    // Keep a copy suffix such as " (12)" or "_2" and shorten what stands before it.
    static const QRegularExpression suffixRe(QStringLiteral("( \\(\\d+\\)|_\\d+)$"));
    const auto m = suffixRe.match(fitted);
    const QString suffix = m.hasMatch() ? m.captured(1) : QString();
    // The suffix survives only if at least one character still fits before it. With width 16,
    // "Living room north (12)" has 22 characters: the name is cut to 16 - 5 = 11, giving "Living
    // room (12)".
    if (!suffix.isEmpty() && suffix.size() < width) {
      fitted = fitted.left(fitted.size() - suffix.size()).left(width - suffix.size()) + suffix;
    } else {
      fitted = fitted.left(width);
    }
  }
  for (int i = 0; i < width; ++i) {
    if (i < fitted.size()) {
      const char16_t c = fitted.at(i).unicode();
      // One byte holds code points up to 0xFF, which readText turns back into the same characters;
      // any UTF-16 unit above that is stored as '?'.
      out[i] = c > 0xFF ? static_cast<std::uint8_t>('?') : static_cast<std::uint8_t>(c);
    } else {
      out[i] = 0;
    }
  }
}

bool TestFileAdapter::checkIfFileIsFromZQ9K(std::span<const std::uint8_t> bytes) {
  // The size is tested first, so a shorter span is refused before any byte is indexed.
  return bytes.size() >= 5 && bytes[0] == 0xA5 && bytes[1] == 'Z' && bytes[2] == 'Q' && bytes[3] == '9' &&
         bytes[4] == 'K';
}

void TestFileAdapter::processGeneralHeader(std::span<const std::uint8_t> bytes, TestModel& test) {
  // This one check covers every fixed offset below: the last field read is the two bytes at 74 and
  // 75.
  if (bytes.size() < static_cast<std::size_t>(kGeneralHeaderReadSize)) {
    throw KavelFormatError("test log header shorter than 76 bytes");
  }
  const std::uint8_t* p = bytes.data();
  test.headerVersion = u8(p, 5);
  test.deviceType = DeviceTypeEnum::fromByte(u8(p, 6));  // an unknown code fails the read
  static const char* hex = "0123456789ABCDEF";
  QString deviceId;
  deviceId.reserve(24);
  // Twelve bytes become 24 upper-case digits, high half first (0x3F gives "3F"), the form
  // processGeneralHeaderToRawData expects back.
  for (int i = 7; i < 19; ++i) {
    deviceId.append(QLatin1Char(hex[p[i] >> 4]));
    deviceId.append(QLatin1Char(hex[p[i] & 0x0F]));
  }
  test.deviceId = deviceId;
  test.deviceVersion = VersionModel::fromByteList(bytes.subspan(19, 3));
  const std::uint32_t number = u32(p, 32);
  test.name = readText(p + 36, 16);
  test.createdAt = DateTimeHelper::assertTimestamp(i64(p, 52));
  test.expectedDuration = std::chrono::seconds(u16(p, 60));
  test.duration = std::chrono::seconds(u16(p, 62));
  test.delay = std::chrono::seconds(u16(p, 64));
  test.deviceCalibratedAt = DateTimeHelper::assertTimestamp(i64(p, 66));
  test.logEntrySize = u16(p, 74);
  // A later test of the same number, stored beside the earlier one ("<number>-<g>"), has an id of
  // its own.
  QString numberText = QString::number(number);
  const QString folderNumber = TestFileHelper::getTestNumberFromTestPath(test.path);
  // Number 7 in a folder of generation 2, "7-2", puts "7-2" into the id; a first generation or an
  // unrecognised folder name keeps plain "7".
  if (TestFileHelper::generationOfNumberFolder(folderNumber, number).value_or(1) > 1)
    numberText = folderNumber;
  test.id = deviceId + QLatin1Char(':') + numberText + QLatin1Char(':') +
            TestFileHelper::getTestVersionFromTestPath(test.path);
  handleTestExtraInfoSavedToTest(test);
}

void TestFileAdapter::handleTestExtraInfoSavedToTest(TestModel& test) {
  // Without a folder the name would become "/data.json" at the file system's root.
  if (test.path.isEmpty()) return;
  const std::optional<QByteArray> bytes = readSmallFile(test.path + QStringLiteral("/data.json"));
  if (!bytes) return;
  // With exceptions switched off, malformed JSON yields a discarded value, which the object test
  // below turns away, so a damaged file leaves `updatedAt` as it was.
  const auto map = nlohmann::ordered_json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!map.is_object()) return;
  const auto it = map.find("updatedAt");
  if (it != map.end() && it->is_number_integer()) test.updatedAt = it->get<std::int64_t>();
}

std::array<std::uint8_t, TestFileAdapter::kGeneralHeaderSize> TestFileAdapter::processGeneralHeaderToRawData(
    const TestModel& test) {
  // Zero-filled at the start, so bytes 22 to 31, which nothing below sets, go out as zeros.
  std::array<std::uint8_t, kGeneralHeaderSize> out{};
  std::uint8_t* p = out.data();
  p[0] = 0xA5;
  p[1] = 'Z';
  p[2] = 'Q';
  p[3] = '9';
  p[4] = 'K';
  p[5] = 0;
  p[6] = static_cast<std::uint8_t>(test.deviceType.byte());
  // A missing id becomes an empty text and fails the length check like any other wrong length.
  const QString id = test.deviceId.value_or(QString());
  if (id.size() != 24) throw KavelFormatError("device id is not 24 hexadecimal digits");
  for (int i = 0; i < 12; ++i) {
    bool ok = false;
    const int byte = id.mid(i * 2, 2).toInt(&ok, 16);
    if (!ok) throw KavelFormatError("device id is not 24 hexadecimal digits");
    p[7 + i] = static_cast<std::uint8_t>(byte);
  }
  p[19] = static_cast<std::uint8_t>(test.deviceVersion.major);
  p[20] = static_cast<std::uint8_t>(test.deviceVersion.minor);
  p[21] = static_cast<std::uint8_t>(test.deviceVersion.patch);
  return out;
}
