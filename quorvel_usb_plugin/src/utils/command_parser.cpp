/*
 * Turns one call's argument map into a checked command. Validate compares the id, the method and
 * each listed parameter with the method table and remembers the parameter list; ExtractParameters
 * then copies the values that list names. Parse runs both in this order and moves the results out,
 * so a parser serves for one Parse.
 */
#include "utils/command_parser.h"

#include <cctype>

#include "kavel3/method_tables.h"

namespace utils {

using plugin_embedding::EncodableValue;

namespace {

const EncodableValue* lookup(const plugin_embedding::EncodableMap& map, const std::string& key) {
  auto it = map.find(EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

bool accepts(ParamType type, const EncodableValue& value) {
  switch (type) {
    case ParamType::kInteger:
      return value.IsInteger();
    case ParamType::kString:
      return value.Is<std::string>();
    case ParamType::kBoolean:
      return value.Is<bool>();
  }
  return false;
}

std::string lower(const std::string& s) {
  std::string out = s;
  // Cast first, because tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

CommandParser::CommandParser(const plugin_embedding::EncodableMap& arguments, std::string method)
    : arguments_(arguments), method_(std::move(method)) {}

// Compares the id's part before the colon, ignoring case: "KAVEL:0012" gives "kavel", which the
// method name must contain. An id without a colon is compared whole.
bool CommandParser::MethodMatchesDevice(const std::string& method, const std::string& id) {
  const std::string prefix = id.substr(0, id.find(':'));
  return lower(method).find(lower(prefix)) != std::string::npos;
}

bool CommandParser::Validate() {
  const EncodableValue* id = lookup(arguments_, "id");
  if (!id || !id->Is<std::string>()) return false;
  const std::string& deviceId = id->Get<std::string>();
  if (deviceId.find("KAVEL") == std::string::npos) return false;
  const auto& table = kavel3::MethodParameters();
  auto entry = table.find(method_);
  if (entry == table.end()) return false;
  if (!MethodMatchesDevice(method_, deviceId)) return false;
  // An entry without a list takes no parameters; specs_ stays null and ExtractParameters does
  // nothing.
  if (!entry->second) return true;
  specs_ = &*entry->second;
  for (const ParamSpec& spec : *specs_) {
    const EncodableValue* value = lookup(arguments_, spec.key);
    // A missing key or a wrong type rejects the whole call; keys in the map that the list does not
    // name are ignored.
    if (!value || !accepts(spec.type, *value)) return false;
  }
  return true;
}

// Needs a successful Validate first: the lookup result is dereferenced unchecked, and the types
// are taken as matching.
void CommandParser::ExtractParameters() {
  if (!specs_) return;
  for (const ParamSpec& spec : *specs_) {
    const EncodableValue& value = *lookup(arguments_, spec.key);
    Parameter p;
    p.type = spec.type;
    switch (spec.type) {
      case ParamType::kInteger:
        p.value = value.LongValue();
        break;
      case ParamType::kString:
        p.value = value.Get<std::string>();
        break;
      case ParamType::kBoolean:
        p.value = value.Get<bool>();
        break;
    }
    parameters_[spec.key] = std::move(p);
  }
}

std::optional<Command> CommandParser::Parse() {
  if (!Validate()) return std::nullopt;
  ExtractParameters();
  Command command;
  command.deviceId = lookup(arguments_, "id")->Get<std::string>();
  command.method = std::move(method_);
  command.parameters = std::move(parameters_);
  return command;
}

}  // namespace utils
