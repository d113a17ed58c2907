// Kavel records come back from the cloud and from saved files: the instrument, the test and the report
// readers take any JSON and give a record or throw a classified error.
#include "kavel_processing/models/kavel_model.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "reports/models/kavel_report_model.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

namespace {
template <typename Read>
void tryRead(Read read) {
  try {
    read();
  } catch (const std::exception&) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = nlohmann::ordered_json::parse(
      std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (value.is_discarded()) return 0;
  tryRead([&] { (void)KavelModel::fromJson(value).toJson(); });
  tryRead([&] { (void)KavelTestModel::fromJson(value).toJson(); });
  tryRead([&] { (void)KavelReportModel::fromJson(value); });
  return 0;
}
