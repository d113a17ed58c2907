#pragma once

#include "device_screens/devices/device_cubit.h"

#include <QWidget>
#include <memory>
#include <optional>

#include <QScrollArea>
class QVBoxLayout;

// A collapsible group of remembered instruments of one type.
class CustomTileDevices : public QWidget {
  Q_OBJECT
 public:
  CustomTileDevices(const QString& title, DeviceModelList devices, DeviceCubit* cubit,
                    QWidget* parent = nullptr);
  bool isExpanded() const { return expanded_; }
  void toggle();
  const QString& title() const { return title_; }
  const DeviceModelList& devices() const { return devices_; }
  void open(int row);

 private:
  QString title_;
  DeviceModelList devices_;
  DeviceCubit* cubit_;
  bool expanded_ = false;
  QWidget* rows_ = nullptr;
  class Header;
  Header* header_ = nullptr;
};

// The connected instruments as cards and the remembered ones grouped by type.
class DeviceView : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceView(std::shared_ptr<DeviceCubit> cubit, QWidget* parent = nullptr);

  // The tiles of the remembered section, one per type in order of first occurrence.
  QList<CustomTileDevices*> historyTiles() const;
  QWidget* connectedRow() const { return connectedRow_; }
  // The groups of a remembered list: each distinct type in order of its first occurrence.
  static std::vector<std::pair<QString, DeviceModelList>> groupByType(const DeviceModelList& devices);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onState(const DeviceState& state);
  void buildFrame(const DeviceState& state);
  void buildConnected(const DeviceState& state);
  void buildHistory(const DeviceState& state);
  QWidget* box(QWidget* content);

  std::shared_ptr<DeviceCubit> cubit_;
  std::optional<DeviceStatus> shownStatus_;
  std::optional<DeviceModelList> shownHistory_;
  QWidget* frame_ = nullptr;
  QVBoxLayout* connected_ = nullptr;
  QVBoxLayout* history_ = nullptr;
  QScrollArea* connectedRow_ = nullptr;
  // The row's drag: pointer positions in logical pixels and where the row stood when it began.
  double initial_ = 0, last_ = 0, offset_ = 0, current_ = 0;
};

// The route page of "/devices/main".
class DevicePage : public QWidget {
  Q_OBJECT
 public:
  explicit DevicePage(std::shared_ptr<DeviceCubit> cubit, QWidget* parent = nullptr);
  DeviceView* view() const { return view_; }

 private:
  DeviceView* view_;
};
