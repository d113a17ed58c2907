/*
 * Declares the floating player widget: the press methods and seekTo() drive the owned AudioPlayer,
 * whose reports come back into the fields that the getters read. Positions and durations are whole
 * seconds here, while AudioPlayer counts in milliseconds.
 */
#pragma once

#include "shared_ui/components/sound_player/audio_player.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSlider;
class CustomHoverIconButton;
class CustomSimpleTextButton;

// A small floating player for one audio record of a test; owns its audio player.
class CustomSoundPlayer : public QWidget {
  Q_OBJECT
 public:
  CustomSoundPlayer(std::function<void()> onClose, QString path, QString title,
                    std::unique_ptr<AudioPlayer> player = nullptr, QWidget* parent = nullptr);
  ~CustomSoundPlayer() override;

  bool isPlaying() const { return _isPlaying; }
  double selectedRate() const { return selectedRate_; }
  int maxDuration() const { return maxDuration_; }
  int currentPos() const { return currentPos_; }
  QPointF offset() const { return offset_; }
  QString elapsedText() const;
  QString rateText() const;
  QString playIcon() const;

  void pressPlayPause();
  void pressRate();
  void seekTo(double seconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void redraw();

  // May be empty; the close button then does nothing.
  std::function<void()> onClose_;
  QString path_;
  std::unique_ptr<AudioPlayer> player_;
  double selectedRate_ = 1.0;
  // True from the start because the constructor begins playback, so the button first shows the
  // pause icon.
  bool _isPlaying = true;
  // The bar's range in seconds until a duration of at least one second is reported.
  int maxDuration_ = 100;
  int currentPos_ = 0;
  // The start of the sum of drag steps; the constructor does not move the widget by it.
  QPointF offset_{-60.0, -50.0};
  QPointF dragFrom_;
  CustomHoverIconButton* playButton_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* elapsed_ = nullptr;
  CustomSimpleTextButton* rate_ = nullptr;
  QWidget* rateHolder_ = nullptr;
};
