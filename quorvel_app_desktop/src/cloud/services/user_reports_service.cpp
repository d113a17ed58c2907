/*
 * Holds the user's reports in one shared list and keeps it in step with the cloud while reads,
 * saves and deletions overlap. Replacing the whole list goes through one step that drops deleted
 * entries and publishes. Coroutines copy the alive flag before they wait and test it afterwards,
 * before touching any member. The list read also compares a generation number, which clearing
 * raises, so an answer for an earlier account is dropped. Saves and deletions that succeed are
 * noted in each open read's window and laid over what that read brings.
 */
#include "cloud/services/user_reports_service.h"

#include "cloud/services/user_recent_activities_service.h"
#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/zorp_exception.h"

#include <algorithm>

namespace {

std::unique_ptr<UserReportsService> g_instance;

void alert(const ResponseStatusModel& result) { NotificationController::alert({.response = result}); }

}  // namespace

UserReportsService::UserReportsService(DocumentAccessPtr access, quorvel::Scheduler* scheduler)
    : access_(access),
      userReportsRepository_(access),
      reportRepository_(std::move(access)),
      scheduler_(scheduler ? *scheduler : quorvel::Scheduler::instance()) {}

// Suspended coroutines hold their own copy of this pointer, so they can still read the flag once
// the object is gone and return without using it.
UserReportsService::~UserReportsService() { *alive_ = false; }

UserReportsService& UserReportsService::instance() {
  if (!g_instance) g_instance = std::make_unique<UserReportsService>();
  return *g_instance;
}

std::unique_ptr<UserReportsService> UserReportsService::replaceInstance(
    std::unique_ptr<UserReportsService> service) {
  auto previous = std::move(g_instance);
  g_instance = std::move(service);
  return previous;
}

void UserReportsService::setFullReader(DeviceTypeEnum type, FullReader reader) {
  // A type has at most one reader: registering it again replaces the earlier one.
  for (auto& [t, r] : readers_) {
    if (t == type) {
      r = std::move(reader);
      return;
    }
  }
  readers_.emplace_back(type, std::move(reader));
}

bool UserReportsService::contains(const QString& id) const {
  return std::any_of(reports_->begin(), reports_->end(),
                     [&](const UserReportEntry& e) { return e.report->id == id; });
}

QCoro::Task<ResponseStatusModel> UserReportsService::getAll() {
  const std::shared_ptr<bool> alive = alive_;
  const std::uint64_t generation = generation_;
  const auto window = std::make_shared<ReadWindow>();
  // Shared with openReads_, so that noteSaved and noteDeleted can fill it during the wait; this
  // copy keeps it valid even if clear() empties openReads_ meanwhile.
  openReads_.push_back(window);
  // No structured binding across co_await: GCC 12 miscompiles it.
  auto read = co_await userReportsRepository_.getAll();
  const ResponseStatusModel status = read.first;
  if (!*alive) co_return status;
  // Closed before the checks below, so that a failed read does not leave a window behind that goes
  // on collecting entries.
  std::erase(openReads_, window);
  // A list read for the account before a sign-out is not the next one's.
  if (!status.isSuccess() || generation != generation_) co_return status;
  inFirstList_ = std::move(read.second.inFirstList);
  UserReportList list;
  list.reserve(read.second.reports.size() + window->saved.size());
  for (auto& s : read.second.reports) {
    // With A and B read, B deleted and C saved during the wait, the list becomes A and C.
    if (!window->deleted.count(s.id))
      list.push_back(UserReportEntry::of(std::make_shared<ReportModel>(std::move(s))));
  }
  // The read may have been answered before these writes landed: they are listed as made here.
  for (auto& saved : window->saved) {
    const auto same = std::find_if(
        list.begin(), list.end(), [&](const UserReportEntry& e) { return e.report->id == saved.report->id; });
    if (same != list.end())
      *same = std::move(saved);
    else
      list.push_back(std::move(saved));
  }
  _updateReports(std::move(list));
  co_return status;
}

void UserReportsService::load() {
  if (load_.loading) return;
  retry_.cancel();
  // The task runs at once up to its first real wait and goes on after the handle is dropped. It
  // sets loading before that wait, which is what makes a second load() return early.
  auto running = runLoad();
  Q_UNUSED(running);
}

QCoro::Task<void> UserReportsService::runLoad() {
  const std::shared_ptr<bool> alive = alive_;
  const std::uint64_t generation = generation_;
  load_.loading = true;
  publishLoad();
  const ResponseStatusModel result = co_await getAll();
  // After a clear, load_ may already describe the next account's load, so an outdated one must
  // leave it, the delay and the timer alone.
  if (!*alive || generation != generation_) co_return;
  load_.loading = false;
  if (result.isSuccess()) {
    load_.failure.reset();
    retryDelayMs_ = kLoadRetryMs;
  } else {
    load_.failure = result;
    qWarning("cloud: the report list could not be loaded (%s); trying again in %lld s",
             qPrintable(ZorpExceptionHelper::getMessage(result)),
             static_cast<long long>(retryDelayMs_ / 1000));
    retry_ = scheduler_.singleShot(retryDelayMs_, [this] { load(); });
    // Doubled only after the timer is set, so the pauses run 5, 10, 20 and 40 s, then stay at 60
    // because 80 is over the cap. A success starts again at 5.
    retryDelayMs_ = std::min(retryDelayMs_ * 2, kLoadRetryCapMs);
  }
  publishLoad();
}

void UserReportsService::publishLoad() { loadController_.add(load_); }

void UserReportsService::noteSaved(const UserReportEntry& entry) {
  for (const auto& window : openReads_) {
    // The last action on an id wins: a save removes its earlier deletion and any older save, and
    // noteDeleted does the reverse. An id is therefore never in both collections of a window.
    std::erase_if(window->saved, [&](const UserReportEntry& e) { return e.report->id == entry.report->id; });
    window->saved.push_back(entry);
    window->deleted.erase(entry.report->id);
  }
}

void UserReportsService::noteDeleted(const QString& id) {
  for (const auto& window : openReads_) {
    std::erase_if(window->saved, [&](const UserReportEntry& e) { return e.report->id == id; });
    window->deleted.insert(id);
  }
}

ResponseStatusModel UserReportsService::notSaved(const ResponseStatusModel& cause) {
  const auto& texts = t().warnings.zorpException;
  QString reason = ZorpExceptionHelper::getMessage(cause);
  if (reason.isEmpty()) reason = texts.unexpectedError;
  // The copy keeps the cause's status and changes only the message, so callers still see which
  // failure it was.
  ResponseStatusModel shown = cause;
  shown.message = texts.reportNotSaved({.reason = reason});
  return shown;
}

QCoro::Task<ResponseStatusModel> UserReportsService::createEntry(UserReportEntry entry, Json map) {
  const std::shared_ptr<bool> alive = alive_;
  const QString id = entry.report->id;
  // The report and its entry in the user's cloud list (so that it is listed again after a restart; a
  // changed report's summary follows its edits) go in one commit: a report is saved only when it is
  // listed too, and a failure of either leaves neither.
  std::vector<UserReportsRepository::Saved> saved;
  // The qualified call takes ReportModel's own toJson, so the list entry gets the summary fields
  // while the map carries the whole report.
  saved.push_back({ReportRepository::updateOf(id, std::move(map)), entry.report->ReportModel::toJson()});
  ResponseStatusModel result = co_await userReportsRepository_.save(std::move(saved));
  if (!*alive) co_return result;
  if (result.isSuccess()) {
    // Noted even when the id is already listed, because a read still out could bring back the
    // older summary.
    noteSaved(entry);
    if (!contains(id)) {
      reports_->push_back(entry);
      if (activities_) activities_->addReport(entry.report->name);
    } else {
      // A listed report that was saved again is listed as saved (its new name, company, ...).
      for (auto& e : *reports_) {
        if (e.report->id == id) e = entry;
      }
      _sinkReports();
    }
  } else {
    result = notSaved(result);
  }
  alert(result);
  co_return result;
}

QCoro::Task<ResponseStatusModel> UserReportsService::getReport(QString id) {
  const std::shared_ptr<bool> alive = alive_;
  auto read = co_await reportRepository_.get(id);
  const ResponseStatusModel result = read.first;
  const Json& map = read.second;
  if (!*alive) co_return result;
  if (!result.isSuccess()) {
    alert(result);
    co_return result;
  }
  try {
    const auto typeName = map.find("deviceType");
    if (typeName == map.end() || !typeName->is_string())
      throw zorp::TypeError("The report names no device type");
    const DeviceTypeEnum type = DeviceTypeEnum::byName(QString::fromStdString(typeName->get<std::string>()));
    // A type without a registered reader ends in the catch below, so the caller still gets the
    // read's successful status while the list keeps its summary.
    const auto reader =
        std::find_if(readers_.begin(), readers_.end(), [&](const auto& r) { return r.first == type; });
    if (reader == readers_.end())
      throw zorp::UnsupportedError("No full report of the device type " + type.name().toStdString());
    _updateReport(reader->second(map));
  } catch (...) {
    // The read itself succeeded; the list stays as it was.
    ZorpException::handle(std::current_exception());
  }
  co_return result;
}

QCoro::Task<ResponseStatusModel> UserReportsService::deleteReport(QString id) {
  const std::shared_ptr<bool> alive = alive_;
  // Stays a null value when the id is not in the list; the deletion is sent all the same.
  Json summary;
  for (const auto& e : *reports_) {
    if (e.report->id == id) summary = e.report->ReportModel::toJson();
  }
  // The report's mark and its entry's, in one commit: never a deleted report listed, nor a listed one gone.
  std::vector<quorvel::cloud::DocumentUpdate> mark{ReportRepository::deletionOf(id)};
  const ResponseStatusModel result = co_await userReportsRepository_.markDeleted(
      id, std::move(summary), inFirstList_.count(id) > 0, std::move(mark));
  if (!*alive) co_return result;
  if (result.isSuccess()) {
    noteDeleted(id);
    // The report object is shared, so whoever still holds it after the entry is erased sees it as
    // deleted.
    for (auto& e : *reports_) {
      if (e.report->id == id) e.report->status = ReportStatusEnum::deleted;
    }
    std::erase_if(*reports_, [&](const UserReportEntry& e) { return e.report->id == id; });
  }
  alert(result);
  co_return result;
}

void UserReportsService::_updateReport(UserReportEntry entry) {
  // Works on a copy, because _updateReports empties the held list before refilling it. The copied
  // entries still point to the same report objects.
  UserReportList list = *reports_;
  const auto same = std::find_if(list.begin(), list.end(),
                                 [&](const UserReportEntry& e) { return e.report->id == entry.report->id; });
  if (same != list.end())
    *same = std::move(entry);
  else
    list.push_back(std::move(entry));
  _updateReports(std::move(list));
}

void UserReportsService::_updateReports(UserReportList list) {
  // Emptied and refilled in place rather than replaced, since holders of the shared pointer must
  // go on seeing the current content.
  reports_->clear();
  for (auto& e : list) {
    if (e.report->status != ReportStatusEnum::deleted) reports_->push_back(std::move(e));
  }
  _sinkReports();
}

void UserReportsService::clear() {
  // Makes list reads still under way return without storing anything. Resetting load_ below also
  // lets load() start for the next account without waiting for the old read to end.
  ++generation_;
  retry_.cancel();
  retryDelayMs_ = kLoadRetryMs;
  openReads_.clear();
  // Taken before the reset, so that the load state is published only when there was a running or
  // failed load to withdraw.
  const bool wasLoad = load_.loading || load_.failure;
  load_ = {};
  reports_->clear();
  inFirstList_.clear();
  if (wasLoad) publishLoad();
  _sinkReports();
}

void UserReportsService::_sinkReports() { reportsController_.add(reports_); }
