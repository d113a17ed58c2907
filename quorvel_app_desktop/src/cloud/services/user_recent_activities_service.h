#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "domain/models/recent_activity_model.h"
#include "platform/services/shared_pref_service.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/models/response_status_model.h"

// The signed-in user's short history of what was done in the program, kept in the local settings and
// published newest first to whoever listens (the user service).
class UserRecentActivitiesService {
 public:
  static inline const QString kKey = QStringLiteral("recentActivities");
  using Listener = std::function<void(const std::vector<RecentActivityModel>&)>;

  UserRecentActivitiesService(SharedPrefService& prefs, quorvel::Scheduler& scheduler)
      : prefs_(prefs), scheduler_(scheduler) {}

  // Reloads the list. An unreadable entry ends the reading there and makes the result a failure.
  ResponseStatusModel get();
  void add(const RecentActivityModel& entry);
  // The title is fixed in the interface language of this moment.
  void addReport(const QString& name);

  void listen(Listener listener) { listeners_.push_back(std::move(listener)); }
  // Every published list, for listeners that come and go (the user service, per sign-in).
  quorvel::Broadcast<std::vector<RecentActivityModel>>& activitiesStream() { return stream_; }
  const std::vector<RecentActivityModel>& activities() const { return activities_; }

 private:
  void save();
  void update();

  SharedPrefService& prefs_;
  quorvel::Scheduler& scheduler_;
  std::vector<RecentActivityModel> activities_;
  std::vector<Listener> listeners_;
  quorvel::Broadcast<std::vector<RecentActivityModel>> stream_;
};
