// Turns the per-locale text tables into the typed translation accessor.
//
// Usage: quorvel_i18n_generator <out-header> <out-source> <locale>=<table> [<locale>=<table> ...]
// The first locale is the base one: it declares every template's parameters; the others must hold the
// same keys in the same order and the same placeholders per template. Any mismatch fails the build.
//
// Table line:   dotted.key[(param, ...)] = "text"   [# comment]
// In a text, {name} is a template placeholder, ${name} the value of a setting, and \n \" \\ \t escapes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Piece {
  bool isArg = false;
  bool isSetting = false;
  std::string text;  // literal UTF-8 text, or the placeholder / setting name
};

struct Entry {
  std::string key;
  std::vector<std::string> params;  // declared parameter list (base locale)
  bool declaredParams = false;
  std::vector<Piece> pieces;
  std::string raw;  // the text with escapes resolved, placeholders as written
  int line = 0;

  bool isTemplate() const {
    return std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.isArg; });
  }
  bool hasSetting() const {
    return std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.isSetting; });
  }
  std::set<std::string> placeholders() const {
    std::set<std::string> out;
    for (const auto& p : pieces) {
      if (p.isArg) out.insert(p.text);
    }
    return out;
  }
};

struct Table {
  std::string locale;
  std::string path;
  std::vector<Entry> entries;
};

int g_errors = 0;

void fail(const std::string& where, int line, const std::string& what) {
  std::cerr << where;
  if (line > 0) std::cerr << ":" << line;
  std::cerr << ": error: " << what << "\n";
  ++g_errors;
}

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

bool isIdentifier(const std::string& s) {
  if (s.empty() || !isIdentStart(s[0])) return false;
  return std::all_of(s.begin(), s.end(), isIdentChar);
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Splits the unescaped text into literal pieces, {placeholders} and ${settings}.
bool splitPieces(const std::string& text, std::vector<Piece>& out, std::string& error) {
  std::string lit;
  auto flush = [&] {
    if (!lit.empty()) out.push_back({false, false, lit});
    lit.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool setting = c == '$' && i + 1 < text.size() && text[i + 1] == '{';
    if (c == '{' || setting) {
      const std::size_t open = setting ? i + 1 : i;
      const auto close = text.find('}', open);
      if (close == std::string::npos) {
        error = "unclosed '{'";
        return false;
      }
      const std::string name = text.substr(open + 1, close - open - 1);
      if (!isIdentifier(name)) {
        error = "bad placeholder name '" + name + "'";
        return false;
      }
      flush();
      out.push_back({!setting, setting, name});
      i = close;
    } else if (c == '}') {
      error = "stray '}'";
      return false;
    } else {
      lit += c;
    }
  }
  flush();
  return true;
}

bool parseLine(const std::string& line, Entry& e, std::string& error) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) {
    error = "expected 'key = \"text\"'";
    return false;
  }
  std::string head = trim(line.substr(0, eq));
  const auto paren = head.find('(');
  if (paren != std::string::npos) {
    if (head.back() != ')') {
      error = "unclosed parameter list";
      return false;
    }
    const std::string list = head.substr(paren + 1, head.size() - paren - 2);
    for (auto& p : split(list, ',')) {
      const std::string name = trim(p);
      if (!isIdentifier(name)) {
        error = "bad parameter name '" + name + "'";
        return false;
      }
      if (std::find(e.params.begin(), e.params.end(), name) != e.params.end()) {
        error = "parameter '" + name + "' listed twice";
        return false;
      }
      e.params.push_back(name);
    }
    e.declaredParams = true;
    head = trim(head.substr(0, paren));
  }
  const auto parts = split(head, '.');
  if (parts.size() < 3) {
    error = "key '" + head + "' needs a group, a subgroup and a name";
    return false;
  }
  for (const auto& p : parts) {
    if (!isIdentifier(p) || !(p[0] >= 'a' && p[0] <= 'z')) {
      error = "bad key part '" + p + "' (lower camel case identifiers only)";
      return false;
    }
  }
  e.key = head;

  std::size_t i = line.find_first_not_of(" \t", eq + 1);
  if (i == std::string::npos || line[i] != '"') {
    error = "text must be in double quotes";
    return false;
  }
  std::string text;
  bool closed = false;
  for (++i; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      closed = true;
      ++i;
      break;
    }
    if (c == '\\') {
      if (i + 1 >= line.size()) break;
      const char n = line[++i];
      switch (n) {
        case 'n':
          text += '\n';
          break;
        case 't':
          text += '\t';
          break;
        case '"':
          text += '"';
          break;
        case '\\':
          text += '\\';
          break;
        default:
          error = std::string("unknown escape '\\") + n + "'";
          return false;
      }
    } else {
      text += c;
    }
  }
  if (!closed) {
    error = "unclosed text";
    return false;
  }
  const std::string rest = trim(line.substr(i));
  if (!rest.empty() && rest[0] != '#') {
    error = "unexpected characters after the text";
    return false;
  }
  if (text.empty()) {
    error = "empty text";
    return false;
  }
  e.raw = text;
  return splitPieces(text, e.pieces, error);
}

bool readTable(Table& t) {
  std::ifstream in(t.path, std::ios::binary);
  if (!in) {
    fail(t.path, 0, "cannot read the table");
    return false;
  }
  std::string line;
  int n = 0;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string s = trim(line);
    if (s.empty() || s[0] == '#') continue;
    Entry e;
    e.line = n;
    std::string error;
    if (!parseLine(line, e, error)) {
      fail(t.path, n, error);
      continue;
    }
    if (!seen.insert(e.key).second) {
      fail(t.path, n, "key '" + e.key + "' appears twice");
      continue;
    }
    t.entries.push_back(std::move(e));
  }
  return true;
}

// Checks one table's own rules; `base` is null for the base table.
void checkTable(Table& t, const Table* base) {
  std::map<std::string, const Entry*> baseByKey;
  if (base) {
    for (const auto& e : base->entries) baseByKey[e.key] = &e;
  }
  for (auto& e : t.entries) {
    const auto ph = e.placeholders();
    if (e.isTemplate() && e.hasSetting()) {
      fail(t.path, e.line, "a template cannot also hold a setting value");
    }
    if (!base) {
      const std::set<std::string> declared(e.params.begin(), e.params.end());
      if (ph != declared) {
        fail(t.path, e.line, "placeholders of '" + e.key + "' do not match its parameter list");
        continue;
      }
      // Callers name the arguments in this order, so it follows the base text.
      std::vector<std::string> appearance;
      for (const auto& p : e.pieces) {
        if (p.isArg && std::find(appearance.begin(), appearance.end(), p.text) == appearance.end()) {
          appearance.push_back(p.text);
        }
      }
      if (appearance != e.params) {
        fail(t.path, e.line, "parameter list of '" + e.key + "' must follow the order of its placeholders");
      }
      continue;
    }
    const auto it = baseByKey.find(e.key);
    if (it == baseByKey.end()) continue;  // reported by the key-set check
    const Entry& b = *it->second;
    if (e.declaredParams && e.params != b.params) {
      fail(t.path, e.line, "parameter list of '" + e.key + "' differs from the " + base->locale + " table");
    }
    e.params = b.params;
    const std::set<std::string> expected(b.params.begin(), b.params.end());
    if (ph != expected) {
      fail(t.path, e.line, "placeholders of '" + e.key + "' differ from the " + base->locale + " table");
    }
  }
  if (!base) return;
  std::set<std::string> own;
  for (const auto& e : t.entries) own.insert(e.key);
  for (const auto& b : base->entries) {
    if (!own.count(b.key)) fail(t.path, 0, "missing key '" + b.key + "' of the " + base->locale + " table");
  }
  for (const auto& e : t.entries) {
    if (!baseByKey.count(e.key))
      fail(t.path, e.line, "key '" + e.key + "' is not in the " + base->locale + " table");
  }
  if (g_errors == 0) {
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
      if (t.entries[i].key != base->entries[i].key) {
        fail(
            t.path, t.entries[i].line,
            "key order differs from the " + base->locale + " table: expected '" + base->entries[i].key + "'");
        break;
      }
    }
  }
}

// ---- naming -------------------------------------------------------------------------------------

const std::set<std::string>& reservedWords() {
  static const std::set<std::string> words = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
      "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval",
      "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
      "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
      "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
      "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
      "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
      "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
      "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
      "wchar_t", "while", "xor", "xor_eq",
      // Qt keyword macros and common C macros that would break a member of that name.
      "emit", "signals", "slots", "foreach", "forever", "major", "minor", "errno", "assert"};
  return words;
}

std::string memberName(const std::string& key) { return reservedWords().count(key) ? key + "_" : key; }

std::string typeName(const std::string& part) {
  std::string s = part;
  s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// ---- tree ---------------------------------------------------------------------------------------

struct Node {
  std::string name;  // key part
  std::vector<std::unique_ptr<Node>> children;
  std::vector<const Entry*> texts;                  // base entries in table order
  std::vector<std::pair<bool, std::size_t>> order;  // (isChild, index) in first-appearance order
  Node* child(const std::string& n) {
    for (auto& c : children) {
      if (c->name == n) return c.get();
    }
    children.push_back(std::make_unique<Node>());
    children.back()->name = n;
    order.emplace_back(true, children.size() - 1);
    return children.back().get();
  }
};

void buildTree(Node& root, const Table& base) {
  std::set<std::string> textKeys;
  for (const auto& e : base.entries) textKeys.insert(e.key);
  for (const auto& e : base.entries) {
    const auto parts = split(e.key, '.');
    std::string prefix;
    Node* n = &root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      prefix += (i ? "." : "") + parts[i];
      if (textKeys.count(prefix)) fail(base.path, e.line, "'" + prefix + "' is both a text and a group");
      n = n->child(parts[i]);
    }
    n->texts.push_back(&e);
    n->order.emplace_back(false, n->texts.size() - 1);
  }
}

void checkNames(const Node& n, const std::string& typeOfNode, const std::string& where) {
  std::set<std::string> names;
  auto add = [&](const std::string& id) {
    if (id == typeOfNode || !names.insert(id).second) {
      fail(where, 0, "generated name '" + id + "' clashes inside " + typeOfNode);
    }
  };
  for (const auto& c : n.children) {
    add(typeName(c->name));
    add(memberName(c->name));
  }
  for (const Entry* e : n.texts) {
    const auto parts = split(e->key, '.');
    const std::string m = memberName(parts.back());
    add(m);
    if (e->isTemplate()) {
      add(typeName(parts.back()) + "Args");
      add(m + "Template_");
    }
  }
  for (const auto& c : n.children) checkNames(*c, typeName(c->name), where);
}

// ---- output -------------------------------------------------------------------------------------

// A UTF-8 string as the body of a C++ u"" literal, non-ASCII as universal character names.
std::string u16Literal(const std::string& s, std::size_t& units, const std::string& where) {
  std::ostringstream out;
  units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0;
    int len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      fail(where, 0, "invalid UTF-8 in a text");
      return {};
    }
    if (i + static_cast<std::size_t>(len) > s.size()) {
      fail(where, 0, "truncated UTF-8 in a text");
      return {};
    }
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    if (cp == '\\' || cp == '"') {
      out << '\\' << static_cast<char>(cp);
    } else if (cp == '\n') {
      out << "\\n";
    } else if (cp == '\t') {
      out << "\\t";
    } else if (cp == '?') {
      out << "\\?";  // no trigraph surprises
    } else if (cp < 0x20 || cp == 0x7F) {
      fail(where, 0, "control character in a text");
      return {};
    } else if (cp < 0x80) {
      out << static_cast<char>(cp);
    } else {
      char buf[16];
      if (cp > 0xFFFF) {
        std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(cp));
      } else {
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
      }
      out << buf;
    }
    units += cp > 0xFFFF ? 2 : 1;
  }
  return out.str();
}

std::string lit(const std::string& s, const std::string& where) {
  std::size_t units = 0;
  return "u\"" + u16Literal(s, units, where) + "\"";
}

void writeStruct(std::ostream& h, const Node& n, int depth) {
  const std::string in(static_cast<std::size_t>(depth) * 2, ' ');
  for (const auto& [isChild, idx] : n.order) {
    if (isChild) {
      const Node& c = *n.children[idx];
      h << in << "struct " << typeName(c.name) << " {\n";
      writeStruct(h, c, depth + 1);
      h << in << "} " << memberName(c.name) << ";\n";
      continue;
    }
    const Entry& e = *n.texts[idx];
    const std::string last = split(e.key, '.').back();
    const std::string m = memberName(last);
    if (!e.isTemplate()) {
      h << in << "QString " << m << ";\n";
      continue;
    }
    const std::string args = typeName(last) + "Args";
    h << in << "struct " << args << " {\n";
    for (const auto& p : e.params) h << in << "  TranslationArg " << p << ";\n";
    h << in << "};\n";
    h << in << "QString " << m << "(const " << args << "& args) const { return " << m << "Template_.render({";
    for (std::size_t i = 0; i < e.params.size(); ++i)
      h << (i ? ", " : "") << "args." << e.params[i] << ".text()";
    h << "}); }\n";
    h << in << "TranslationTemplate " << m << "Template_;\n";
  }
}

std::string memberPath(const std::string& key) {
  std::string out;
  for (const auto& p : split(key, '.')) out += (out.empty() ? "" : ".") + memberName(p);
  return out;
}

std::string localeSuffix(const std::string& locale) { return typeName(locale); }

void writeSource(std::ostream& s, const std::vector<Table>& tables) {
  const Table& base = tables.front();
  s << "// Generated by quorvel_i18n_generator from the locale tables. Do not edit.\n"
       "#include \"i18n/translations.h\"\n\n"
       "namespace {\n\n";
  // Template pieces, one array per template and locale.
  for (const auto& t : tables) {
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
      const Entry& e = t.entries[i];
      if (!e.isTemplate()) continue;
      s << "constexpr TranslationTemplate::Piece k" << localeSuffix(t.locale) << "Pieces" << i << "[] = {";
      bool first = true;
      for (const auto& p : e.pieces) {
        s << (first ? "" : ", ");
        first = false;
        if (p.isArg) {
          const auto idx = std::find(e.params.begin(), e.params.end(), p.text) - e.params.begin();
          s << "{nullptr, 0, " << idx << "}";
        } else {
          std::size_t units = 0;
          const std::string body = u16Literal(p.text, units, t.path);
          s << "{u\"" << body << "\", " << units << ", -1}";
        }
      }
      s << "};\n";
    }
  }
  s << "\n}  // namespace\n\n";

  for (const auto& t : tables) {
    s << "void fillTranslations" << localeSuffix(t.locale) << "(Translations& tr) {\n";
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
      const Entry& e = t.entries[i];
      const std::string path = memberPath(e.key);
      if (e.isTemplate()) {
        s << "  tr." << path << "Template_ = TranslationTemplate(k" << localeSuffix(t.locale) << "Pieces" << i
          << ");\n";
      } else {
        s << "  tr." << path << " = QStringLiteral(" << lit(e.raw, t.path) << ");\n";
      }
    }
    s << "}\n\n";
  }

  s << "void applyTranslationSettings(Translations& tr, AppLocale locale, const TranslationSettingLookup& "
       "value) {\n"
       "  switch (locale) {\n";
  for (const auto& t : tables) {
    s << "    case AppLocale::" << t.locale << ":\n";
    for (const auto& e : t.entries) {
      if (!e.hasSetting()) continue;
      s << "      tr." << memberPath(e.key) << " = substituteTranslationSettings(" << lit(e.raw, t.path)
        << ", locale, value);\n";
    }
    s << "      break;\n";
  }
  s << "  }\n}\n\n";

  s << "std::optional<TranslationEntry> Translations::operator[](QStringView key) const {\n";
  for (const auto& e : base.entries) {
    const std::string path = memberPath(e.key);
    s << "  if (key == " << lit(e.key, base.path) << ") return ";
    if (e.isTemplate()) {
      s << "TranslationEntry(" << path << "Template_, {";
      for (std::size_t i = 0; i < e.params.size(); ++i)
        s << (i ? ", " : "") << "QStringLiteral(\"" << e.params[i] << "\")";
      s << "});\n";
    } else {
      s << "TranslationEntry(" << path << ");\n";
    }
  }
  s << "  return std::nullopt;\n}\n\n";

  s << "const QStringList& Translations::keys() {\n  static const QStringList list = {\n";
  for (const auto& e : base.entries) s << "      QStringLiteral(" << lit(e.key, base.path) << "),\n";
  s << "  };\n  return list;\n}\n\n";

  std::set<std::string> settings;
  for (const auto& t : tables) {
    for (const auto& e : t.entries) {
      for (const auto& p : e.pieces) {
        if (p.isSetting) settings.insert(p.text);
      }
    }
  }
  s << "const QStringList& Translations::settingNames() {\n  static const QStringList list = {\n";
  for (const auto& n : settings) s << "      QStringLiteral(\"" << n << "\"),\n";
  s << "  };\n  return list;\n}\n";
}

void writeHeader(std::ostream& h, const Node& root, const std::vector<Table>& tables) {
  const Table& base = tables.front();
  h << "// Generated by quorvel_i18n_generator from the locale tables. Do not edit.\n"
       "// Included by i18n/translations.h; include that header instead.\n"
       "#pragma once\n\n"
       "#include <optional>\n\n"
       "#include <QString>\n"
       "#include <QStringList>\n"
       "#include <QStringView>\n\n"
       "#include \"i18n/translation_support.h\"\n\n"
       "// The texts of one locale. Members follow the dotted keys; templates take their named arguments.\n"
       "struct Translations {\n";
  writeStruct(h, root, 1);
  h << "\n"
       "  // The locale's own value for a full dotted key, or nothing (no fallback, groups give nothing).\n"
       "  std::optional<TranslationEntry> operator[](QStringView key) const;\n"
       "  // Every dotted key, in table order.\n"
       "  static const QStringList& keys();\n"
       "  // Names of the settings whose values some texts show.\n"
       "  static const QStringList& settingNames();\n"
       "};\n\n"
       "// Number of keys in every locale's table.\n"
       "inline constexpr int kTranslationKeyCount = "
    << base.entries.size() << ";\n\n";
  h << "// Filled by the generated tables; used by LocaleSettings.\n";
  for (const auto& t : tables)
    h << "void fillTranslations" << localeSuffix(t.locale) << "(Translations& tr);\n";
  h << "void applyTranslationSettings(Translations& tr, AppLocale locale, const TranslationSettingLookup& "
       "value);\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: " << argv[0] << " <out-header> <out-source> <locale>=<table>...\n";
    return 2;
  }
  std::vector<Table> tables;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos || !isIdentifier(arg.substr(0, eq))) {
      std::cerr << "bad argument '" << arg << "'\n";
      return 2;
    }
    tables.push_back({arg.substr(0, eq), arg.substr(eq + 1), {}});
  }
  for (auto& t : tables) readTable(t);
  if (g_errors) return 1;
  checkTable(tables.front(), nullptr);
  for (std::size_t i = 1; i < tables.size(); ++i) checkTable(tables[i], &tables.front());
  Node root;
  buildTree(root, tables.front());
  checkNames(root, "Translations", tables.front().path);
  if (g_errors) return 1;

  std::ostringstream header;
  std::ostringstream source;
  writeHeader(header, root, tables);
  writeSource(source, tables);
  if (g_errors) return 1;

  // Rewrite only on change so that dependants do not rebuild for nothing.
  auto writeIfChanged = [](const std::string& path, const std::string& content) {
    std::ifstream old(path, std::ios::binary);
    if (old) {
      std::stringstream cur;
      cur << old.rdbuf();
      if (cur.str() == content) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
  };
  if (!writeIfChanged(argv[1], header.str()) || !writeIfChanged(argv[2], source.str())) {
    std::cerr << "cannot write the generated files\n";
    return 1;
  }
  return 0;
}
