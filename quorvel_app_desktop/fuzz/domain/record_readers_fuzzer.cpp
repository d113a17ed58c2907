// Cloud documents and stored lists reach the record readers as outside data: whatever the JSON, a read
// either gives a record or throws a classified error, and a record read back from its own map writes
// the same map.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

#include "domain/models/analyzed_company_model.h"
#include "domain/models/app_version_update_model.h"
#include "domain/models/authorization_model.h"
#include "domain/models/banner_news_model.h"
#include "domain/models/company_model.h"
#include "domain/models/device_activity_model.h"
#include "domain/models/device_log_model.h"
#include "domain/models/device_model.h"
#include "domain/models/evaluator_model.h"
#include "domain/models/news_model.h"
#include "domain/models/note_model.h"
#include "domain/models/notification_model.h"
#include "domain/models/recent_activity_model.h"
#include "domain/models/report_model.h"
#include "domain/models/test_model.h"
#include "domain/models/user_model.h"
#include "domain/models/version_model.h"

namespace {
using json_fields::Json;

template <typename Read>
void tryRead(const Json& value, Read read) {
  try {
    read(value);
  } catch (const std::exception&) {
    // a failed read is a value for the caller, never a crash
  }
}

template <typename T>
void roundTrip(const Json& value) {
  tryRead(value, [](const Json& v) {
    const Json written = T::fromJson(v).toJson();
    if (T::fromJson(written).toJson() != written) __builtin_trap();
  });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Version records also come as raw bytes from the instrument.
  tryRead(Json(),
          [&](const Json&) { (void)VersionModel::fromByteList(std::span<const std::uint8_t>(data, size)); });
  const Json value = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (value.is_discarded()) return 0;
  roundTrip<TestModel>(value);
  roundTrip<DeviceModel>(value);
  roundTrip<DeviceInfoModel>(value);
  roundTrip<UserModel>(value);
  roundTrip<NotificationModel>(value);
  roundTrip<EvaluatorModel>(value);
  roundTrip<NewsModel>(value);
  roundTrip<BannerNewsModel>(value);
  roundTrip<NoteModel>(value);
  tryRead(value, [](const Json& v) { (void)ReportModel::fromJson(v).toJson(); });
  tryRead(value, [](const Json& v) { (void)AppVersionUpdateModel::fromJson(v).toJson(); });
  tryRead(value, [](const Json& v) { (void)VersionModel::fromDynamic(v); });
  // The records of sharing, companies, activity and device history.
  tryRead(value, [](const Json& v) { (void)AuthorizationModel::fromJson(v).toJson(); });
  tryRead(value, [](const Json& v) { (void)AnalyzedCompanyModel::fromJson(v).toJson(); });
  tryRead(value, [](const Json& v) { (void)CompanyModel::fromJson(v).toJson(); });
  tryRead(value, [](const Json& v) { (void)RecentActivityModel::fromJson(v).toJson(); });
  tryRead(value, [](const Json& v) { (void)DeviceActivityModel::fromJson(v).toJson(); });
  tryRead(value, [](const Json& v) { (void)DeviceLogModel::fromJson(v).toJson(); });
  tryRead(value, [](const Json& v) { (void)VersionModel::fromJson(v).toJson(); });
  return 0;
}
