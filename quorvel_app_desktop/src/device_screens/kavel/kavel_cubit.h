#pragma once

#include "device_link_app/services/kavel_usb_service.h"
#include "device_screens/decorators/device_module_decorator.h"
#include "device_screens/kavel/kavel_state.h"
#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/language_enum.h"
#include "domain/enums/time_weight_enum.h"
#include "kavel_processing/models/kavel_version_update_model.h"
#include "quorvel_async/scheduler.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <functional>
#include <memory>

class DeviceService;

// A form the state holder validates on save; the page that shows the form registers its check.
class KavelFormKey {
 public:
  void attach(std::function<bool()> validate) { validate_ = std::move(validate); }
  void detach() { validate_ = nullptr; }
  // No form on screen: nothing to object to.
  bool validate() const { return validate_ ? validate_() : true; }

 private:
  std::function<bool()> validate_;
};

// The instrument writes and the firmware service the holder uses; by default the program's own.
struct KavelCubitServices {
  std::function<QCoro::Task<ResponseStatusModel>(KavelSystemSettings, QString)> setSystemSettings;
  std::function<QCoro::Task<ResponseStatusModel>(KavelTestConfigModel, QString)> setTestsSettings;
  std::function<QCoro::Task<ResponseStatusModel>(QString, QString)> setPassword;
  std::function<QCoro::Task<ResponseWith<VersionControlModel>>()> getUpdates;
  std::function<bool(const VersionModel&)> checkIfDeviceIsUpdated;
  std::function<QCoro::Task<ResponseStatusModel>(QString, std::shared_ptr<const VersionUpdateModel>)>
      processUpdate;

  // KavelUsbService and DeviceUpdateService.
  static KavelCubitServices program();
};

// The one state holder of a Kavel instrument's pages: the live model (the device service's own) and
// the edited copy that the pages show and change; saves write the copy to the instrument.
class KavelCubit : public framework::Cubit<KavelState>, public DeviceModuleDecorator {
 public:
  static constexpr std::int64_t kResolveDelayMs = 100;
  static constexpr std::int64_t kPasswordCloseDelayMs = 200;

  explicit KavelCubit(DeviceService* deviceService,
                      KavelCubitServices services = KavelCubitServices::program());
  ~KavelCubit() override;
  // The device service belongs to the signed-in part of the program, which may end before the pages
  // that hold this holder are deleted: a closed holder serves no instrument.
  void close() override;

  bool checkIfDeviceIsUpdated(const KavelModel& model) const;
  // What the firmware record offers the instrument: current by the record's latest version, a listed
  // version above the installed one, or nothing to update to (no record read, or none higher listed).
  struct FirmwareOffer {
    enum class Kind { upToDate, available, none };
    Kind kind = Kind::none;
    std::shared_ptr<const VersionUpdateModel> newest;  // the newest listed version above the installed one
  };
  FirmwareOffer firmwareOffer(const KavelModel& model) const;

  void handleNameChange(const QString& name);
  void handleLanguageChange(LanguageEnum language);
  void handleScreenTimeoutChange(int minutes);
  void handleInactivityChange(int minutes);
  void handleBrightnessChange(double value);
  void handleThemeChange(bool isDark);
  void handleTestNameChange(const QString& name);
  void hasDurationChanged(const QString& duration);
  void handleTestDelayChange(int delay);
  void hasTriggerLevelChanged(const QString& trigger);
  void handleTestFrequencyWeightChange(FrequencyWeightEnum weight);
  void handleTestTimeWeightChange(TimeWeightEnum weight);

  QCoro::Task<void> handleSaveSystemSettings();
  QCoro::Task<void> handleSaveTestSettings(QString name, QString duration, QString trigger);
  QCoro::Task<void> changeDevicePassword(QString pin);
  QCoro::Task<void> handleUpdateFirmware(std::shared_ptr<const VersionUpdateModel> version);
  void handleCancelChanges();

  KavelFormKey systemSettingsFormKey;
  KavelFormKey testSettingsFormKey;

  const std::shared_ptr<KavelModel>& liveModel() const { return _kavel; }
  // The edited copy, made from the live model when first needed.
  std::shared_ptr<KavelModel> kavelModified();

 private:
  void _init();
  void _update();
  void _handleDeviceFirmwareOk();
  QCoro::Task<void> _loadVersion();
  QString usbIdOf(const KavelModel& model) const;
  // Whether a write may go to the instrument now; resolves the instrument the write goes to.
  bool canWriteToInstrument();

  KavelCubitServices services_;
  std::shared_ptr<KavelModel> _kavel;
  std::shared_ptr<KavelModel> _kavelModified;
  quorvel::ScopedTimer startTimer_;
  std::vector<quorvel::ScopedTimer> closeTimers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
