/*
 * Builds the learning page's fixed records in memory and emits them as one state, which moves the
 * page from loading to initial.
 */
#include "account_screens/university/university_cubit.h"

namespace {

UniversityModel sample(const char* title, std::int64_t start, std::int64_t finish,
                       std::optional<std::int64_t> videos) {
  UniversityModel m;
  m.title = QString::fromUtf8(title);
  m.deviceType = DeviceTypeEnum::fendra;
  m.startVideo = start;
  m.finishVideo = finish;
  m.numVideos = videos;
  m.url = UniversityCubit::kSampleVideoUrl;
  return m;
}

}  // namespace

void UniversityCubit::init() {
  // The banner doubles as the mark that the records exist: a second init() skips this block, so
  // the lists stay at four and three entries, and just emits again.
  if (!banner_) {
    banner_ = sample("Fendra 3 - Bomba de amostragem programável digital", 19, 24, std::nullopt);
    for (const std::int64_t finish : {16, 17, 18, 19})
      recentlyAdded_.push_back(sample("Pelmor plus | Calibrador acústico digital", 24, finish, std::nullopt));
    for (const std::int64_t finish : {19, 18, 17})
      courses_.push_back(sample("Curso - FENDRA 3: Manuseio e operação", 24, finish, 16));
  }
  _update();
}

void UniversityCubit::_update() {
  emitState(UniversityState{UniversityStatusEnum::initial, banner_, recentlyAdded_, courses_});
}
