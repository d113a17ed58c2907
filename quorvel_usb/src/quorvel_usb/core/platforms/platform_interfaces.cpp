/*
 * Holds the current instance of both USB platform interfaces and carries their calls over the
 * plugin channel. instance() builds the default implementation when its slot is empty, after
 * setting up the controller for incoming calls. An outgoing call packs its arguments, goes through
 * send(), and has its reply read by one of the read functions, or dropped by write() when it
 * carries nothing. The readers share one rule: null gives an empty optional, a wrong type throws
 * zorp::TypeError, and nothing is converted by guesswork.
 */
#include <utility>

#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"
#include "quorvel_usb/core/interfaces/quorvel_usb_platform_interface.h"
#include "quorvel_usb/core/platforms/kavel_usb_method_channel.h"
#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"
#include "quorvel_usb/core/platforms/quorvel_usb_method_channel.h"
#include "zorp_exception/errors.h"

using plugin_embedding::EncodableList;
using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;
using quorvel_usb::Json;

namespace {

// A static inside a function is built on first use, so the slot is ready even if another file's
// static initialiser asks for it. Returning a reference lets instance() and setInstance() work on
// the same pointer.
std::shared_ptr<QuorvelUsbPlatformInterface>& genericSlot() {
  static std::shared_ptr<QuorvelUsbPlatformInterface> instance;
  return instance;
}

std::shared_ptr<KavelUsbPlatFormInterface>& kavelSlot() {
  static std::shared_ptr<KavelUsbPlatFormInterface> instance;
  return instance;
}

// Completes the message, as in "reply is not a map". It must never return: the readers dereference
// their pointer right after the check and rely on the throw to keep a null one away.
[[noreturn]] void wrongType(const char* what) { throw zorp::TypeError(std::string("reply is not ") + what); }

std::optional<QString> readText(const EncodableValue& value) {
  if (value.IsNull()) {
    return std::nullopt;
  }
  const auto* text = value.GetIf<std::string>();
  if (text == nullptr) {
    wrongType("a text");
  }
  // Decodes the channel text as UTF-8, the counterpart of text() below.
  return QString::fromStdString(*text);
}

std::optional<std::int64_t> readInteger(const EncodableValue& value) {
  if (value.IsNull()) {
    return std::nullopt;
  }
  // A real or a numeric text is refused, not rounded or parsed.
  if (!value.IsInteger()) {
    wrongType("an integer");
  }
  return value.LongValue();
}

std::optional<std::vector<std::uint8_t>> readBytes(const EncodableValue& value) {
  if (value.IsNull()) {
    return std::nullopt;
  }
  const auto* bytes = value.GetIf<std::vector<std::uint8_t>>();
  if (bytes == nullptr) {
    wrongType("a byte list");
  }
  // Copies the bytes out, since the pointer refers into the reply, which ends with the calling
  // coroutine.
  return *bytes;
}

// Checks the reply before converting it, so a bad one is reported in the words of wrongType().
// With integersOnly set, {"major": 2} passes while {"major": "2"} throws.
std::optional<Json> readMap(const EncodableValue& value, bool integersOnly = false) {
  if (value.IsNull()) {
    return std::nullopt;
  }
  const auto* map = value.GetIf<EncodableMap>();
  if (map == nullptr) {
    wrongType("a map");
  }
  // Looks at the top level only. A map nested deeper with a key that is no text is caught by the
  // strict toJson() below, also as a zorp::TypeError.
  for (const auto& [key, item] : *map) {
    if (!key.Is<std::string>()) {
      wrongType("a string-keyed map");
    }
    if (integersOnly && !item.IsInteger()) {
      wrongType("a map of integers");
    }
  }
  return quorvel_usb::ConversionHelper::toJson(value);
}

// The one way out to the channel for all calls here. An error thrown by the channel call passes
// through to the caller, where AsyncHelper may try again. method is kept as a bare pointer, so
// pass a string literal.
QCoro::Task<EncodableValue> send(const char* method, EncodableValue arguments) {
  auto coTask0 = QuorvelUsbChannel::instance().call(QString::fromLatin1(method), std::move(arguments));
  co_return co_await std::move(coTask0);
}

// A call whose reply carries nothing.
QCoro::Task<void> write(const char* method, EncodableValue arguments) {
  // The reply value is dropped unread, but waiting for it still matters: that is how an error
  // reaches the caller.
  auto call = send(method, std::move(arguments));
  co_await std::move(call);
}

// Integer() picks the width, int32 when the value fits and int64 otherwise, so the plugin may see
// either for the same key.
EncodableValue integer(std::int64_t v) { return EncodableValue::Integer(v); }
// Encoded as UTF-8, so a name cut to 12 characters can take more than 12 bytes: each "É" takes
// two.
EncodableValue text(const QString& s) { return EncodableValue(s.toStdString()); }

}  // namespace

QuorvelUsbPlatformInterface::~QuorvelUsbPlatformInterface() = default;

QuorvelUsbPlatformInterface& QuorvelUsbPlatformInterface::instance() {
  auto& slot = genericSlot();
  // Also true after setInstance() was given null. With an instance already set, this block is
  // skipped and the controller is not started from here.
  if (!slot) {
    // The incoming handler goes in before the first outgoing call.
    MethodChannelController::instance();
    slot = std::make_shared<QuorvelUsbMethodChannel>();
  }
  return *slot;
}

void QuorvelUsbPlatformInterface::setInstance(std::shared_ptr<QuorvelUsbPlatformInterface> instance) {
  genericSlot() = std::move(instance);
}

KavelUsbPlatFormInterface::~KavelUsbPlatFormInterface() = default;

KavelUsbPlatFormInterface& KavelUsbPlatFormInterface::instance() {
  auto& slot = kavelSlot();
  if (!slot) {
    // Needed here as well as in the generic interface, because either of the two may be the first
    // one used.
    MethodChannelController::instance();
    slot = std::make_shared<KavelUsbMethodChannel>();
  }
  return *slot;
}

void KavelUsbPlatFormInterface::setInstance(std::shared_ptr<KavelUsbPlatFormInterface> instance) {
  kavelSlot() = std::move(instance);
}

QCoro::Task<std::optional<QStringList>> QuorvelUsbMethodChannel::zorpCommListDevices() {
  // No argument at all, not even "id".
  auto coTask1 = send("ZorpCommListDevices", EncodableValue());
  // Kept in a local until the end, because list and id below point into it.
  const EncodableValue reply = co_await std::move(coTask1);
  // Null and an empty list stay distinct: the first gives an empty optional, the second an empty
  // QStringList.
  if (reply.IsNull()) {
    co_return std::nullopt;
  }
  const auto* list = reply.GetIf<EncodableList>();
  if (list == nullptr) {
    wrongType("a list");
  }
  QStringList ids;
  for (const auto& item : *list) {
    const auto* id = item.GetIf<std::string>();
    // One entry that is no text fails the whole listing; it is not skipped, so a caller never gets
    // a shortened list.
    if (id == nullptr) {
      wrongType("a list of texts");
    }
    ids.append(QString::fromStdString(*id));
  }
  co_return ids;
}

// Builds a fresh map for each call. For a rename it holds two entries, "id" and "name"; with no
// further keys, "id" alone.
EncodableValue KavelUsbMethodChannel::arguments(const QString& id, const Args& more) {
  EncodableMap map;
  map.emplace(EncodableValue("id"), text(id));
  for (const auto& [key, value] : more) {
    // A repeated key takes the last value given, and a further key named "id" would replace the
    // instrument's id, so the calls below use other names.
    map.insert_or_assign(EncodableValue(key), value);
  }
  return EncodableValue(std::move(map));
}

// Defines one read as a coroutine: pack the id, send, wait, hand the reply to Reader. arguments()
// is static and the readers are free functions, so nothing after the wait uses the object itself.
// Reader is called with the reply alone, which leaves integersOnly of readMap() at false.
#define QUORVEL_READ(Wrapper, Method, Reader, Type)                                   \
  KavelUsbPlatFormInterface::Maybe<Type> KavelUsbMethodChannel::Wrapper(QString id) { \
    EncodableValue args = arguments(id);                                              \
    auto call = send(Method, std::move(args));                                        \
    const EncodableValue reply = co_await std::move(call);                            \
    co_return Reader(reply);                                                          \
  }

// The method string must match the plugin's name exactly; it differs from the C++ name by its
// capital K. Reader and Type must agree: readText with QString, readInteger with std::int64_t,
// readMap with Json.
QUORVEL_READ(kavel3SendHandshake, "Kavel3SendHandshake", readText, QString)
QUORVEL_READ(kavel3GetUuid, "Kavel3GetUuid", readBytes, std::vector<std::uint8_t>)
QUORVEL_READ(kavel3GetName, "Kavel3GetName", readText, QString)
QUORVEL_READ(kavel3GetPassword, "Kavel3GetPassword", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetLanguage, "Kavel3GetLanguage", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetBrightness, "Kavel3GetBrightness", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetTheme, "Kavel3GetTheme", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetInactivityTime, "Kavel3GetInactivityTime", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetScreenTime, "Kavel3GetScreenTime", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetSdCardUsed, "Kavel3GetSdCardUsed", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetSdCardSize, "Kavel3GetSdCardSize", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetDateTime, "Kavel3GetDateTime", readMap, Json)
QUORVEL_READ(kavel3GetSerialNumber, "Kavel3GetSerialNumber", readText, QString)
QUORVEL_READ(kavel3GetRawRecordingSettings, "Kavel3GetRawRecordingSettings", readMap, Json)
QUORVEL_READ(kavel3GetDefaultTestSettings, "Kavel3GetDefaultTestSettings", readMap, Json)
QUORVEL_READ(kavel3GetNumberOfTests, "Kavel3GetNumberOfTests", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetTamper, "Kavel3GetTamper", readInteger, std::int64_t)
QUORVEL_READ(kavel3GetTaskStatus, "Kavel3GetTaskStatus", readMap, Json)

#undef QUORVEL_READ

KavelUsbPlatFormInterface::Maybe<Json> KavelUsbMethodChannel::kavel3GetFwVersion(QString id) {
  auto coTask2 = send("Kavel3GetFwVersion", arguments(id));
  const EncodableValue reply = co_await std::move(coTask2);
  // The true asks for integers only, which the macro cannot pass on; hence the written-out body.
  co_return readMap(reply, true);
}

KavelUsbPlatFormInterface::Maybe<Json> KavelUsbMethodChannel::kavel3GetCalibrationDates(QString id) {
  auto coTask3 = send("Kavel3GetCalibrationDates", arguments(id));
  const EncodableValue reply = co_await std::move(coTask3);
  co_return readMap(reply, true);
}

KavelUsbPlatFormInterface::Maybe<Json> KavelUsbMethodChannel::kavel3RequestTestInfo(QString id,
                                                                                    std::int64_t testNumber) {
  // testNumber is not checked here.
  EncodableValue args = arguments(id, {{"testNumber", integer(testNumber)}});
  auto coTask4 = send("Kavel3RequestTestInfo", std::move(args));
  const EncodableValue reply = co_await std::move(coTask4);
  co_return readMap(reply);
}

// This and the calls below are plain functions that return the task of write(). Their arguments
// are packed before the task starts and moved into it, so the parameters may end with the call.
QCoro::Task<void> KavelUsbMethodChannel::kavel3DownloadTest(QString id, std::int64_t testId, QString path) {
  return write("Kavel3DownloadTest", arguments(id, {{"testId", integer(testId)}, {"path", text(path)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3CancelDownload(QString id) {
  return write("Kavel3CancelDownload", arguments(id));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3DeleteTest(QString id, std::int64_t testId) {
  return write("Kavel3DeleteTest", arguments(id, {{"testId", integer(testId)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3UpdateFW(QString id, QString binaryPath,
                                                        QString touchBinaryPath) {
  // The two keys tell the files apart, so keep each key with its own path; both are plain texts
  // and a swap would go unnoticed here.
  return write("Kavel3UpdateFW",
               arguments(id, {{"binaryPath", text(binaryPath)}, {"touchBinaryPath", text(touchBinaryPath)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetName(QString id, QString name) {
  return write("Kavel3SetName", arguments(id, {{"name", text(name)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetLanguage(QString id, std::int64_t language) {
  return write("Kavel3SetLanguage", arguments(id, {{"language", integer(language)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetBrightness(QString id, std::int64_t brightness) {
  // Sent as given, without a limit of its own; a caller that goes round the setters decorator must
  // keep to 0..100 itself.
  return write("Kavel3SetBrightness", arguments(id, {{"brightness", integer(brightness)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetTheme(QString id, std::int64_t theme) {
  return write("Kavel3SetTheme", arguments(id, {{"theme", integer(theme)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetScreenTime(QString id, std::int64_t screenTime) {
  return write("Kavel3SetScreenTime", arguments(id, {{"screenTime", integer(screenTime)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetInactivityTime(QString id, std::int64_t inactivityTime) {
  return write("Kavel3SetInactivityTime", arguments(id, {{"inactivityTime", integer(inactivityTime)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetPassword(QString id, std::int64_t password) {
  // The PIN goes out as an integer: "0042" arrives here as 42 and is sent as 42.
  return write("Kavel3SetPassword", arguments(id, {{"password", integer(password)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetDateTime(QString id, std::int64_t hour, std::int64_t minute,
                                                           std::int64_t seconds, std::int64_t day,
                                                           std::int64_t month, std::int64_t year) {
  // The keys carry the meaning, not the order. The year is sent as received, so 2023 must already
  // have been reduced to 23 by the caller.
  return write("Kavel3SetDateTime", arguments(id, {{"hour", integer(hour)},
                                                   {"minute", integer(minute)},
                                                   {"seconds", integer(seconds)},
                                                   {"day", integer(day)},
                                                   {"month", integer(month)},
                                                   {"year", integer(year)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetRawRecordingSettings(QString id, bool enabled,
                                                                       std::int64_t frequencyWeight,
                                                                       std::int64_t timeWeight,
                                                                       std::int64_t threshold) {
  // EncodableValue(enabled) keeps the flag a boolean; integer() would turn it into 0 or 1 and
  // change the type on the channel.
  return write("Kavel3SetRawRecordingSettings", arguments(id, {{"enabled", EncodableValue(enabled)},
                                                               {"frequencyWeight", integer(frequencyWeight)},
                                                               {"timeWeight", integer(timeWeight)},
                                                               {"threshold", integer(threshold)}}));
}

QCoro::Task<void> KavelUsbMethodChannel::kavel3SetDefaultTestSettings(QString id, QString name,
                                                                      std::int64_t duration,
                                                                      std::int64_t delay,
                                                                      std::int64_t channel) {
  // All four settings travel in one call, so a retry repeats the complete set.
  return write("Kavel3SetDefaultTestSettings", arguments(id, {{"name", text(name)},
                                                              {"duration", integer(duration)},
                                                              {"delay", integer(delay)},
                                                              {"channel", integer(channel)}}));
}
