#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "domain/enums/active_channel_enum.h"
#include "domain/models/note_model.h"

// One interval cut out of a test's time line.
struct KavelChartCutLogModel {
  std::int64_t id = 0;
  std::chrono::microseconds start{0};
  std::chrono::microseconds end{0};
  double doseMicOneReduction = 0.0;
  double doseMicTwoReduction = 0.0;
  double doseMicThreeReduction = 0.0;
  double doseMireOneReduction = 0.0;
  double doseMireTwoReduction = 0.0;
  double doseMireThreeReduction = 0.0;
  ActiveChannelEnum channel = ActiveChannelEnum::mic;
  NoteModel note;

  nlohmann::ordered_json toJson() const;
  // A null or missing "note" gives a new empty note made at the time of reading.
  static KavelChartCutLogModel fromJson(const nlohmann::ordered_json& map);
};
