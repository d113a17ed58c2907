/*
 * Describes one recording of a test, with its times, peak, offsets and file position, and converts
 * it to and from JSON.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <QString>
#include <nlohmann/json.hpp>

#include "kavel_processing/enums/audio_file_position_enum.h"

// One audio recording of a test.
struct KavelAudioRecordsLogModel {
  std::int64_t id = 0;
  std::chrono::microseconds time{0};
  std::chrono::microseconds duration{0};
  // None means that no path is set, which is distinct from an empty path.
  std::optional<QString> path;
  double peak = 0.0;
  std::int64_t startedAt = 0;
  std::int64_t endedAt = 0;
  std::int64_t offsetStart = 0;
  std::int64_t offsetEnd = 0;
  AudioFilePositionEnum filePosition = AudioFilePositionEnum::startOnly;

  nlohmann::ordered_json toJson() const;
  static KavelAudioRecordsLogModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelAudioRecordsLogModel&) const = default;
};
