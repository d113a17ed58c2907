#include <gtest/gtest.h>

#include "domain/enums/active_channel_enum.h"
#include "domain/enums/calibration_reference_enum.h"
#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/octave_types_enum.h"
#include "domain/enums/time_weight_enum.h"
#include "domain/enums/weight_combination_enum.h"

TEST(MeasurementEnumsTest, FindersFallBackOnUnknownCodes) {
  EXPECT_EQ(ActiveChannelEnum::fromByte(2), ActiveChannelEnum::micAndMire);
  EXPECT_EQ(ActiveChannelEnum::fromByte(7), ActiveChannelEnum::mic);
  EXPECT_EQ(ActiveChannelEnum::fromByte(256 + 3), ActiveChannelEnum::mic);
}
