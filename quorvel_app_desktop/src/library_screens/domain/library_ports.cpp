/*
 * Builds the function tables through which the library's holders reach the device, test file, USB
 * and cloud report services. The lambdas capture a plain service pointer or look the service up
 * when they are called, so a port owns no service, and a captured one must outlive the port and
 * its copies. The device and test ports accept a missing service by leaving functions empty, which
 * callers have to check for. The report port takes a reference and fills all its functions.
 */
#include "library_screens/domain/library_ports.h"

#include "cloud/services/user_reports_service.h"
#include "device_link_app/services/device_service.h"
#include "device_link_app/services/usb_device_service.h"
#include "i18n/translations.h"
#include "kavel_processing/services/test_file_service.h"
#include "zorp_exception/core/zorp_exception_helper.h"

LibraryDevicePort LibraryDevicePort::from(DeviceService* service) {
  // The empty port holds empty std::function members; calling one without a check throws
  // std::bad_function_call.
  if (!service) return {};
  return {
      .resolve = [service] { return service->getCurrentDeviceModule(false); },
      .current = [service] { return service->_currentDeviceModule; },
      .currentId = [service] { return service->_currentDeviceId; },
      .setCurrentId = [service](const QString& id) { service->_currentDeviceId = id; },
      .listenDevices =
          [service](std::function<void()> changed) {
            // The list that the stream delivers is dropped: the listener gets only the signal and
            // reads the instrument through the port's other functions.
            return service->streamReadyDevices().listen(
                [changed = std::move(changed)](const DeviceModelList&) { changed(); });
          },
  };
}

TestLibraryPort TestLibraryPort::fromProcessServices() {
  TestLibraryPort port;
  // The library is made at start-up; without it (tests of other parts) the local roads do nothing.
  if (TestFileService* files = TestFileService::instance()) {
    // The scans read the disk off the interface thread.
    port.getAll = [files] { return files->loadAll(); };
    port.getAllFromDevice = [files](QString deviceId) {
      return files->loadAllFromDevice(std::move(deviceId));
    };
    port.deleteTest = [files](const QString& path) { return files->deleteTest(path); };
    port.markStored = [files](std::vector<TestModel>& listed) { files->markStoredTests(listed); };
    // The port only points at the library's stream; the pointer stays null when there is no
    // library.
    port.testsStream = &files->stream();
  }
  // Set with or without a test library, because the USB service is looked up at each call and not
  // when the port is built.
  port.usbDeleteTest = [](QString testId, QString usbId) {
    return UsbDeviceService::instance().deleteTest(std::move(testId), std::move(usbId));
  };
  port.usbDownloadTest = [](QString serialNumber, QString testId, DeviceTypeEnum type, QString usbId,
                            QString deviceId, QString testName) {
    return UsbDeviceService::instance().downloadTest(std::move(serialNumber), std::move(testId), type,
                                                     std::move(usbId), std::move(deviceId),
                                                     std::move(testName));
  };
  port.listenDownloads = [](std::function<void(const QString&, const QString&)> done) {
    return UsbDeviceService::instance().streamDownloadedTests().listen(
        [done = std::move(done)](const UsbDeviceService::DownloadedTest& d) { done(d.testId, d.folder); });
  };
  return port;
}

ReportLibraryPort ReportLibraryPort::from(UserReportsService& service) {
  UserReportsService* reports = &service;
  return {
      .reports =
          [reports] {
            // Each call copies the reports into a new vector, so the caller's list does not change
            // with the service's own. Entries without a report are skipped.
            std::vector<ReportModel> list;
            for (const auto& entry : *reports->reports()) {
              if (entry.report) list.push_back(*entry.report);
            }
            return list;
          },
      .load =
          [reports] {
            const UserReportsLoad& load = reports->loadState();
            ReportListLoad out{.loading = load.loading, .failed = load.failure.has_value()};
            if (load.failure) {
              out.reason = ZorpExceptionHelper::getMessage(*load.failure);
              // A failure with an empty message falls back to the general error text.
              if (out.reason.isEmpty()) out.reason = t().warnings.zorpException.unexpectedError;
            }
            return out;
          },
      .listen =
          [reports](std::function<void()> changed) {
            // Two listeners need the one callback, and it can be moved only once, so they share
            // it; it lives until the last of them is gone.
            auto shared = std::make_shared<std::function<void()>>(std::move(changed));
            std::vector<quorvel::Subscription> out;
            out.push_back(reports->reportsStream().listen(
                [shared](const std::shared_ptr<UserReportList>&) { (*shared)(); }));
            out.push_back(reports->loadStream().listen([shared](const UserReportsLoad&) { (*shared)(); }));
            return out;
          },
      .deleteReport = [reports](QString id) { return reports->deleteReport(std::move(id)); }};
}
