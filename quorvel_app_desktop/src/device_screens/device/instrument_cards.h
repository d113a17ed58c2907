#pragma once

#include <QFont>

#include "domain/models/device_activity_model.h"
#include "shared_ui/components/buttons/pressable_widget.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class DeviceModel;
class KavelModel;

// The picture tile of a connected instrument on the devices page.
class CustomDeviceCard : public PressableWidget {
  Q_OBJECT
 public:
  CustomDeviceCard(const DeviceModel& device, std::function<void()> onTap, QWidget* parent = nullptr);

  static constexpr int kWidth = 296;
  static constexpr int kHeight = 209;
  static constexpr int kMargin = 8;

  // The instrument stands in the right part of the picture, from this x of the tile on; the texts keep
  // to its left.
  static constexpr int kPictureLeft = 186;

  const QString& typeText() const { return type_; }
  const QString& nameText() const { return name_; }
  // Where the two texts are drawn, in the card's coordinates, and the name as drawn (cut to its room).
  QRect typeArea() const;
  QRect nameArea() const;
  QString shownName() const;
  QSize sizeHint() const override { return {kWidth + 2 * kMargin, kHeight + 2 * kMargin}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QFont cardFont(QFont base, int pixelSize);

  QString type_;
  QString name_;
};

// Storage title, used and free figures and the bar whose orange part is the used share.
class CustomStorageDeviceCard : public QWidget {
  Q_OBJECT
 public:
  CustomStorageDeviceCard(const KavelModel* device, bool isLoading, QWidget* parent = nullptr);

  // The free share in whole percent (half away from zero); 0 when a figure is below 1.
  static int freePercent(std::int64_t freeStorage, std::int64_t totalStorage);
  int filledWeight() const { return filled_; }
  QString usedText() const;
  QString freeText() const;

 private:
  QWidget* bar_ = nullptr;
  int filled_ = 100;
  QString used_;
  QString free_;
};

// The instrument's picture and identity rows beside the main view.
class CustomDeviceInfoSettingsCard : public QWidget {
  Q_OBJECT
 public:
  CustomDeviceInfoSettingsCard(const KavelModel* device, bool isLoading, int windowWidth,
                               QWidget* parent = nullptr);

  static bool isSmallWindow(int windowWidth) { return windowWidth < 1500; }
  // Below this its rows would crowd the picture: the page lets it scroll instead.
  static constexpr int kMinimumHeight = 520;
  static int panelWidth(bool small) { return small ? 350 : 430; }
  // 30 px on the narrow card: with 40 the 16 px "Date and time" and its "HH:mm - dd/MM/yyyy" value do
  // not fit on one line of its 350 px.
  static int sideMargin(bool small) { return small ? 30 : 60; }
  // The values shown, in row order (empty while loading).
  const QStringList& values() const { return values_; }
  bool hasBottomShare() const { return bottomShare_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList values_;
  bool bottomShare_ = false;
};

// The instrument's recent activities as a time line with relative times.
class CustomDeviceActivitiesCard : public QWidget {
  Q_OBJECT
 public:
  explicit CustomDeviceActivitiesCard(std::vector<DeviceActivityModel> activities, QWidget* parent = nullptr);

  // "2 days ago" and the like between createdAt and now, in whole units counted down.
  static QString listTimeHelper(std::int64_t createdAt, std::int64_t now);
  // Per row: whether the connector above and below the icon is drawn.
  const std::vector<std::pair<bool, bool>>& connectors() const { return connectors_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::pair<bool, bool>> connectors_;
};
