/*
 * Drives a ReportCubit through fakes held in memory and checks the list, filter options and
 * navigation it yields. A fixture seeds four reports and lends the cubit ports onto a fake report
 * service and a fake device. Each test then calls the cubit and reads the outcome from its state,
 * the device's current id or the recorded shell. Listing has to come first, since filters, orders
 * and searches work on what was loaded. The last test leaves the fakes aside and checks the port
 * built over the real report service.
 */
#include "library_screens/cubits/report_cubit.h"
#include "library_fakes.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

using namespace library_test;

// Defaults to a kavel report on K1, so a seed names its type and device only where they differ.
ReportModel makeReport(const QString& name, const QString& company, const QDateTime& created,
                       std::optional<DeviceTypeEnum> type = DeviceTypeEnum::kavel,
                       const QString& device = "K1") {
  ReportModel r(
      ReportModelArgs{.name = name, .deviceId = device, .evaluatedCompany = company, .deviceType = type});
  // A fixed creation time keeps sorting and date windows independent of when the tests run.
  r.createdAt = ms(created);
  return r;
}

// The port's lambdas capture this, so the fake must outlive every cubit that was given its port.
struct FakeReportService {
  std::vector<ReportModel> list;
  std::vector<QString> deleted;
  bool failDelete = false;
  ReportLibraryPort port() {
    // Returns a copy, so a cubit sees later changes to the list only when it asks again.
    return {.reports = [this] { return list; },
            .deleteReport = [this](QString id) -> QCoro::Task<ResponseStatusModel> {
              // Recorded before the failure check, so failed attempts count too;
              // OpeningAndDeleting expects the same id twice.
              deleted.push_back(id);
              if (failDelete) co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
              std::erase_if(list, [&](const ReportModel& r) { return r.id == id; });
              co_return ResponseStatusModel{};
            }};
  }
};

struct ReportCubitTest : ::testing::Test {
  RecordingShell shell;
  FakeReportService service;
  FakeDevice device;
  // Neither now nor shell is handed to the cubit, yet date windows and navigation are expected to
  // follow them, so both must stay alive as members while a test runs.
  FixedNow now{at(2024, 5, 15, 15)};

  void SetUp() override {
    // The order here is deliberately not by date, so sorting shows. "Acme" beside "Acme Labs"
    // tells equality from containment, and the two fendra reports share F1 while the kavel ones
    // sit on K1 and K2.
    service.list = {
        makeReport("North plant", "Acme", at(2024, 5, 14, 10)),
        makeReport("south yard", "Borealis", at(2024, 5, 2, 9), DeviceTypeEnum::fendra, "F1"),
        makeReport("Office", "Acme Labs", at(2023, 3, 20, 8), DeviceTypeEnum::fendra, "F1"),
        makeReport("Mill", "Borealis", at(2024, 5, 15, 12), DeviceTypeEnum::kavel, "K2"),
    };
  }
  std::unique_ptr<ReportCubit> loaded() {
    auto cubit = std::make_unique<ReportCubit>(service.port(), device.port());
    cubit->getAll();
    return cubit;
  }
  // Returns a reference into the given list, so setting isSelected changes the cubit's own option.
  // The title must be present, because the iterator is dereferenced directly.
  static CheckBoxModel& option(std::vector<CheckBoxModel>& options, const QString& title) {
    return *std::find_if(options.begin(), options.end(),
                         [&](const CheckBoxModel& o) { return o.title == title; });
  }
};

TEST_F(ReportCubitTest, ListsEveryReportOrOnlyTheInstrumentsOwn) {
  ReportCubit cubit(service.port(), device.port());
  EXPECT_EQ(cubit.state().status, ReportCubitStatus::loading);
  cubit.getAll();
  EXPECT_EQ(cubit.state().status, ReportCubitStatus::initial);
  // Newest first, from 15 May 2024 back to 20 March 2023, whatever order the service holds.
  EXPECT_EQ(names(cubit.state().reports), (QStringList{"Mill", "North plant", "south yard", "Office"}));
  const auto& companies = cubit.state().filterSettings->companies;
  // One per distinct company, in the service's order.
  ASSERT_EQ(companies.size(), 3u);
  EXPECT_EQ(companies[0].title, "Acme");
  EXPECT_EQ(companies[2].title, "Acme Labs");

  device.currentId = "F1";
  ReportCubit onInstrument(service.port(), device.port());
  onInstrument.getAllFromDevice();
  EXPECT_EQ(names(onInstrument.state().reports), (QStringList{"south yard", "Office"}));
  // A report made later is listed when the page is opened again.
  service.list.push_back(makeReport("New", "Acme", at(2024, 5, 15, 14), DeviceTypeEnum::fendra, "F1"));
  onInstrument.getAllFromDevice();
  EXPECT_EQ(names(onInstrument.state().reports), (QStringList{"New", "south yard", "Office"}));
  // Another holder (a report opened from the library) making another instrument current: the
  // instrument's list follows it without being made again.
  device.currentId = "K1";
  onInstrument.getAllFromDevice();
  EXPECT_EQ(names(onInstrument.state().reports), (QStringList{"North plant"}));
  device.currentId = "F1";
  onInstrument.getAllFromDevice();
  // Deleting on that page lists the instrument's reports again, without the deleted one.
  QCoro::waitFor(onInstrument.deleteReport(onInstrument.state().reports[0]));
  EXPECT_EQ(names(onInstrument.state().reports), (QStringList{"south yard", "Office"}));
  EXPECT_EQ(onInstrument.listMode(), ReportListModeEnum::deviceLocal);

  // An empty service still ends in the initial status, not in loading.
  service.list.clear();
  cubit.getAll();
  EXPECT_TRUE(cubit.state().reports.empty());
  EXPECT_EQ(cubit.state().status, ReportCubitStatus::initial);
}

TEST_F(ReportCubitTest, CompanyAndDeviceSelectionsCombine) {
  auto cubit = loaded();
  // This reference is kept across the calls, so the later checks rely on the cubit changing this
  // object in place.
  auto& settings = *cubit->state().filterSettings;
  option(settings.companies, "Acme").isSelected = true;
  cubit->handleCompanySelection(option(settings.companies, "Acme"));
  EXPECT_EQ(names(cubit->state().reports), QStringList{"North plant"});  // equality, not containment
  option(settings.companies, "Borealis").isSelected = true;
  cubit->handleCompanySelection(option(settings.companies, "Borealis"));
  // Companies widen each other: a report passes if it matches either one. Office stays out, as
  // "Acme Labs" is not selected.
  EXPECT_EQ(names(cubit->state().reports), (QStringList{"Mill", "North plant", "south yard"}));
  const QString fendra = DeviceTypeEnum(DeviceTypeEnum::fendra).title();
  option(settings.deviceTypes, fendra).isSelected = true;
  cubit->handleDeviceSelection(option(settings.deviceTypes, fendra));
  // Device type narrows the company result. Both south yard and Office are fendra, but only south
  // yard belongs to a selected company.
  EXPECT_EQ(names(cubit->state().reports), QStringList{"south yard"});

  // Narrow the device options, then clear the companies: the device list stays narrowed.
  cubit->searchDeviceTypeString(fendra.left(3));
  const auto narrowed = settings.deviceTypes.size();
  cubit->clearCompanyFilter();
  EXPECT_EQ(settings.deviceTypes.size(), narrowed);
  for (const auto& o : settings.companies) EXPECT_FALSE(o.isSelected);
  for (const auto& o : cubit->originalCompanies()) EXPECT_FALSE(o.isSelected);
  EXPECT_EQ(settings.companies.size(), 3u);
}

TEST_F(ReportCubitTest, SearchFindsCompanyTextWithoutAnyOptionSelected) {
  auto cubit = loaded();
  // Unlike the company checkboxes, the search matches part of the text and ignores case, so "acme"
  // also finds Office through "Acme Labs".
  cubit->handleSearchString("acme");
  EXPECT_EQ(names(cubit->state().reports), (QStringList{"North plant", "Office"}));
  cubit->handleSearchString("20/03/2023");
  EXPECT_EQ(names(cubit->state().reports), QStringList{"Office"});
  // South yard was in neither earlier result, so each search starts from the full list rather than
  // the previous matches.
  cubit->handleSearchString("SOUTH");
  EXPECT_EQ(names(cubit->state().reports), QStringList{"south yard"});
  cubit->searchCompanyString("lab");
  EXPECT_EQ(cubit->state().filterSettings->companies.size(), 1u);
}

TEST_F(ReportCubitTest, OrdersAndDateWindows) {
  auto cubit = loaded();
  cubit->handleOrderByCompany();
  QStringList companies;
  // Companies are compared instead of names because the two Borealis reports tie, and their
  // relative order is left open.
  for (const auto& r : cubit->state().reports) companies << r.evaluatedCompany;
  EXPECT_EQ(companies, (QStringList{"Acme", "Acme Labs", "Borealis", "Borealis"}));
  cubit->handleOrderByName();
  EXPECT_EQ(names(cubit->state().reports), (QStringList{"Mill", "North plant", "Office", "south yard"}));
  cubit->handleOrderByDate();
  // Oldest first, the reverse of the order getAll gives.
  EXPECT_EQ(names(cubit->state().reports), (QStringList{"Office", "south yard", "North plant", "Mill"}));

  cubit->handleFilterDate(FilterDateRangeEnum::thisWeek);  // Monday 13 May to the end of today
  // The window comes back newest first although the list was just put oldest first; clearing the
  // filters below shows oldest first again.
  EXPECT_EQ(names(cubit->state().reports), (QStringList{"Mill", "North plant"}));
  cubit->handleFilterDate(FilterDateRangeEnum::lastWeek);  // 6 to 12 May
  // South yard, from 2 May, falls just before this window.
  EXPECT_TRUE(cubit->state().reports.empty());
  cubit->handleFilterDate(FilterDateRangeEnum::lastWeek);  // again: cleared
  EXPECT_EQ(cubit->state().reports.size(), 4u);
  EXPECT_EQ(cubit->state().filterSettings->dateRange, FilterDateRangeEnum::none);

  cubit->setFilterStatus();
  // Leaves only Mill matching, so getting four reports back shows that clearing drops the search
  // text too.
  cubit->handleSearchString("mill");
  cubit->clearFilterSettings();
  EXPECT_FALSE(cubit->state().isFilterEnabled);
  EXPECT_EQ(names(cubit->state().reports), (QStringList{"Office", "south yard", "North plant", "Mill"}));
}

TEST_F(ReportCubitTest, OpeningAndDeleting) {
  auto cubit = loaded();
  const ReportModel fendra = service.list[1];
  cubit->selectDeviceReport(fendra);
  // Selecting a fendra report makes its device current but neither navigates nor alerts.
  EXPECT_EQ(device.currentId, "F1");
  EXPECT_TRUE(shell.navigations.empty());
  EXPECT_TRUE(shell.alerts.empty());
  ReportModel without = service.list[0];
  without.deviceType.reset();
  cubit->selectDeviceReport(without);
  EXPECT_TRUE(shell.navigations.empty());

  cubit->selectDeviceReport(service.list[0]);
  ASSERT_EQ(shell.navigations.size(), 1u);
  // The route carries the device type, and the report itself travels as the navigation's payload.
  EXPECT_EQ(shell.navigations[0].first, "/devices/kavel/report");
  EXPECT_EQ(shell.navigations[0].second.value<ReportModel>().id, service.list[0].id);

  // A failed deletion lists again from the service, which still holds the report.
  service.failDelete = true;
  QCoro::waitFor(cubit->deleteReport(service.list[0]));
  EXPECT_EQ(cubit->state().reports.size(), 4u);
  service.failDelete = false;
  // Copied first, because a successful deletion moves another report into position 0.
  const QString id = service.list[0].id;
  QCoro::waitFor(cubit->deleteReport(service.list[0]));
  EXPECT_EQ(service.deleted, (std::vector<QString>{id, id}));
  EXPECT_EQ(cubit->state().reports.size(), 3u);
}

}  // namespace

#include "cloud/services/user_reports_service.h"

namespace {

TEST(ReportLibraryPortTest, ReadsTheReportServicesListAsItStandsAtEachCall) {
  UserReportsService service(documentAccessOf({}, [] { return QString("uid"); }));
  const auto port = ReportLibraryPort::from(service);
  EXPECT_TRUE(port.reports().empty());
  // The port was made before this entry was added, so it would miss the report if it had copied
  // the list at creation.
  service.reports()->push_back(
      UserReportEntry::of(std::make_shared<ReportModel>(ReportModelArgs{.name = QString("One")})));
  const auto list = port.reports();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "One");
}

}  // namespace
