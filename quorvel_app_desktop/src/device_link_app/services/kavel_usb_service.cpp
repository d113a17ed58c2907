/*
 * Turns operations on a Kavel instrument into USB commands, each made of the instrument's usbId
 * and a positional list of values, sent through KavelUsbCommService. Reading fills a KavelModel
 * through the adapter and then starts the clock rule in UsbDeviceService. The settings methods
 * send several commands one after another and fold the replies into one status with worst(). The
 * class holds no data of its own, so calls share nothing here but the link.
 */
#include "device_link_app/services/kavel_usb_service.h"

#include "device_link_app/adapters/kavel_usb_adapter.h"
#include "device_link_app/services/usb_device_service.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"

namespace {

// Ranks statuses for worst(); success falls to the default, 0.
int severity(ResponseStatusEnum status) {
  switch (status) {
    case ResponseStatusEnum::failed:
      return 3;
    case ResponseStatusEnum::warning:
      return 2;
    case ResponseStatusEnum::info:
      return 1;
    default:
      return 0;
  }
}

UsbCommandModel command(const QString& usbId, QVariantList payload = {}) {
  return UsbCommandModel{.usbId = usbId, .payload = std::move(payload)};
}

}  // namespace

KavelUsbService& KavelUsbService::instance() {
  static KavelUsbService service;  // no QObject inside: plain state only
  return service;
}

ResponseStatusModel KavelUsbService::worst(const ResponseStatusModel& a, const ResponseStatusModel& b) {
  // The strict comparison keeps the earlier status on a tie, so of two failures the first one's
  // code and message are reported.
  return severity(b.status) > severity(a.status) ? b : a;
}

QCoro::Task<ResponseWith<std::shared_ptr<KavelModel>>> KavelUsbService::getAllInfo(
    QString usbId, std::shared_ptr<KavelModel> kavel) {
  if (!kavel) kavel = std::make_shared<KavelModel>();
  auto read = KavelUsbCommService::instance().getAll(command(usbId));
  auto [status, map] = co_await std::move(read);
  if (status.isSuccess()) {
    // The model must be filled first, since the clock rule reads its deviceTimeAt and retrievedAt.
    // A lag of 1,799,999 ms divides to 29 whole minutes and is left alone; 1,800,000 ms gives 30
    // and the clock is set.
    KavelUsbAdapter::fromUsbConnectedDevice(map, *kavel);
    // The clock rule runs alongside the caller.
    UsbDeviceService::instance().handleInitialConnectionSettings(kavel, usbId);
  }
  co_return ResponseWith<std::shared_ptr<KavelModel>>{status, kavel};
}

QCoro::Task<ResponseStatusModel> KavelUsbService::setSystemSettings(KavelSystemSettings settings,
                                                                    QString usbId) {
  auto& link = KavelUsbCommService::instance();
  auto t1 = link.setName(command(usbId, {settings.name}));
  ResponseStatusModel result = co_await std::move(t1);
  auto t2 = link.setLanguage(command(usbId, {settings.language.byte()}));
  // Each write is awaited before the next is sent. Nothing is rolled back, so a failed result can
  // still mean that some settings were changed.
  result = worst(result, co_await std::move(t2));
  // The cast gives QVariant a type it takes directly, whatever std::int64_t is on the platform.
  auto t3 = link.setBrightness(command(usbId, {static_cast<qlonglong>(settings.brightness)}));
  result = worst(result, co_await std::move(t3));
  auto t4 = link.setScreenTimeout(command(usbId, {static_cast<qlonglong>(settings.screenTimeout)}));
  result = worst(result, co_await std::move(t4));
  auto t5 = link.setInactivityTimeout(command(usbId, {static_cast<qlonglong>(settings.inactivityTimeout)}));
  result = worst(result, co_await std::move(t5));
  auto t6 = link.setTheme(command(usbId, {settings.isDarkTheme}));
  result = worst(result, co_await std::move(t6));
  co_return result;
}

QCoro::Task<ResponseStatusModel> KavelUsbService::setTestsSettings(KavelTestConfigModel config,
                                                                   QString usbId) {
  auto& link = KavelUsbCommService::instance();
  // Mic is sent as 0 and every other channel value as 1.
  const int channel = config.enabledChannel == ActiveChannelEnum::mic ? 0 : 1;
  auto t1 = link.setTestSettings(command(usbId, {config.name, static_cast<qlonglong>(config.duration),
                                                 static_cast<qlonglong>(config.delay), channel}));
  ResponseStatusModel result = co_await std::move(t1);
  // Sent even when recording is off, so the weightings and trigger level reach the instrument
  // either way.
  auto t2 = link.setRawRecordingSettings(
      command(usbId, {config.isRecordEnabled, config.recordFrequencyWeight.byte(),
                      config.recordTimeWeight.byte(), static_cast<qlonglong>(config.recordTriggerLevel)}));
  result = worst(result, co_await std::move(t2));
  co_return result;
}

QCoro::Task<ResponseStatusModel> KavelUsbService::setPassword(QString pin, QString usbId) {
  // The PIN travels as text, so 0042 keeps its leading zeros.
  auto t = KavelUsbCommService::instance().setPassword(command(usbId, {pin}));
  co_return co_await std::move(t);
}

QCoro::Task<ResponseStatusModel> KavelUsbService::updateKavelFirmware(QString mainImagePath,
                                                                      QString displayImagePath,
                                                                      QString usbId) {
  // Order matters: main image first, display image second. The command carries file paths, not
  // contents, so both files must already be on disk, as processUpdate() ensures.
  auto t = KavelUsbCommService::instance().updateFw(command(usbId, {mainImagePath, displayImagePath}));
  co_return co_await std::move(t);
}
