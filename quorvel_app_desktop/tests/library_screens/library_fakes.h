/*
 * Stands in for the surroundings of the library screens: navigation and notices, the store of
 * tests, the instrument and the clock. The fakes hand out ports whose functions point back at the
 * fake, so a fake must stay in place and outlive the holders built on its port. A test fills the
 * public fields, lets the holder call through the port and reads back what was recorded; published
 * lists travel through the streams. RecordingShell and FixedNow put themselves into process-wide
 * settings when made and take themselves out when destroyed.
 */
#pragma once

#include "date_time_helper.h"
#include "library_screens/domain/library_ports.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"

#include <QDateTime>

#include <vector>

namespace library_test {

// Local time, so the days and hours written in a test are those of the machine's own zone.
inline QDateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min, s));
}
inline std::int64_t ms(const QDateTime& v) { return v.toMSecsSinceEpoch(); }

// Records navigation and alerts for the holders' open paths.
struct RecordingShell : RouterPort, NotificationSink {
  QString path = QStringLiteral("/analysis/main");
  std::vector<std::pair<QString, QVariant>> navigations;
  std::vector<ResponseStatusModel> alerts;
  std::vector<ResponseStatusModel> snackBars;

  // Router and sink are set for the whole process, so a second shell alive at the same time would
  // take this one's place. The destructor clears both, so that no pointer to a dead shell stays
  // behind.
  RecordingShell() {
    NavigationController::reset();
    NavigationController::setRouter(this);
    NotificationController::setSink(this);
  }
  ~RecordingShell() override {
    NavigationController::setRouter(nullptr);
    NotificationController::setSink(nullptr);
  }
  QString currentPath() const override { return path; }
  void navigate(const QString& p, const QVariant& arguments) override {
    // The path moves with the navigation, so currentPath() answers as after a real change of page.
    path = p;
    navigations.emplace_back(p, arguments);
  }
  bool canPop() const override { return false; }
  void pop() override {}
  void alert(const ResponseStatusModel& response, const AppAlertModel&) override {
    alerts.push_back(response);
  }
  void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override {
    snackBars.push_back(response);
  }
};

// A local test library held in memory, publishing like the real one.
struct FakeTestLibrary {
  std::vector<TestModel> all;
  quorvel::Broadcast<std::vector<TestModel>> stream;
  std::vector<QString> calls;  // "getAll", "device:<id>", "delete:<path>"

  // Set `marksStored` before this call: it decides here whether the port gets a markStored
  // function. The result fields and `all` are read later, when a port function runs, and can still
  // be changed.
  TestLibraryPort port() {
    TestLibraryPort p;
    p.getAll = [this]() -> QCoro::Task<ResponseStatusModel> {
      calls.push_back("getAll");
      // Published before the result is returned, also when the library is empty: the listener then
      // gets an empty list and the caller a failed status.
      stream.add(all);
      co_return all.empty() ? ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault)
                            : ResponseStatusModel{};
    };
    p.getAllFromDevice = [this](QString id) -> QCoro::Task<ResponseStatusModel> {
      calls.push_back("device:" + id);
      std::vector<TestModel> mine;
      for (const auto& t : all) {
        if (t.deviceId == id) mine.push_back(t);
      }
      stream.add(mine);
      co_return ResponseStatusModel{};
    };
    p.deleteTest = [this](const QString& path) {
      calls.push_back("delete:" + path);
      // Takes out the tests with that path and publishes nothing; the shorter list is seen at the
      // next getAll(). An unknown path succeeds as well.
      std::erase_if(all, [&](const TestModel& t) { return t.path == path; });
      return ResponseStatusModel{};
    };
    p.testsStream = &stream;
    if (marksStored) {
      p.markStored = [this](std::vector<TestModel>& listed) {
        // The marks are cleared first, so a test that `all` does not hold ends up unsaved with an
        // empty path, whatever it said before.
        for (auto& t : listed) {
          t.isSavedLocal = false;
          t.path.clear();
          for (const auto& held : all) {
            if (held.id == t.id && held.createdAt == t.createdAt && held.name == t.name) {
              t.isSavedLocal = true;
              t.path = held.path;
              t.duration = held.duration;  // the copy's log gives the whole length
            }
          }
        }
      };
    }
    p.usbDeleteTest = [this](QString testId, QString usbId) -> QCoro::Task<ResponseStatusModel> {
      calls.push_back("usbDelete:" + testId + "@" + usbId);
      co_return usbDeleteResult;
    };
    p.usbDownloadTest = [this](QString serial, QString testId, DeviceTypeEnum, QString usbId,
                               QString deviceId, QString testName) -> QCoro::Task<ResponseStatusModel> {
      calls.push_back("download:" + serial + "/" + testId + "/" + usbId + "/" + deviceId);
      downloadNames.push_back(testName);
      co_return usbDownloadResult;
    };
    p.listenDownloads = [this](std::function<void(const QString&, const QString&)> done) {
      return downloads.listen(
          [done = std::move(done)](const std::pair<QString, QString>& d) { done(d.first, d.second); });
    };
    return p;
  }
  // Whether the port tells which of an instrument's tests `all` holds (by id, start and name).
  bool marksStored = false;
  ResponseStatusModel usbDeleteResult;
  ResponseStatusModel usbDownloadResult;
  std::vector<QString> downloadNames;
  // Stands for the USB device service's completed downloads: (test id, folder).
  quorvel::Broadcast<std::pair<QString, QString>> downloads;
};

// The current instrument, as the device service would give it.
struct FakeDevice {
  std::shared_ptr<DeviceModel> device;
  QString currentId;
  // Counts resolve() alone; current() gives the same device without counting.
  int resolved = 0;
  // Stands for the device service's publication after each read.
  quorvel::Broadcast<int> reads;

  LibraryDevicePort port() {
    return {.resolve =
                [this] {
                  ++resolved;
                  return device;
                },
            .current = [this] { return device; },
            .currentId = [this] { return currentId; },
            .setCurrentId = [this](const QString& id) { currentId = id; },
            .listenDevices =
                [this](std::function<void()> changed) {
                  return reads.listen([changed = std::move(changed)](int) { changed(); });
                }};
  }

  static std::shared_ptr<DeviceModel> instrument(const QString& id, std::vector<TestModel> tests,
                                                 bool withUsb = true) {
    auto d = std::make_shared<DeviceModel>();
    d->id = id;
    d->serialNumber = "SN-" + id;
    d->dataMode = DeviceDataModeEnum::usb;
    d->tests = std::move(tests);
    // The connection object is there even without USB; its usbId is then not filled in.
    if (!d->usbConnection) d->usbConnection = std::make_shared<UsbConnectedDeviceModel>();
    if (withUsb) d->usbConnection->usbId = "usb-" + id;
    return d;
  }
};

inline TestModel test(const QString& name, const QDateTime& created,
                      DeviceTypeEnum type = DeviceTypeEnum::kavel, const QString& device = "K1") {
  // Test A of K1 gets the id K1:A:0 and the path /tests/K1/A. Name and device decide both, so two
  // tests that share them are one to deleteTest().
  TestModel t;
  t.id = device + ":" + name + ":0";
  t.name = name;
  t.createdAt = ms(created);
  t.deviceType = type;
  t.deviceId = device;
  t.path = "/tests/" + device + "/" + name;
  return t;
}

// The names of listed tests or reports, in order.
template <class Record>
QStringList names(const std::vector<Record>& list) {
  QStringList out;
  for (const auto& r : list) out << r.name;
  return out;
}

// Virtual "now" for the date presets.
struct FixedNow {
  explicit FixedNow(const QDateTime& now) {
    // The clock is in microseconds; the value is captured by copy, so time stands still while this
    // object lives.
    const std::int64_t micros = now.toMSecsSinceEpoch() * 1000;
    DateTimeHelper::setClock([micros] { return micros; });
  }
  ~FixedNow() { DateTimeHelper::setClock({}); }
};

}  // namespace library_test
