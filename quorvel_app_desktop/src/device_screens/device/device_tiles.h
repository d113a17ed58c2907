#pragma once

#include "shared_ui/components/buttons/pressable_widget.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class DeviceModel;
class DeviceLogTypeEnum;

// The one-line firmware summary of the instrument's main view.
class CustomDeviceUpdateTile : public PressableWidget {
  Q_OBJECT
 public:
  CustomDeviceUpdateTile(bool isUpdateAvailable, bool isLoading, std::function<void()> onTap,
                         QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  // Taps do nothing while loading.
  bool isActive() const override { return !isLoading_ && PressableWidget::isActive(); }
  QSize sizeHint() const override { return {400, 57}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool isUpdateAvailable_;
  bool isLoading_;
  QString text_;
};

// The one-line warning summary of the instrument's main view.
class CustomDeviceWarningTile : public PressableWidget {
  Q_OBJECT
 public:
  CustomDeviceWarningTile(const DeviceModel* device, std::function<void()> onTap, bool isLoading,
                          QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  const std::optional<QColor>& dotColor() const { return dot_; }
  bool isActive() const override { return !isLoading_ && PressableWidget::isActive(); }
  QSize sizeHint() const override { return {400, 57}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool isLoading_;
  QString text_;
  std::optional<QColor> dot_;
};

// The instrument's log entries, one dark row each, in the model's order.
class CustomWarningTile : public QWidget {
  Q_OBJECT
 public:
  explicit CustomWarningTile(const DeviceModel& device, QWidget* parent = nullptr);
  // The dot of an entry's type; an entry without a known type gets a grey one.
  static QColor dotColor(const std::optional<DeviceLogTypeEnum>& type);
  int rowCount() const { return rows_; }

 private:
  int rows_ = 0;
};
