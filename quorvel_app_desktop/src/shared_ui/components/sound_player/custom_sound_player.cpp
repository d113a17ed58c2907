/*
 * Draws a small card with a play button, a seek bar, the elapsed time and a rate button, and
 * starts the record as soon as it is built. Presses go to the AudioPlayer, and its callbacks write
 * the playing flag, the duration and the position into fields. redraw() copies those fields into
 * the widgets, so code that changes what is shown sets a field first and then calls it. Dragging
 * the card moves the widget itself.
 */
#include "shared_ui/components/sound_player/custom_sound_player.h"

#include "date_time_helper.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_simple_text_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

// Takes over the given player, or makes the Qt one when it is null.
CustomSoundPlayer::CustomSoundPlayer(std::function<void()> onClose, QString path, QString title,
                                     std::unique_ptr<AudioPlayer> player, QWidget* parent)
    : QWidget(parent),
      onClose_(std::move(onClose)),
      path_(std::move(path)),
      player_(player ? std::move(player) : AudioPlayer::create()) {
  setObjectName(QStringLiteral("customSoundPlayer"));
  setFixedSize(540, 120);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* headerBand = new QWidget(this);
  headerBand->setAttribute(Qt::WA_StyledBackground);
  headerBand->setStyleSheet(QStringLiteral("background: rgba(130,130,130,26);"));
  auto* header = new QHBoxLayout(headerBand);
  header->setContentsMargins(12, 4, 8, 4);
  auto* titleLabel = new QLabel(headerBand);
  // Plain text keeps Qt from reading a title with angle brackets as markup.
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setText(title);
  titleLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px; background: transparent;"));
  header->addWidget(titleLabel, 1);
  header->addWidget(new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                               .onTap =
                                                   [this] {
                                                     // Only tells the owner; the widget neither hides nor
                                                     // deletes itself here.
                                                     if (onClose_) onClose_();
                                                   },
                                               .size = 64,
                                               .forceSize = 12,
                                               .iconPadding = QMargins(4, 4, 4, 4)},
                                              headerBand));
  column->addWidget(headerBand);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 0, 12, 8);
  playButton_ = new CustomHoverIconButton(
      {.icon = playIcon(), .onTap = [this] { pressPlayPause(); }, .size = 64, .forceSize = 32}, this);
  playButton_->setObjectName(QStringLiteral("playPause"));
  row->addWidget(playButton_);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("seekBar"));
  slider_->setStyleSheet(
      QStringLiteral("QSlider::groove:horizontal { height: 8px; background: #3E3E3E; border-radius: 4px; }"
                     "QSlider::sub-page:horizontal { background: #F68B51; border-radius: 4px; }"
                     "QSlider::handle:horizontal { background: #F68B51; width: 20px; margin: -6px 0; "
                     "border-radius: 10px; }"));
  // sliderMoved comes from moving the handle, whereas valueChanged would also answer values set by
  // code.
  connect(slider_, &QSlider::sliderMoved, this, [this](int v) { seekTo(v); });
  // A click on the bar seeks to that point (the slider alone would only step towards it).
  slider_->installEventFilter(this);
  row->addWidget(slider_, 8);
  elapsed_ = new QLabel(this);
  elapsed_->setObjectName(QStringLiteral("elapsed"));
  elapsed_->setTextFormat(Qt::PlainText);
  elapsed_->setStyleSheet(QStringLiteral("color: white;"));
  elapsed_->setAlignment(Qt::AlignCenter);
  row->addWidget(elapsed_, 2);
  rateHolder_ = new QWidget(this);
  new QHBoxLayout(rateHolder_);
  rateHolder_->layout()->setContentsMargins(0, 0, 0, 0);
  // Made once: a button rebuilt on every position update would lose a press made between two updates.
  rate_ = new CustomSimpleTextButton({.text = rateText(), .onTap = [this] { pressRate(); }}, rateHolder_);
  rate_->setObjectName(QStringLiteral("rate"));
  rateHolder_->layout()->addWidget(rate_);
  row->addWidget(rateHolder_, 1);
  column->addLayout(row);

  // The callbacks are set before play() below, so reports made while the record is being opened
  // are not missed.
  player_->onState = [this](AudioPlayer::State s) { _isPlaying = s == AudioPlayer::State::playing; };
  player_->onDuration = [this](std::int64_t ms) {
    // Whole seconds, rounded down: 65900 ms gives 65, and 900 ms gives 0, which is not taken over.
    const int s = static_cast<int>(ms / 1000);
    if (s > 0) maxDuration_ = s;  // a record under one second keeps the range
    redraw();
  };
  player_->onComplete = [this] {
    // With the flag down, the next press of the button goes to resume() rather than pause().
    _isPlaying = false;
    redraw();
  };
  player_->onPosition = [this](std::int64_t ms) {
    currentPos_ = static_cast<int>(ms / 1000);
    redraw();
  };
  // Gives the button, bar and texts their first values before any report has come.
  redraw();
  player_->play(path_);
}

// The callbacks capture this and are cleared first, because stop() and the player's own
// destruction can still raise signals while the widget is going away.
CustomSoundPlayer::~CustomSoundPlayer() {
  player_->onPosition = nullptr;
  player_->onState = nullptr;
  player_->onDuration = nullptr;
  player_->onComplete = nullptr;
  if (_isPlaying) player_->stop();
}

QString CustomSoundPlayer::elapsedText() const {
  // The position is in seconds and is multiplied by 1000000, so 75 becomes 75000000. It is widened
  // first, since from 2148 seconds, about 36 minutes, the product no longer fits a 32-bit int.
  return DateTimeHelper::getStringHourFromDuration(static_cast<std::int64_t>(currentPos_) * 1000000);
}

QString CustomSoundPlayer::rateText() const {
  // This format drops trailing zeros, so 1.0 comes out as "1" and gets its ".0" back below, giving
  // "1.0 x"; 1.25 already has a point and gives "1.25 x".
  QString n = QString::number(selectedRate_, 'g', 4);
  if (!n.contains('.')) n += QStringLiteral(".0");
  return n + QStringLiteral(" x");
}

QString CustomSoundPlayer::playIcon() const {
  return _isPlaying ? QStringLiteral("audioPause") : QStringLiteral("audioPlay");
}

void CustomSoundPlayer::pressPlayPause() {
  if (_isPlaying)
    player_->pause();
  else
    player_->resume();
  // Read back from the player instead of being flipped, so the icon stays right when the player
  // did not follow the command.
  _isPlaying = player_->state() == AudioPlayer::State::playing;
  redraw();
}

void CustomSoundPlayer::pressRate() {
  // Goes 1.0, 1.25, 1.5, 1.75, 2.0 and back to 1.0. Quarters are exact in binary, so the
  // comparison with 2.0 holds.
  selectedRate_ = selectedRate_ != 2.0 ? selectedRate_ + 0.25 : 1.0;
  player_->setPlaybackRate(selectedRate_);
  redraw();
}

void CustomSoundPlayer::seekTo(double seconds) {
  // Rounds to the nearest second, halves upwards: 12.4 gives 12 and 12.5 gives 13, sent to the
  // player as 13000 ms.
  const int p = static_cast<int>(std::floor(seconds + 0.5));
  player_->seek(static_cast<std::int64_t>(p) * 1000);
  // Set at once, so the bar and the time do not wait for the player's next position report.
  currentPos_ = p;
  redraw();
}

void CustomSoundPlayer::redraw() {
  playButton_->setIcon(playIcon());
  {
    // Blocked so that a position written here is not taken for a move of the handle and sent back
    // to the player as a seek.
    const QSignalBlocker block(slider_);
    // The range goes first because setValue() clamps to it: position 150 would stop at 100 under
    // the starting range.
    slider_->setRange(0, maxDuration_);
    slider_->setValue(currentPos_);
  }
  elapsed_->setText(elapsedText());
  rate_->setText(rateText());
  // The text changes length, as from "1.0 x" to "1.25 x", and the holder must grow with it or the
  // button could be squeezed by the row.
  rateHolder_->setMinimumWidth(rate_->sizeHint().width());
  update();
}

void CustomSoundPlayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  p.fillPath(path, QColor(0x22, 0x22, 0x22));
}

bool CustomSoundPlayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == slider_ && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    // An empty range has no point to seek to, so such a press is left to the slider.
    if (press->button() == Qt::LeftButton && slider_->maximum() > slider_->minimum()) {
      // The handle (20 wide) is centred on the value; the slider then drags on from there.
      constexpr int kHandle = 20;
      // Half a handle is taken off so that the handle's centre lands on the pointer. With a bar
      // 220 wide and a range of 0 to 100, a click at x 110 is 100 of 200 pixels, which is 50; a
      // click at x 4 falls below zero and gives the minimum.
      const int value = QStyle::sliderValueFromPosition(slider_->minimum(), slider_->maximum(),
                                                        static_cast<int>(press->position().x()) - kHandle / 2,
                                                        std::max(1, slider_->width() - kHandle));
      // Its redraw() puts the handle under the pointer before the slider handles this same press,
      // which is passed on below.
      seekTo(value);
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Global coordinates are used because the widget moves under the pointer, which would shift local
// ones.
void CustomSoundPlayer::mousePressEvent(QMouseEvent* event) { dragFrom_ = event->globalPosition(); }

void CustomSoundPlayer::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPointF delta = event->globalPosition() - dragFrom_;
  // Moved along so that each event adds only its own distance: a pointer at x 100, 110 and 125
  // gives steps of 10 and 15.
  dragFrom_ = event->globalPosition();
  offset_ += delta;
  move(pos() + delta.toPoint());
}
