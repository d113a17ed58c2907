#pragma once

#include "domain/enums/device_type_enum.h"
#include "domain/models/device_model.h"
#include "domain/models/report_model.h"
#include "domain/models/test_model.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class DeviceService;
class UserReportsService;

// The current instrument as the library's holders see it. Empty functions mean there is no device
// service: no instrument, nothing to set.
struct LibraryDevicePort {
  // Resolves the current instrument without a message.
  std::function<std::shared_ptr<DeviceModel>()> resolve;
  // The instrument as last resolved, by any holder.
  std::function<std::shared_ptr<DeviceModel>()> current;
  std::function<QString()> currentId;
  std::function<void(const QString&)> setCurrentId;
  // Called after each new read of the connected instruments.
  std::function<quorvel::Subscription(std::function<void()>)> listenDevices;

  // Over the module's device service; null gives the empty port.
  static LibraryDevicePort from(DeviceService* service);
};

// The local test library and the instrument operations the test holder uses.
struct TestLibraryPort {
  // Loads of the library's list, which they publish on `testsStream` when they are back.
  std::function<QCoro::Task<ResponseStatusModel>()> getAll;
  std::function<QCoro::Task<ResponseStatusModel>(QString deviceId)> getAllFromDevice;
  std::function<ResponseStatusModel(const QString& path)> deleteTest;
  // Marks each test of an instrument's list as saved (with its folder) when the library holds that
  // same test, as it is on the disk now.
  std::function<void(std::vector<TestModel>& listed)> markStored;
  // Every load of the library publishes its list here.
  quorvel::Broadcast<std::vector<TestModel>>* testsStream = nullptr;
  std::function<QCoro::Task<ResponseStatusModel>(QString testId, QString usbId)> usbDeleteTest;
  // `testName` names the download while it runs.
  std::function<QCoro::Task<ResponseStatusModel>(QString serialNumber, QString testId, DeviceTypeEnum type,
                                                 QString usbId, QString deviceId, QString testName)>
      usbDownloadTest;
  // Called when a download has completed, with the test's unique id and the folder it was written into.
  std::function<quorvel::Subscription(std::function<void(const QString& testId, const QString& folder)>)>
      listenDownloads;

  // The process-wide test library and USB device service.
  static TestLibraryPort fromProcessServices();
};

// Where the load of the user's report list stands.
struct ReportListLoad {
  bool loading = false;
  bool failed = false;
  QString reason;  // of the failure
};

// The user's reports as kept in memory by the cloud report service.
struct ReportLibraryPort {
  // The current list, deleted reports already left out.
  std::function<std::vector<ReportModel>()> reports;
  // The list's load; empty: always loaded.
  std::function<ReportListLoad()> load;
  // Called after each change of the list or of its load, as long as the subscriptions are held.
  std::function<std::vector<quorvel::Subscription>(std::function<void()>)> listen;
  // Marks the report deleted in the cloud and drops it from the list; shows the outcome itself.
  std::function<QCoro::Task<ResponseStatusModel>(QString id)> deleteReport;

  // Over the cloud report service's one in-memory list.
  static ReportLibraryPort from(UserReportsService& service);
};
