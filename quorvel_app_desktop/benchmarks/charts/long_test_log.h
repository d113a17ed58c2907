#pragma once

// Long two-channel test folders for the benchmarks, written as the instrument writes its log (the
// channels taking turns, one record of each a second) straight to the file in small blocks, so that
// a week's log (271 MB) never stands in memory.

#include <chrono>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>

#include "../../tests/charts/chart_test_fixture.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"

namespace long_test_log {

// The device folder and test number of chart_fixture::makeTest's id.
inline const QString kDeviceFolder = QStringLiteral("KAVEL_0123456789ABCDEF01234567");
inline const QString kTestNumber = QStringLiteral("12");

// Writes "<folder>/TEST.LOG" of `seconds` records a channel; false when it could not.
inline bool write(const QString& folder, int seconds) {
  if (!QDir().mkpath(folder)) return false;
  KavelTestModel header = chart_fixture::makeTest(0);
  header.duration = std::chrono::seconds(seconds);  // its 16-bit field wraps; the decoder unwraps it
  const std::vector<std::uint8_t> head = KavelTestAdapter::encodeLog(header);
  QFile file(folder + QStringLiteral("/TEST.LOG"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (file.write(reinterpret_cast<const char*>(head.data()), static_cast<qint64>(head.size())) !=
      static_cast<qint64>(head.size()))
    return false;
  constexpr int kBlock = 4096;  // seconds a write
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlock) * 2 * KavelTestAdapter::kRecordSize);
  for (int from = 0; from < seconds; from += kBlock) {
    const int to = std::min(seconds, from + kBlock);
    std::uint8_t* p = block.data();
    for (int i = from; i < to; ++i) {
      for (int channel = 0; channel < 2; ++channel, p += KavelTestAdapter::kRecordSize)
        KavelTestAdapter::processChannelDataToRawData(chart_fixture::record(i, channel), p);
    }
    const auto size = static_cast<qint64>(p - block.data());
    if (file.write(reinterpret_cast<const char*>(block.data()), size) != size) return false;
  }
  return file.flush();
}

}  // namespace long_test_log
