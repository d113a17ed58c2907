/*
 * Runs the sound player widget against a fake audio backend that writes down the commands it gets.
 * Control goes both ways: the widget's buttons and seek bar end up as log entries, while the tests
 * play the backend's part by firing onDuration, onPosition and onComplete themselves. The widget
 * starts playback when it is built and owns the backend, so a test keeps a raw pointer for firing
 * callbacks and must not use it after the widget is gone.
 */
#include "shared_ui/components/sound_player/custom_sound_player.h"

#include <QCoreApplication>
#include <QLayout>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Commands change the state at once and fire no callbacks, so progress happens only when a test
// says so. The log belongs to the test and is held by reference, which lets it be read after the
// player has been destroyed.
struct FakePlayer : AudioPlayer {
  void play(const QString& p) override {
    calls << "play " + p;
    current = State::playing;
  }
  void pause() override {
    calls << "pause";
    current = State::paused;
  }
  void resume() override {
    calls << "resume";
    current = State::playing;
  }
  void stop() override {
    calls << "stop";
    current = State::stopped;
  }
  void seek(std::int64_t ms) override { calls << QStringLiteral("seek %1").arg(ms); }
  void setPlaybackRate(double r) override { calls << QStringLiteral("rate %1").arg(r); }
  State state() const override { return current; }
  State current = State::stopped;
  QStringList& calls;
  explicit FakePlayer(QStringList& log) : calls(log) {}
};

TEST(CustomSoundPlayer, StateSequenceAgainstTheFakePlayer) {
  QStringList log;
  auto fake = std::make_unique<FakePlayer>(log);
  // Taken before ownership moves into the widget.
  FakePlayer* player = fake.get();
  int closes = 0;
  auto sound = std::make_unique<CustomSoundPlayer>([&] { ++closes; }, "/tests/record-1.wav", "Record 1",
                                                   std::move(fake));
  EXPECT_EQ(log, QStringList({"play /tests/record-1.wav"}));
  EXPECT_TRUE(sound->isPlaying());
  EXPECT_EQ(sound->playIcon(), "audioPause");
  EXPECT_EQ(sound->maxDuration(), 100);
  player->onDuration(800);  // under a second: the range stays
  EXPECT_EQ(sound->maxDuration(), 100);
  // Milliseconds are cut to whole seconds, not rounded: 3725900 gives 3725, which is 1 hour, 2
  // minutes and 5 seconds.
  player->onDuration(3725900);
  EXPECT_EQ(sound->maxDuration(), 3725);
  player->onPosition(3725900);
  EXPECT_EQ(sound->currentPos(), 3725);
  EXPECT_EQ(sound->elapsedText(), "01:02:05");

  // A seek is rounded instead: 12.5 becomes 13, and the backend gets that rounded second as 13000
  // ms, so display and sound agree.
  sound->seekTo(12.5);
  EXPECT_EQ(sound->currentPos(), 13);
  EXPECT_EQ(log.last(), "seek 13000");

  QStringList rates;
  // Starting from 1.0, the fifth press wraps round to the beginning.
  for (int i = 0; i < 5; ++i) {
    sound->pressRate();
    rates << sound->rateText();
  }
  EXPECT_EQ(rates, QStringList({"1.25 x", "1.5 x", "1.75 x", "2.0 x", "1.0 x"}));
  // However often it redraws, one rate button is shown, with the current rate.
  const auto shownRates = sound->findChildren<QWidget*>("rate");
  ASSERT_EQ(shownRates.size(), 1);
  EXPECT_EQ(shownRates.first()->parentWidget()->layout()->count(), 1);

  sound->pressPlayPause();
  EXPECT_FALSE(sound->isPlaying());
  EXPECT_EQ(sound->playIcon(), "audioPlay");
  sound->pressPlayPause();
  EXPECT_TRUE(sound->isPlaying());

  player->onComplete();
  EXPECT_FALSE(sound->isPlaying());
  EXPECT_EQ(sound->playIcon(), "audioPlay");
  // Emptied so that whatever appears afterwards can only come from destroying the widget.
  log.clear();
  sound.reset();  // closed after the end: no stop
  EXPECT_TRUE(log.isEmpty());
}

TEST(CustomSoundPlayer, ClosingWhilePlayingStops) {
  QStringList log;
  auto sound = std::make_unique<CustomSoundPlayer>(nullptr, "/a.wav", "A", std::make_unique<FakePlayer>(log));
  // Here the sound has not ended, so destroying the widget has to stop it, or it would play on
  // with no controls.
  sound.reset();
  EXPECT_EQ(log.last(), "stop");
}

TEST(CustomSoundPlayer, ClickOnTheSeekBarSeeksThereAndTheSpeedButtonSurvivesUpdates) {
  QStringList log;
  auto fake = std::make_unique<FakePlayer>(log);
  FakePlayer* player = fake.get();
  CustomSoundPlayer sound(nullptr, "/a.wav", "A", std::move(fake));
  sound.show();
  player->onDuration(100000);
  auto* bar = sound.findChild<QSlider*>("seekBar");
  ASSERT_NE(bar, nullptr);
  // Drops the initial play command, so the first entry is what the click caused.
  log.clear();
  // Three quarters along the bar's track (the handle is 20 wide).
  const int x = 10 + (bar->width() - 20) * 3 / 4;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
  ASSERT_FALSE(log.isEmpty()) << "a click on the bar did not seek";
  // Three quarters of 100 seconds is 75000 ms. Only the leading 7 is compared, and the position
  // may be off by one second, because a pixel does not fall exactly on a second.
  EXPECT_TRUE(log.first().startsWith("seek 7")) << log.first().toStdString();
  EXPECT_GE(sound.currentPos(), 74);
  EXPECT_LE(sound.currentPos(), 76);

  // A position update between press and release: the release lands on the button shown then.
  QTest::mousePress(sound.findChild<QWidget*>("rate"), Qt::LeftButton);
  player->onPosition(5000);
  // Looked up again by name instead of kept from the press, since the update in between may have
  // replaced the button.
  QTest::mouseRelease(sound.findChild<QWidget*>("rate"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(sound.rateText(), "1.25 x");
  EXPECT_EQ(log.last(), "rate 1.25");
}

}  // namespace
