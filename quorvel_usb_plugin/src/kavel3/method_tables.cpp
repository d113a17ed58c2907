/*
 * One list of rows ties each method name to its parameter list and its handler, and two lookup
 * tables are built from it when the library loads, so a name is in both tables or in neither.
 * DispatchCommand looks a command up by its method name: a row with a handler is run directly,
 * while a null handler passes the command on to the task code. Commands with a direct handler are
 * refused while a task is running on the same instrument.
 */
#include "kavel3/method_tables.h"

#include "kavel3/commands.h"
#include "kavel3/task_manager.h"

namespace kavel3 {

namespace {

using utils::ParamSpec;
using utils::ParamType;
using Specs = std::optional<std::vector<ParamSpec>>;

constexpr ParamType kInt = ParamType::kInteger;
constexpr ParamType kStr = ParamType::kString;
constexpr ParamType kBool = ParamType::kBoolean;

struct Entry {
  const char* name;
  // nullopt marks a method that declares no parameters; otherwise the vector gives the name and
  // type of each one.
  Specs parameters;
  CommandHandler handler;  // nullptr: served by HandleAsyncCommand
};

// A row with a null handler needs its own branch on the method name in HandleAsyncCommand, because
// a name not matched there falls through to an empty success. As a local static the list is built
// by the first call, so it is complete before either table copies from it.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> list = {
      {"Kavel3SetName", std::vector<ParamSpec>{{"name", kStr}}, SetName},
      {"Kavel3SetLanguage", std::vector<ParamSpec>{{"language", kInt}}, SetLanguage},
      {"Kavel3SetBrightness", std::vector<ParamSpec>{{"brightness", kInt}}, SetBrightness},
      {"Kavel3GetFwVersion", std::nullopt, GetFwVersion},
      {"Kavel3GetUuid", std::nullopt, GetUuid},
      {"Kavel3GetName", std::nullopt, GetName},
      {"Kavel3GetLanguage", std::nullopt, GetLanguage},
      {"Kavel3GetBrightness", std::nullopt, GetBrightness},
      {"Kavel3GetNumberOfTests", std::nullopt, GetNumberOfTests},
      {"Kavel3GetCalibrationDates", std::nullopt, GetCalibrationDates},
      {"Kavel3GetSdCardSize", std::nullopt, GetSdCardSize},
      {"Kavel3GetSdCardUsed", std::nullopt, GetSdCardUsed},
      {"Kavel3GetDefaultTestSettings", std::nullopt, GetDefaultTestSettings},
      {"Kavel3RequestTestInfo", std::vector<ParamSpec>{{"testNumber", kInt}}, RequestTestInfo},
      {"Kavel3DownloadTest", std::vector<ParamSpec>{{"testId", kInt}, {"path", kStr}}, nullptr},
      {"Kavel3SetPassword", std::vector<ParamSpec>{{"password", kInt}}, SetPassword},
      {"Kavel3CancelDownload", std::nullopt, nullptr},
      {"Kavel3SendHandshake", std::nullopt, SendHandshake},
      {"Kavel3SetScreenTime", std::vector<ParamSpec>{{"screenTime", kInt}}, SetScreenTime},
      {"Kavel3GetScreenTime", std::nullopt, GetScreenTime},
      {"Kavel3SetInactivityTime", std::vector<ParamSpec>{{"inactivityTime", kInt}}, SetInactivityTime},
      {"Kavel3GetInactivityTime", std::nullopt, GetInactivityTime},
      {"Kavel3GetPassword", std::nullopt, GetPassword},
      {"Kavel3SetCalibrationDates",
       std::vector<ParamSpec>{{"lastCalibration", kInt}, {"nextCalibration", kInt}}, SetCalibrationDates},
      {"Kavel3UpdateFW", std::vector<ParamSpec>{{"binaryPath", kStr}, {"touchBinaryPath", kStr}}, nullptr},
      {"Kavel3GetTaskStatus", std::nullopt, nullptr},
      {"Kavel3SetDateTime",
       std::vector<ParamSpec>{{"hour", kInt},
                              {"minute", kInt},
                              {"seconds", kInt},
                              {"day", kInt},
                              {"month", kInt},
                              {"year", kInt}},
       SetDateTime},
      {"Kavel3GetDateTime", std::nullopt, GetDateTime},
      {"Kavel3SetSerialNumber", std::vector<ParamSpec>{{"serialNumber", kStr}}, SetSerialNumber},
      {"Kavel3GetSerialNumber", std::nullopt, GetSerialNumber},
      {"Kavel3SetRawRecordingSettings",
       std::vector<ParamSpec>{
           {"enabled", kBool}, {"frequencyWeight", kInt}, {"timeWeight", kInt}, {"threshold", kInt}},
       SetRawRecordingSettings},
      {"Kavel3GetRawRecordingSettings", std::nullopt, GetRawRecordingSettings},
      {"Kavel3DeleteTest", std::vector<ParamSpec>{{"testId", kInt}}, DeleteTest},
      {"Kavel3DeleteAllTests", std::nullopt, DeleteAllTests},
      {"Kavel3SetDefaultTestSettings",
       std::vector<ParamSpec>{{"name", kStr}, {"duration", kInt}, {"delay", kInt}, {"channel", kInt}},
       SetDefaultTestSettings},
      {"Kavel3PerformFactoryReset", std::nullopt, PerformFactoryReset},
      {"Kavel3DisableTamper", std::nullopt, DisableTamper},
      {"Kavel3GetTamper", std::nullopt, GetTamper},
      {"Kavel3SetTheme", std::vector<ParamSpec>{{"theme", kInt}}, SetTheme},
      {"Kavel3GetTheme", std::nullopt, GetTheme},
  };
  return list;
}

// Built when the library loads, parameters first; read-only afterwards.
const ParameterTable kMethodParameters = [] {
  ParameterTable t;
  // emplace keeps the first row of a name and silently drops a later one. Both tables walk the
  // list in the same order, so even a duplicate name would leave them agreeing on the row.
  for (const auto& e : entries()) t.emplace(e.name, e.parameters);
  return t;
}();

const HandlerTable kMethodHandlers = [] {
  HandlerTable t;
  for (const auto& e : entries()) t.emplace(e.name, e.handler);
  return t;
}();

}  // namespace

const ParameterTable& MethodParameters() { return kMethodParameters; }
const HandlerTable& MethodHandlers() { return kMethodHandlers; }

Result DispatchCommand(zc::DeviceManager& devices, utils::Command command) {
  auto it = kMethodHandlers.find(command.method);
  // An unknown method ends here, before anything is sent to the instrument.
  if (it == kMethodHandlers.end()) return Error{kNoAnswer};
  // Task methods skip the busy check below: a status query or a cancel has to get through while
  // the task runs, and CreateTask itself refuses a second task. During a download, for example,
  // Kavel3GetTaskStatus returns the progress while Kavel3GetName gets kDeviceBusy.
  if (!it->second) return HandleAsyncCommand(devices, std::move(command));
  // A task holds the instrument's pipe; a command's frames would interleave with the task's.
  TaskManager* tasks = TaskManager::Existing();
  // With no task manager nothing counts as running. An ended task no longer blocks commands, even
  // while its entry is still kept for status queries.
  if (tasks && tasks->IsRunning(command.deviceId)) return Error{kDeviceBusy};
  return it->second(devices, std::move(command));
}

}  // namespace kavel3
