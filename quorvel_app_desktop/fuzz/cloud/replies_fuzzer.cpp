// Answers of the identity service and the document database are outside bytes: whatever they hold, the
// error readers throw their classified errors, the token payload reader gives claims or nothing, and the
// document value codec gives values or throws. The first byte picks the reader and the HTTP status.
#include "cloud/cloud_errors.h"
#include "cloud/document_value_codec.h"
#include "cloud/identity_client.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

namespace {

using quorvel::cloud::DocumentValueCodec;
using quorvel::cloud::HttpResult;
using Json = nlohmann::ordered_json;

template <typename Read>
void tryRead(Read read) {
  try {
    read();
  } catch (const std::exception&) {
    // a refused answer is an error for the caller, never a crash
  }
}

constexpr int kStatuses[8] = {0, 200, 400, 401, 403, 404, 429, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  HttpResult result;
  result.status = kStatuses[data[0] & 7];
  result.body = body;
  if (result.status == 0) result.transportError = QStringLiteral("refused");
  switch ((data[0] >> 3) & 3) {
    case 0:
      tryRead([&] { quorvel::cloud::throwIdentityError(result); });
      break;
    case 1:
      tryRead([&] { quorvel::cloud::throwDatabaseError(result); });
      break;
    case 2:
      tryRead([&] { (void)quorvel::cloud::jwtClaims(QString::fromUtf8(body)); });
      break;
    default: {
      const Json value = Json::parse(
          std::string_view(body.constData(), static_cast<std::size_t>(body.size())), nullptr, false);
      if (value.is_discarded()) break;
      tryRead([&] { (void)DocumentValueCodec::encodeFields(DocumentValueCodec::decodeFields(value)); });
      tryRead([&] { (void)DocumentValueCodec::decodeValue(value); });
      tryRead([&] { (void)DocumentValueCodec::encodeValue(value); });
      break;
    }
  }
  return 0;
}
