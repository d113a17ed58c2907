#pragma once

#include "domain/models/university_model.h"
#include "framework/cubit.h"

#include <optional>
#include <vector>

enum class UniversityStatusEnum { loading, initial };

struct UniversityState {
  UniversityStatusEnum status = UniversityStatusEnum::loading;
  std::optional<UniversityModel> banner;
  std::vector<UniversityModel> recentlyAdded;
  std::vector<UniversityModel> courses;

  static bool same(const UniversityModel& a, const UniversityModel& b) {
    return a.title == b.title && a.subtitle == b.subtitle && a.deviceType == b.deviceType &&
           a.startVideo == b.startVideo && a.finishVideo == b.finishVideo && a.numVideos == b.numVideos &&
           a.url == b.url;
  }
  bool operator==(const UniversityState& o) const {
    auto sameList = [](const std::vector<UniversityModel>& x, const std::vector<UniversityModel>& y) {
      return std::equal(x.begin(), x.end(), y.begin(), y.end(), same);
    };
    const bool sameBanner =
        banner.has_value() == o.banner.has_value() && (!banner || same(*banner, *o.banner));
    return status == o.status && sameBanner && sameList(recentlyAdded, o.recentlyAdded) &&
           sameList(courses, o.courses);
  }
};

// The learning page's fixed sample content.
class UniversityCubit : public framework::Cubit<UniversityState> {
 public:
  UniversityCubit() : Cubit(UniversityState{}) {}

  // Builds the sample records once; a later start of the view keeps that one set.
  void init();

  // The sample records' video address; none, so no thumbnail is fetched.
  static inline const QString kSampleVideoUrl;

 private:
  void _update();
  std::optional<UniversityModel> banner_;
  std::vector<UniversityModel> recentlyAdded_;
  std::vector<UniversityModel> courses_;
};
