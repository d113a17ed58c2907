/*
 * Puts AudioPlayer on top of QMediaPlayer: the commands go to the Qt player, and its signals are
 * passed to whichever callbacks are set. Qt's playback state has no value for a finished record,
 * so completed_ remembers the end of media until play() or resume() clears it.
 */
#include "shared_ui/components/sound_player/audio_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace {

class QtAudioPlayer : public AudioPlayer {
 public:
  QtAudioPlayer() {
    player_.setAudioOutput(&output_);
    QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, &player_,
                     [this](QMediaPlayer::PlaybackState s) {
                       // The callback is tested at each signal, so it may be set after
                       // construction or cleared later.
                       if (onState) onState(map(s));
                     });
    QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_, [this](qint64 d) {
      if (onDuration) onDuration(d);
    });
    QObject::connect(&player_, &QMediaPlayer::positionChanged, &player_, [this](qint64 p) {
      if (onPosition) onPosition(p);
    });
    QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_,
                     [this](QMediaPlayer::MediaStatus s) {
                       if (s == QMediaPlayer::EndOfMedia) {
                         // Set before onComplete runs, so a callback that asks state() already
                         // gets completed.
                         completed_ = true;
                         if (onComplete) onComplete();
                       }
                     });
  }
  void play(const QString& path) override {
    completed_ = false;
    player_.setSource(QUrl::fromLocalFile(path));
    player_.play();
  }
  void pause() override { player_.pause(); }
  void resume() override {
    completed_ = false;
    player_.play();
  }
  void stop() override { player_.stop(); }
  void seek(std::int64_t ms) override { player_.setPosition(ms); }
  void setPlaybackRate(double rate) override { player_.setPlaybackRate(rate); }
  State state() const override { return completed_ ? State::completed : map(player_.playbackState()); }

 private:
  // Gives playing, paused or stopped only, so onState never carries completed; the end is told by
  // onComplete.
  static State map(QMediaPlayer::PlaybackState s) {
    switch (s) {
      case QMediaPlayer::PlayingState:
        return State::playing;
      case QMediaPlayer::PausedState:
        return State::paused;
      case QMediaPlayer::StoppedState:
        return State::stopped;
    }
    return State::stopped;
  }
  QMediaPlayer player_;
  QAudioOutput output_;
  bool completed_ = false;
};

}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create() { return std::make_unique<QtAudioPlayer>(); }
