#pragma once

#include "domain/models/recent_activity_model.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QVBoxLayout;

// The user's activities of the last seven days as a time line with relative times.
class CustomUserActivitiesCard : public QWidget {
  Q_OBJECT
 public:
  explicit CustomUserActivitiesCard(std::vector<RecentActivityModel> activities, QWidget* parent = nullptr);

  // The entries created in the seven days before now (both ends left out), in the given order.
  static std::vector<RecentActivityModel> sevenDaysActivities(
      const std::vector<RecentActivityModel>& activities);
  // "2 hours ago" and the like, rounded down.
  static QString relativeTime(std::int64_t createdAt);

  const std::vector<RecentActivityModel>& shown() const { return shown_; }
  void redraw();

 private:
  std::vector<RecentActivityModel> activities_;
  std::vector<RecentActivityModel> shown_;
  QWidget* body_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};
