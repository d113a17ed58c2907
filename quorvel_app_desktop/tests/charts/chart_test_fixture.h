#pragma once

// Generated Kavel tests for the chart tests, the benchmark and the rendered views.

#include <chrono>
#include <cmath>

#include "kavel_processing/constants/kavel_constants.h"
#include "kavel_processing/models/kavel_test_model.h"

namespace chart_fixture {

// A level that wanders between about 55 and 105 dB, different per channel, with a loud burst every
// 20 minutes so peaks and overloads exist.
inline double levelAt(int i, int channel) {
  const double base = 78.0 + 18.0 * std::sin(i / 400.0 + channel) + 6.0 * std::sin(i / 37.0);
  return (i % 1200 == 600) ? 133.5 : base;
}

inline KavelChannelDataModel record(int i, int channel) {
  KavelChannelDataModel r;
  r.channel = channel ? ActiveChannelEnum::mire : ActiveChannelEnum::mic;
  r.index = i;
  r.duration = std::chrono::seconds(i);
  r.timestamp = 1700000000 + i;
  const double level = levelAt(i, channel);
  r.aFast = level;
  r.aSlow = level - 1.0;
  r.aImpulse = level + 1.0;
  r.cFast = level + 2.0;
  r.cSlow = level + 1.5;
  r.cImpulse = level + 3.0;
  r.zFast = level + 4.0;
  r.zSlow = level + 3.5;
  r.zImpulse = level + 5.0;
  // Running totals that grow with every second, as the instrument's do.
  r.doseOne = 0.01 * i * (channel + 1);
  r.doseTwo = 0.02 * i * (channel + 1);
  r.doseThree = 0.005 * i * (channel + 1);
  r.exposure = 1e-4 * i;
  r.lAeq = level;
  for (int j = 0; j < KavelChannelDataModel::kBandCount; ++j)
    r.octaves[static_cast<std::size_t>(j)] = 40.0 + j + channel;
  return r;
}

// n one-second records per enabled channel; mic dosimeters use NR 15, NHO 01, EU Dir; mire ones
// NIOSH, OSHA PEL and a custom standard.
inline KavelTestModel makeTest(int n, ActiveChannelEnum channels = ActiveChannelEnum::micAndMire) {
  KavelTestModel t;
  t.id = QStringLiteral("0123456789ABCDEF01234567:12:0");
  t.name = QStringLiteral("TEST");
  t.deviceId = QStringLiteral("0123456789ABCDEF01234567");
  t.createdAt = 1700000000000;
  t.enabledChannels = channels;
  t.length = n;
  t.duration = std::chrono::seconds(std::max(0, n - 1));
  for (int i = 0; i < n; ++i) {
    if (channels.hasMic()) t.micData.push_back(record(i, 0));
    if (channels.hasMire()) t.mireData.push_back(record(i, 1));
  }
  const auto& s = KavelConstants::kStandards();
  auto& g = t.generalInfo;
  g.dosimeterMicOne.standard = s[0];
  g.dosimeterMicTwo.standard = s[1];
  g.dosimeterMicThree.standard = s[2];
  g.dosimeterMireOne.standard = s[3];
  g.dosimeterMireTwo.standard = s[4];
  KavelStandardModel custom;
  custom.name = QStringLiteral("Site rule");
  custom.weight = WeightCombinationEnum::cFast;
  custom.threshold = 80;
  custom.criterion = 85;
  custom.doublingRate = 3;
  g.dosimeterMireThree.standard = custom;
  return t;
}

}  // namespace chart_fixture
