#pragma once

#include "device_screens/kavel/kavel_state.h"
#include "domain/models/version_update_model.h"

#include <QWidget>
#include <memory>

class KavelCubit;
class QStackedLayout;
class QVBoxLayout;

// Whether the instrument runs the latest firmware of the cloud's record, every version of the record
// with its changelog, and the start of an update after a confirmation.
class KavelSettingsUpdateView : public QWidget {
  Q_OBJECT
 public:
  explicit KavelSettingsUpdateView(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);

  bool showsDisconnected() const;
  bool showsUpToDate() const { return upToDate_; }
  bool showsUpdateAvailable() const { return updateAvailable_; }
  const std::shared_ptr<const VersionUpdateModel>& version() const { return version_; }
  void chooseVersion(std::shared_ptr<const VersionUpdateModel> entry) { version_ = std::move(entry); }
  // The dialogs of the page's two buttons.
  void requestUpdate(std::shared_ptr<const VersionUpdateModel> entry);
  void openChangelog();
  QString tileTitle() const { return title_; }
  QString tileSubtitle() const { return subtitle_; }

 private:
  void onState(const KavelState& state);
  void buildSection(const KavelState& state);

  std::shared_ptr<KavelCubit> cubit_;
  QStackedLayout* stack_ = nullptr;
  QWidget* disconnected_ = nullptr;
  QWidget* page_ = nullptr;
  QVBoxLayout* section_ = nullptr;
  std::shared_ptr<const VersionUpdateModel> version_;
  bool upToDate_ = false;
  bool updateAvailable_ = false;
  QString title_;
  QString subtitle_;
};

// The route page of "/devices/kavel/settings-update".
class KavelSettingsUpdatePage : public QWidget {
  Q_OBJECT
 public:
  explicit KavelSettingsUpdatePage(std::shared_ptr<KavelCubit> cubit, QWidget* parent = nullptr);
  KavelSettingsUpdateView* view() const { return view_; }

 private:
  KavelSettingsUpdateView* view_;
};
