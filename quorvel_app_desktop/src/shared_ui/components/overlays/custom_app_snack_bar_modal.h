#pragma once

#include "shared_ui/components/overlays/notification_overlay_host.h"

#include <functional>

// Messages as a stack of coloured bars at the top centre of the window.
class CustomAppSnackBarModal : public NotificationOverlayHost {
  Q_OBJECT
 public:
  CustomAppSnackBarModal(AppWrapCubit& cubit, QWidget* parent = nullptr);

  static QColor statusColor(ResponseStatusEnum status);
  // How a pressed bar opens its link; start-up sets the application's opener.
  static void setUriOpener(std::function<void(const QString&)> opener);
  static void openUri(const QString& uri);

 protected:
  SharedResponse field(const AppWrapState& state) const override { return state.snackBarResponse; }
  QWidget* buildContent(const std::vector<Entry>& entries) override;
  framework::OverlayPlacement placement() const override;
  // The bars lie over the page's top (tabs, page bars): a press goes through a bar to what lies
  // beneath, except on its close button or on a bar with a link.
  bool letsPointerThrough() const override { return true; }
};
