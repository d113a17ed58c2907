#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>

namespace utils {

enum class ParamType : uint8_t { kInteger = 0, kString = 1, kBoolean = 2 };

using ParamValue = std::variant<int64_t, std::string, bool>;

struct Parameter {
  ParamValue value;
  ParamType type = ParamType::kInteger;
};

struct ParamSpec {
  std::string key;
  ParamType type = ParamType::kInteger;
};

// A call whose arguments passed the checks, as the handlers receive it.
struct Command {
  std::string method;
  std::string deviceId;
  std::unordered_map<std::string, Parameter> parameters;

  // Readers for parameters the method's list guarantees.
  int64_t Int(const std::string& key) const { return std::get<int64_t>(parameters.at(key).value); }
  const std::string& Text(const std::string& key) const {
    return std::get<std::string>(parameters.at(key).value);
  }
  bool Bool(const std::string& key) const { return std::get<bool>(parameters.at(key).value); }
};

}  // namespace utils
