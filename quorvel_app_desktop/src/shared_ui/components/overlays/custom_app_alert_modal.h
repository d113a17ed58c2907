#pragma once

#include "shared_ui/components/overlays/notification_overlay_host.h"

// Alerts as a stack of cards at the bottom right of the window.
class CustomAppAlertModal : public NotificationOverlayHost {
  Q_OBJECT
 public:
  CustomAppAlertModal(AppWrapCubit& cubit, QWidget* parent = nullptr);

  static QString statusIcon(ResponseStatusEnum status);

 protected:
  SharedResponse field(const AppWrapState& state) const override { return state.alertResponse; }
  QWidget* buildContent(const std::vector<Entry>& entries) override;
  framework::OverlayPlacement placement() const override;
};
