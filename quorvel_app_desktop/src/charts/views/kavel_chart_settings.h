#pragma once

#include <memory>

#include <QWidget>

#include "charts/kavel_chart_cubit.h"

class CustomVerticalTabs;

// The chart settings dialog: every choice goes to the holder at once; "Change" reprocesses, any
// other way out cancels.
class KavelChartSettings : public QWidget {
  Q_OBJECT
 public:
  explicit KavelChartSettings(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent = nullptr);
  ~KavelChartSettings() override;

  bool isSmallWindow() const { return isSmallWindow_; }
  CustomVerticalTabs* tabs() const { return tabs_; }
  // Opens the dialog over the active window.
  static void open(std::shared_ptr<KavelChartCubit> cubit);

 private:
  QWidget* generalPage();
  QWidget* chartPage();
  void rebuildPages();

  std::shared_ptr<KavelChartCubit> cubit_;
  bool isSmallWindow_ = false;
  CustomVerticalTabs* tabs_ = nullptr;
  QWidget* general_ = nullptr;
  QWidget* chart_ = nullptr;
};
