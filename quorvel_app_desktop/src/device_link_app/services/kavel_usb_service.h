#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <memory>
#include <optional>

#include "domain/enums/language_enum.h"
#include "kavel_processing/models/kavel_model.h"
#include "kavel_processing/models/kavel_test_config_model.h"
#include "zorp_exception/models/response_status_model.h"

struct KavelSystemSettings {
  std::int64_t brightness = 100;
  QString name;
  std::int64_t screenTimeout = 5;
  std::int64_t inactivityTimeout = 1;
  bool isDarkTheme = false;
  LanguageEnum language = LanguageEnum::english;
};

// The Kavel instrument's operations: the full read into its model, the settings pages, the PIN and the
// start of a firmware update.
class KavelUsbService {
 public:
  static KavelUsbService& instance();

  // Fills `kavel` (a new model when none is given); a failed read leaves the model untouched.
  QCoro::Task<ResponseWith<std::shared_ptr<KavelModel>>> getAllInfo(
      QString usbId, std::shared_ptr<KavelModel> kavel = nullptr);
  // The worst status of the six writes; every write is made whatever the ones before gave.
  QCoro::Task<ResponseStatusModel> setSystemSettings(KavelSystemSettings settings, QString usbId);
  // The worst status of the two writes. The integration interval is not the instrument's.
  QCoro::Task<ResponseStatusModel> setTestsSettings(KavelTestConfigModel config, QString usbId);
  QCoro::Task<ResponseStatusModel> setPassword(QString pin, QString usbId);
  QCoro::Task<ResponseStatusModel> updateKavelFirmware(QString mainImagePath, QString displayImagePath,
                                                       QString usbId);

  // The worse of two statuses: failed before warning before info before success; the earlier on a tie.
  static ResponseStatusModel worst(const ResponseStatusModel& a, const ResponseStatusModel& b);
};
