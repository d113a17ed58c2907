#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kavel3/result.h"
#include "utils/command.h"

namespace zc {
class DeviceManager;
}

namespace kavel3 {

using CommandHandler = Result (*)(zc::DeviceManager&, utils::Command);

using ParameterTable = std::unordered_map<std::string, std::optional<std::vector<utils::ParamSpec>>>;
using HandlerTable = std::unordered_map<std::string, CommandHandler>;  // nullptr: a task method

const ParameterTable& MethodParameters();
const HandlerTable& MethodHandlers();

// Runs the handler of a command that passed the parser.
Result DispatchCommand(zc::DeviceManager& devices, utils::Command command);

// Served by the task manager.
Result HandleAsyncCommand(zc::DeviceManager& devices, utils::Command command);

}  // namespace kavel3
