#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The platform's audio player as the sound player uses it; replaceable by a fake in tests.
class AudioPlayer {
 public:
  enum class State { stopped, playing, paused, completed };
  virtual ~AudioPlayer() = default;

  virtual void play(const QString& path) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;
  virtual void seek(std::int64_t ms) = 0;
  virtual void setPlaybackRate(double rate) = 0;
  virtual State state() const = 0;

  std::function<void(State)> onState;
  std::function<void(std::int64_t ms)> onDuration;
  std::function<void(std::int64_t ms)> onPosition;
  std::function<void()> onComplete;

  // The Qt Multimedia player.
  static std::unique_ptr<AudioPlayer> create();
};
