/*
 * Declares the view of the instrument's warnings and the page widget that wraps it.
 */
#pragma once

#include "device_screens/kavel/kavel_state.h"

#include <QWidget>
#include <memory>

class KavelCubit;
class QStackedLayout;
class QVBoxLayout;

// The instrument's log entries as the model holds them.
class KavelSettingsWarningsView : public QWidget {
  Q_OBJECT
 public:
  explicit KavelSettingsWarningsView(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);
  bool showsEmptyMessage() const;

 private:
  // Picks the visible widget and rebuilds the list; runs once in the constructor and then on state
  // changes.
  void onState(const KavelState& state);

  std::shared_ptr<KavelCubit> cubit_;
  QStackedLayout* stack_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* page_ = nullptr;
  // Emptied and refilled by onState, so do not keep pointers to its widgets.
  QVBoxLayout* list_ = nullptr;
};

// The route page of "/devices/kavel/settings-warnings".
class KavelSettingsWarningsPage : public QWidget {
  Q_OBJECT
 public:
  explicit KavelSettingsWarningsPage(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);
  KavelSettingsWarningsView* view() const { return view_; }

 private:
  KavelSettingsWarningsView* view_;
};
