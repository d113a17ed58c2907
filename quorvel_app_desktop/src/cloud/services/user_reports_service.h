#pragma once

#include "cloud/repositories/report_repository.h"
#include "cloud/repositories/user_reports_repository.h"
#include "domain/enums/device_type_enum.h"
#include "domain/models/report_model.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/models/response_status_model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <typeindex>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

class UserRecentActivitiesService;

// One entry of the user's report list. `report` is the summary that every list reader uses; for a report
// created or read in full since start it is the base of the full report object, whose type is kept so
// that the report screens can take it back as that type.
struct UserReportEntry {
  std::shared_ptr<ReportModel> report;
  std::type_index type = typeid(ReportModel);

  template <typename R>
  static UserReportEntry of(std::shared_ptr<R> full) {
    return {std::static_pointer_cast<ReportModel>(std::move(full)), typeid(R)};
  }
  // The full report when this entry holds one of type R; null otherwise.
  template <typename R>
  std::shared_ptr<R> as() const {
    return type == typeid(R) ? std::static_pointer_cast<R>(report) : nullptr;
  }
};
using UserReportList = std::vector<UserReportEntry>;

// Where the load of the user's list stands: under way, and how the last one ended when it failed (the
// list then keeps what it held, and the load is tried again).
struct UserReportsLoad {
  bool loading = false;
  std::optional<ResponseStatusModel> failure;
};

// The signed-in user's reports: the list read through UserReportsRepository (kept in memory and
// published), the whole reports in "reports", and their creation, full read and deletion.
class UserReportsService {
 public:
  using Json = nlohmann::ordered_json;
  // Reads a stored report of one instrument family in full; throws when the map is not one.
  using FullReader = std::function<UserReportEntry(const Json& map)>;

  // A failed load is tried again after this pause, doubled each time up to the cap.
  static constexpr std::int64_t kLoadRetryMs = 5'000;
  static constexpr std::int64_t kLoadRetryCapMs = 60'000;

  // `scheduler` null: the process's.
  explicit UserReportsService(DocumentAccessPtr access = cloudDocumentAccess(),
                              quorvel::Scheduler* scheduler = nullptr);
  ~UserReportsService();
  UserReportsService(const UserReportsService&) = delete;
  UserReportsService& operator=(const UserReportsService&) = delete;

  // Created on first use with the program's cloud clients.
  static UserReportsService& instance();
  static std::unique_ptr<UserReportsService> replaceInstance(std::unique_ptr<UserReportsService> service);

  // The report type of an instrument family (R::fromJson, R derived from ReportModel).
  template <typename R>
  void registerFullReport(DeviceTypeEnum type) {
    setFullReader(type,
                  [](const Json& map) { return UserReportEntry::of(std::make_shared<R>(R::fromJson(map))); });
  }
  void setFullReader(DeviceTypeEnum type, FullReader reader);
  // Where a new report's recent activity goes; none: no activity.
  void setRecentActivities(UserRecentActivitiesService* activities) { activities_ = activities; }

  // Reads the user's list and publishes it without the deleted entries; a failure keeps the list. Reports
  // saved or deleted here while the read was out stay as they were made.
  QCoro::Task<ResponseStatusModel> getAll();
  // The signed-in user's list as start-up loads it: getAll, unless one is under way; each change of the
  // load's state is published, and a failed load is logged and tried again with growing pauses until one
  // succeeds or the list is cleared.
  void load();
  const UserReportsLoad& loadState() const { return load_; }
  quorvel::Broadcast<UserReportsLoad>& loadStream() { return loadController_; }
  // Stamps the signed-in uid into the report, writes it whole with its entry in the user's cloud list
  // and, when new, adds it to the list with a recent activity. The outcome is shown as an alert; a
  // failure says that the report was not saved, and why.
  template <typename R>
  QCoro::Task<ResponseStatusModel> createReport(R& report) {
    report.userId = access_->uid();
    auto copy = std::make_shared<R>(report);
    Json map = copy->toJson();
    return createEntry(UserReportEntry::of(std::move(copy)), std::move(map));
  }
  // Reads the whole report into the list in place of its summary and publishes the list.
  QCoro::Task<ResponseStatusModel> getReport(QString id);
  // Marks the report deleted in the cloud and in the user's cloud list, and drops it from the list.
  QCoro::Task<ResponseStatusModel> deleteReport(QString id);

  // Sign-out: the list forgets the account's reports (a load under way or due is dropped) and the empty
  // list is published.
  void clear();

  // The one list object; only its content changes.
  const std::shared_ptr<UserReportList>& reports() const { return reports_; }
  // Each event is the list object itself.
  quorvel::Broadcast<std::shared_ptr<UserReportList>>& reportsStream() { return reportsController_; }

 private:
  // What was saved or deleted while a read of the list was out, to lay over what it read.
  struct ReadWindow {
    UserReportList saved;
    std::set<QString> deleted;
  };

  QCoro::Task<void> runLoad();
  void publishLoad();
  void noteSaved(const UserReportEntry& entry);
  void noteDeleted(const QString& id);
  QCoro::Task<ResponseStatusModel> createEntry(UserReportEntry entry, Json map);
  // A failed save as the user is told it: that the report was not saved, and why.
  static ResponseStatusModel notSaved(const ResponseStatusModel& cause);
  bool contains(const QString& id) const;
  void _updateReport(UserReportEntry entry);
  void _updateReports(UserReportList list);
  void _sinkReports();

  DocumentAccessPtr access_;
  UserReportsRepository userReportsRepository_;
  ReportRepository reportRepository_;
  std::vector<std::pair<DeviceTypeEnum, FullReader>> readers_;
  UserRecentActivitiesService* activities_ = nullptr;
  std::shared_ptr<UserReportList> reports_ = std::make_shared<UserReportList>();
  std::set<QString> inFirstList_;  // as the last list read found them
  quorvel::Broadcast<std::shared_ptr<UserReportList>> reportsController_;
  quorvel::Scheduler& scheduler_;
  UserReportsLoad load_;
  quorvel::Broadcast<UserReportsLoad> loadController_;
  quorvel::ScopedTimer retry_;
  std::int64_t retryDelayMs_ = kLoadRetryMs;
  std::uint64_t generation_ = 0;  // of the account's list; a clear makes a new one
  std::vector<std::shared_ptr<ReadWindow>> openReads_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
