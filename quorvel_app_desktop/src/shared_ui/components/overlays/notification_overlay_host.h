#pragma once

#include "framework/overlay_layer.h"
#include "shared_ui/app_wrap_cubit.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <list>
#include <vector>

// What the alert and message overlays share: a list of entries, newest first, each kept for the
// duration of its presentation, shown in one entry of the window's overlay layer. The host itself
// takes no room in the page.
class NotificationOverlayHost : public QWidget {
  Q_OBJECT
 public:
  struct Entry {
    SharedResponse record;
    AppAlertModel data;
  };

  NotificationOverlayHost(AppWrapCubit& cubit, QWidget* parent);
  ~NotificationOverlayHost() override;

  void handleNewNotification(const SharedResponse& record, const AppAlertModel& data);
  void notificationExpired(const Entry& entry);
  void showOverlay();
  void removeOverlay();
  bool hasNotifications() const { return !notifications_.empty(); }
  void handleRemoveNotification(const SharedResponse& record);

  const std::vector<Entry>& notifications() const { return notifications_; }
  QWidget* overlayContent() const;

 protected:
  // The field of the shell state this host follows.
  virtual SharedResponse field(const AppWrapState& state) const = 0;
  virtual QWidget* buildContent(const std::vector<Entry>& entries) = 0;
  virtual framework::OverlayPlacement placement() const = 0;
  // Whether the pointer goes through the overlay to what lies beneath it; the entries then catch
  // only the presses they act on themselves.
  virtual bool letsPointerThrough() const { return false; }

  // Call once the subclass is complete.
  void start();
  // A frameless, see-through vertical scroll area holding the column of entries.
  static QScrollArea* transparentScrollArea(const QString& objectName, QWidget* column);

 private:
  void remove(const SharedResponse& record);

  AppWrapCubit& cubit_;
  SharedResponse last_;
  bool started_ = false;
  std::vector<Entry> notifications_;
  QPointer<framework::OverlayEntry> entry_;
  std::list<quorvel::ScopedTimer> timers_;
};
