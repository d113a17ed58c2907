/*
 * Loads a list of reports, narrows and orders it by the user's choices and emits the result as a
 * new state. _reports holds the whole list of the current source and _visibleReports what is
 * shown: getAll() and getAllFromDevice() refill the first, then process() rebuilds the options and
 * the date window, and filter() derives the second. Criterion handlers such as
 * handleSearchString() store their value and run filter() again, while the order handlers sort
 * _visibleReports directly. The constructor emits nothing, so a caller has to ask for a list.
 */
#include "modules/analysis/cubits/report_cubit.h"

#include "core/controllers/navigation_controller.h"
#include "modules/analysis/domain/library_list_filters.h"

#include <QVariant>

namespace {
QString companyOf(const ReportModel& report) { return report.evaluatedCompany; }
}  // namespace

QString ReportCubit::deviceTitle(const ReportModel& report) {
  return report.deviceType ? report.deviceType->title() : QString();
}

ReportCubit::ReportCubit(ReportLibraryPort reports, LibraryDevicePort device)
    : Cubit(ReportState{}), service_(std::move(reports)), device_(std::move(device)) {
  // A provisional window, replaced by setFullSpan() once a list with reports is processed.
  _startDateAt = library_dates::now();
  _endDateAt = _startDateAt.addSecs(library_dates::kDayEndSeconds);
  // The device is resolved before its id is read. The id is not read again later, so
  // getAllFromDevice() goes by the device that was current at construction.
  if (device_.resolve) device_.resolve();
  if (device_.currentId) deviceId_ = device_.currentId();
  _reports = serviceReports();
  _visibleReports = _reports;
}

// A deleteReport() still waiting holds its own reference to this flag and can read it after the
// cubit is gone.
ReportCubit::~ReportCubit() { *alive_ = false; }

std::vector<ReportModel> ReportCubit::serviceReports() const {
  return service_.reports ? service_.reports() : std::vector<ReportModel>{};
}

void ReportCubit::getAll() {
  _reportListMode = ReportListModeEnum::all;
  _reports = serviceReports();
  process();
}

void ReportCubit::getAllFromDevice() {
  _reportListMode = ReportListModeEnum::deviceLocal;
  _reports = serviceReports();
  // A report without a device id counts as having the empty id: with deviceId_ "A", reports of "B"
  // and reports with no id are both dropped.
  std::erase_if(_reports, [this](const ReportModel& r) { return r.deviceId.value_or(QString()) != deviceId_; });
  process();
}

void ReportCubit::process() {
  rebuildOptions();
  _visibleReports = _reports;
  // The window must be widened before filter() runs, or one left from an earlier list could hide
  // reports of the new one.
  if (!_reports.empty()) setFullSpan();
  filter();
}

void ReportCubit::rebuildOptions() {
  _filterSettings->deviceTypes = library_filters::distinctOptions(_reports, deviceTitle);
  _filterSettings->companies = library_filters::distinctOptions(_reports, companyOf);
  // The full option lists are kept apart, because the option searches rewrite the lists in
  // _filterSettings and the clear methods restore them from here.
  _originalDeviceTypes = _filterSettings->deviceTypes;
  _originalCompanies = _filterSettings->companies;
}

void ReportCubit::setFullSpan() {
  const DateWindow span = library_dates::fullSpan(_reports, library_dates::now());
  _startDateAt = span.start;
  _endDateAt = span.end;
}

void ReportCubit::filter() {
  // Each run starts from the whole list, so loosening a criterion brings reports back. The
  // criteria add up: with company "A" ticked and a search text set, a report has to satisfy both.
  std::vector<ReportModel> list = _reports;

  const auto companies = library_filters::selectedTitles(_filterSettings->companies);
  // Nothing ticked means no restriction, not an empty result.
  if (!companies.isEmpty()) {
    std::erase_if(list, [&](const ReportModel& r) { return !companies.contains(r.evaluatedCompany); });
  }
  const auto types = library_filters::selectedTitles(_filterSettings->deviceTypes);
  if (!types.isEmpty()) {
    std::erase_if(list, [&](const ReportModel& r) { return !types.contains(deviceTitle(r)); });
  }
  if (!_searchString.isEmpty()) {
    const QString text = _searchString.toLower();
    std::erase_if(list, [&](const ReportModel& r) {
      return !library_filters::matchesSearch(text, {r.name, r.evaluatedCompany, deviceTitle(r)}, r.createdAt);
    });
  }
  const DateWindow window{_startDateAt, _endDateAt};
  std::erase_if(list, [&](const ReportModel& r) { return !library_dates::contains(window, r.createdAt); });

  library_filters::orderNewestFirst(list);
  // The date flag restarts together with the order, so a column sort made earlier does not outlast
  // a new filter run.
  _filterSettings->order.orderByDate = OrderByEnum::asc;
  _visibleReports = std::move(list);
  emitList();
}

void ReportCubit::emitList() {
  emitState(state().copyWith(
      {.status = ReportCubitStatus::initial, .reports = _visibleReports, .filterSettings = _filterSettings}));
}

void ReportCubit::setFilterStatus() {
  _isFilterEnabled = !_isFilterEnabled;
  emitState(state().copyWith({.isFilterEnabled = _isFilterEnabled}));
}

void ReportCubit::handleSearchString(const QString& text) {
  _searchString = text;
  filter();
}

void ReportCubit::handleCompanySelection(const CheckBoxModel& option) {
  library_filters::copySelection(option, _filterSettings->companies, _originalCompanies);
  filter();
}

void ReportCubit::searchCompanyString(const QString& text) {
  library_filters::searchOptions(_filterSettings->companies, _originalCompanies, text);
  emitList();
}

void ReportCubit::clearCompanyFilter() {
  // The ticks are removed from the full list first, so the copy taken from it starts without any.
  library_filters::unselectAll(_originalCompanies);
  _filterSettings->companies = _originalCompanies;
  searchCompanyString({});
}

void ReportCubit::handleDeviceSelection(const CheckBoxModel& option) {
  library_filters::copySelection(option, _filterSettings->deviceTypes, _originalDeviceTypes);
  filter();
}

void ReportCubit::searchDeviceTypeString(const QString& text) {
  library_filters::searchOptions(_filterSettings->deviceTypes, _originalDeviceTypes, text);
  emitList();
}

void ReportCubit::clearDeviceTypeFilter() {
  library_filters::unselectAll(_originalDeviceTypes);
  _filterSettings->deviceTypes = _originalDeviceTypes;
  searchDeviceTypeString({});
}

void ReportCubit::clearFilterSettings() {
  _searchString.clear();
  // Reset in place: the filter views hold the record by reference.
  *_filterSettings = ReportFilterSettingsModel{};
  setFilterStatus();
  rebuildOptions();
  setFullSpan();
  _visibleReports = _reports;
  emitList();
}

void ReportCubit::handleFilterDate(FilterDateRangeEnum preset) {
  // Picking the active preset again switches it off: clearDateFilter() sets dateRange to none, and
  // the window lookup below then works with none instead of the old preset.
  if (preset == _filterSettings->dateRange) {
    clearDateFilter();
  } else {
    _filterSettings->dateRange = preset;
  }
  if (const auto window = library_dates::presetWindow(_filterSettings->dateRange, library_dates::now())) {
    _startDateAt = window->start;
    _endDateAt = window->end;
  } else if (!_reports.empty()) {
    setFullSpan();
  }
  filter();
}

// Lifts only the date restriction; the search text and the ticked options still apply through
// filter().
void ReportCubit::clearDateFilter() {
  _filterSettings->start = 0.0;
  _filterSettings->end = 100.0;
  _filterSettings->dateRange = FilterDateRangeEnum::none;
  _visibleReports = _reports;
  setFullSpan();
  filter();
}

void ReportCubit::handleRangeSelectionData(const QDateTime& start, const QDateTime& end) {
  const DateWindow window = library_dates::customWindow(start, end);
  _startDateAt = window.start;
  _endDateAt = window.end;
  // A hand-picked range replaces the preset. Were the preset left set, picking it next would
  // switch it off in handleFilterDate() instead of applying it.
  _filterSettings->dateRange = FilterDateRangeEnum::none;
  filter();
}

void ReportCubit::handleOrderByName() {
  // Sorts what is shown and leaves _reports alone, so the order of the source list is not lost.
  library_filters::sortByFlag(_visibleReports, _filterSettings->order.orderByName, [](const ReportModel& r) { return r.name; });
  emitList();
}

void ReportCubit::handleOrderByDeviceType() {
  library_filters::sortByFlag(_visibleReports, _filterSettings->order.orderByDevice, deviceTitle);
  emitList();
}

void ReportCubit::handleOrderByDate() {
  library_filters::sortByFlag(_visibleReports, _filterSettings->order.orderByDate,
                              [](const ReportModel& r) { return r.createdAt; });
  emitList();
}

void ReportCubit::handleOrderByCompany() {
  library_filters::sortByFlag(_visibleReports, _filterSettings->order.orderByCompany, companyOf);
  emitList();
}

void ReportCubit::selectDeviceReport(const ReportModel& report) {
  if (device_.setCurrentId) device_.setCurrentId(report.deviceId.value_or(QString()));
  // The current device changes for every report, but only this device type has a report page to
  // open; a report without a type stays on the list.
  if (report.deviceType == DeviceTypeEnum::kavel) {
    NavigationController::to(kReportRoute, QVariant::fromValue(report));
  }
  emitList();
}

// The report is taken by value, as a reference could dangle while the coroutine is suspended.
QCoro::Task<void> ReportCubit::deleteReport(ReportModel report) {
  // Copied before the wait: afterwards the cubit may be destroyed, and reading alive_ through it
  // would itself be invalid.
  const auto alive = alive_;
  if (service_.deleteReport) {
    co_await service_.deleteReport(report.id);
    if (!*alive) co_return;
  }
  // The list is read again in the mode that was showing, whatever the deletion returned.
  if (_reportListMode == ReportListModeEnum::deviceLocal) {
    getAllFromDevice();
  } else {
    getAll();
  }
}
