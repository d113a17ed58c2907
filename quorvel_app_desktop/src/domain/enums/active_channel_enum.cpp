/*
 * Maps bytes and status bits to channel values.
 */
#include "domain/enums/active_channel_enum.h"

ActiveChannelEnum ActiveChannelEnum::fromByte(long long byte) {
  for (const auto channel : values()) {
    if (channel.byte() == byte) return channel;
  }
  // A byte that matches no listed channel gives mic, not none.
  return mic;
}

ActiveChannelEnum ActiveChannelEnum::fromFlags(bool micFlag, bool mireFlag) {
  if (micFlag && mireFlag) return micAndMire;
  if (micFlag) return mic;
  if (mireFlag) return mire;
  return none;
}

namespace {
bool bit(long long status, int index) { return ((status >> index) & 1) != 0; }
}  // namespace

ActiveChannelEnum ActiveChannelEnum::getEnabledChannelsFromByte(long long status) {
  // Bits 0 and 3: a status of 9 gives micAndMire, 8 gives mire.
  return fromFlags(bit(status, 0), bit(status, 3));
}

ActiveChannelEnum ActiveChannelEnum::getPreCalibratedChannelsFromByte(long long status) {
  // Bits 1 and 4: 18 gives micAndMire.
  return fromFlags(bit(status, 1), bit(status, 4));
}

ActiveChannelEnum ActiveChannelEnum::getPostCalibratedChannelsFromByte(long long status) {
  // Bits 2 and 5: 36 gives micAndMire.
  return fromFlags(bit(status, 2), bit(status, 5));
}
