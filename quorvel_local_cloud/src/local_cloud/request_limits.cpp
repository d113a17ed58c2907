/*
 * Refuses bodies and names by size and content; a body's length is compared first, so the byte
 * scan for nesting runs over a bounded amount.
 */
#include "local_cloud/request_limits.h"

#include <string>

namespace quorvel::local_cloud::request_limits {

// One pass without recursion: {"a":[1,"]"]} gives 2, since the bracket in quotes is skipped.
int jsonDepth(const QByteArray& bytes, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : bytes) {
    if (inString) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > limit) return deepest;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

QString bodyRefusal(const QByteArray& body) {
  if (body.size() > kMaxBodyBytes) return QStringLiteral("Request payload size exceeds the limit");
  if (jsonDepth(body) > kMaxJsonDepth) return QStringLiteral("Request payload is nested too deeply");
  return {};
}

bool validName(const std::string& name) {
  return !name.empty() && static_cast<qsizetype>(name.size()) <= kMaxNameBytes &&
         name.find('\0') == std::string::npos;
}

// toStdString gives UTF-8, so the limit counts bytes, not characters: "é" uses two.
bool validName(const QString& name) { return validName(name.toStdString()); }

}  // namespace quorvel::local_cloud::request_limits
