#pragma once

#include "shared_ui/app_wrap_cubit.h"
#include "shared_ui/components/app_bar/custom_app_bar_cubit.h"

#include <QWidget>

#include <functional>

namespace framework {
class RouterOutlet;
}

// The frame around every page with an application bar: the bar of the route group, the outlet of
// the child route and the four overlay hosts over it, all on the one shell state holder.
class AppWrapView : public QWidget {
  Q_OBJECT
 public:
  AppWrapView(CustomAppBarTypeEnum type, AppWrapCubit& cubit, QWidget* parent = nullptr);

  CustomAppBarTypeEnum type() const { return type_; }
  framework::RouterOutlet* outlet() const { return outlet_; }

  // The progress overlays of test downloads and firmware updates, given the shell's state holder;
  // the device screens set them when they are built.
  using OverlayFactory = std::function<QWidget*(AppWrapCubit&, QWidget* parent)>;
  static void setTaskOverlays(OverlayFactory download, OverlayFactory firmware);

 private:
  CustomAppBarTypeEnum type_;
  framework::RouterOutlet* outlet_;
};

// Takes the one shell state holder and shows the view of the same bar type.
class AppWrapPage : public AppWrapView {
  Q_OBJECT
 public:
  explicit AppWrapPage(CustomAppBarTypeEnum type, QWidget* parent = nullptr);
};
