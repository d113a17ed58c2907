#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugin_embedding/encodable_value.h"
#include "utils/command.h"

namespace utils {

// Checks one call's argument map against the method and parameter tables and yields the command.
// Lives for one call; borrows the map.
class CommandParser {
 public:
  CommandParser(const plugin_embedding::EncodableMap& arguments, std::string method);

  std::optional<Command> Parse();
  bool Validate();
  void ExtractParameters();
  static bool MethodMatchesDevice(const std::string& method, const std::string& id);

 private:
  const plugin_embedding::EncodableMap& arguments_;
  std::string method_;
  const std::vector<ParamSpec>* specs_ = nullptr;
  std::unordered_map<std::string, Parameter> parameters_;
};

}  // namespace utils
