/*
 * Keeps a list of activity entries in memory, newest first, and stores it in the local preferences
 * under one key. Loading and adding both end in the same step, which sorts the list, calls the
 * registered listeners and then sends it to the stream.
 */
#include "cloud/services/user_recent_activities_service.h"

#include <algorithm>
#include <exception>

#include "i18n/translations.h"
#include "zorp_exception/zorp_exception.h"

ResponseStatusModel UserRecentActivitiesService::get() {
  activities_ = {};
  ResponseStatusModel result;
  try {
    const auto stored = prefs_.getList(kKey);
    for (const auto& entry : stored) {
      try {
        // Entries read before a bad one stay in the list: if the third of five fails, two are
        // published.
        activities_.push_back(RecentActivityModel::fromJson(entry));
      } catch (...) {
        result = ZorpException::handle(std::current_exception());
        break;
      }
    }
  } catch (...) {
    // A stored text that is no list: nothing loads, but the load itself counts as done.
    activities_.clear();
    ZorpException::handle(std::current_exception());
  }
  update();
  return result;
}

void UserRecentActivitiesService::add(const RecentActivityModel& entry) {
  // Put in front because the later sort is stable: of two entries with createdAt 500, the one
  // added last stays first.
  activities_.insert(activities_.begin(), entry);
  save();
}

void UserRecentActivitiesService::addReport(const QString& name) {
  add(RecentActivityModel(scheduler_.nowMs(), t().warnings.reports.addReport({.name = name}),
                          RecentActivitiesTypeEnum::report));
}

void UserRecentActivitiesService::save() {
  try {
    auto list = nlohmann::ordered_json::array();
    for (const auto& a : activities_) list.push_back(a.toJson());
    prefs_.saveList(list, kKey);
  } catch (...) {
    ZorpException::handle(std::current_exception());
  }
  update();
}

void UserRecentActivitiesService::update() {
  std::stable_sort(
      activities_.begin(), activities_.end(),
      [](const RecentActivityModel& a, const RecentActivityModel& b) { return a.createdAt > b.createdAt; });
  for (const auto& listener : listeners_) listener(activities_);
  stream_.add(activities_);
}
