#pragma once

#include "shared_ui/components/side_bar/side_bar_cubit.h"

#include <QWidget>

#include <memory>

class QScrollArea;
class QVBoxLayout;

// The navigation column at the left of a group of pages, built from its screen's table.
class CustomSideBar : public QWidget {
  Q_OBJECT
 public:
  CustomSideBar(std::shared_ptr<SideBarCubit> cubit, bool showToggleButton, QWidget* parent = nullptr);
  ~CustomSideBar() override;

  static constexpr int kOpenedWidth = 245;
  static constexpr int kClosedWidth = 50;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The translation provider above, once the bar is in the window: its tiles follow the language.
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildTiles();
  void applyStatus();

  std::shared_ptr<SideBarCubit> cubit_;
  bool showToggleButton_;
  SideBarCubitStatusEnum shownStatus_;
  QScrollArea* scroll_ = nullptr;
  bool followsLanguage_ = false;
  QWidget* toggle_ = nullptr;
  std::vector<QString> expanded_;  // groups opened by the user
};
