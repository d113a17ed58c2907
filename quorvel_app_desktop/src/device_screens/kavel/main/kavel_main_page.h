#pragma once

#include "device_screens/kavel/kavel_state.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class KavelCubit;
class QHBoxLayout;
class QVBoxLayout;

// The instrument's main view: identity card, storage, stored tests and calibration dates, the update
// and warning summaries and the recent activities; it only reads the state holder's edited copy.
class KavelMainView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWindow = 1440;

  explicit KavelMainView(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);

  // Whether the storage card and the information row take their wide-window shares.
  bool isWideLayout() const { return wide_; }
  // The three values of the information row as shown (empty while loading).
  QStringList informationValues() const { return infoValues_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onState(const KavelState& state);
  void buildAll(const KavelState& state);
  void buildDynamic(const KavelState& state);
  QWidget* buildInformationRow(const KavelState& state);
  int windowWidth() const;

  std::shared_ptr<KavelCubit> cubit_;
  std::optional<KavelStatus> shownStatus_;
  bool wide_ = false;
  // Whether the information card was built for a window narrower than its own threshold.
  bool smallCard_ = false;
  QWidget* content_ = nullptr;
  QVBoxLayout* dynamic_ = nullptr;
  QHBoxLayout* infoRow_ = nullptr;
  QVBoxLayout* storage_ = nullptr;
  QStringList infoValues_;
};

// The route page of "/devices/kavel/main": hands the module's holder to the view.
class KavelMainPage : public QWidget {
  Q_OBJECT
 public:
  explicit KavelMainPage(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);
  KavelMainView* view() const { return view_; }

 private:
  KavelMainView* view_;
};
