#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A spinning circular progress indicator, size x size, centred in the space it is given.
class CustomAppLoading : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    int size = 28;
    QColor color = QColor(0x82, 0x82, 0x82);
  };
  explicit CustomAppLoading(QWidget* parent = nullptr);
  explicit CustomAppLoading(Options options, QWidget* parent = nullptr);

  // Where the indicator is drawn: size x size in the middle.
  QRect indicatorRect() const;
  QSize sizeHint() const override { return {o_.size, o_.size}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Options o_;
  QVariantAnimation* spin_;
};

// A linear progress bar without a known value: an accent segment running back and forth on a
// transparent track, shown while a network request runs.
class CustomProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit CustomProgressBar(int height = 7, QWidget* parent = nullptr);

  // The segment drawn at the current phase.
  QRectF segment() const;
  QSize sizeHint() const override { return {200, height()}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation* run_;
};

// A placeholder box in place of a value that is still loading; a lighter band sweeps over it from
// left to right every 1.5 s.
class CustomLoadingShimmer : public QWidget {
  Q_OBJECT
 public:
  explicit CustomLoadingShimmer(int height = 20, int width = 100, QWidget* parent = nullptr);

  static constexpr int kSweepMs = 1500;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation* sweep_;
};
