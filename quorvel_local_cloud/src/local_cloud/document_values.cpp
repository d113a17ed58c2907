/*
 * Validates, orders and fingerprints typed values, JSON objects whose member name (integerValue,
 * mapValue and so on) gives the type and whose member value gives the content. Each public
 * operation first asks typeKey and typeRank for the type and then branches on the rank, calling
 * itself again for array elements and map fields. Small parsers turn integers, doubles and
 * timestamps into native numbers, so that validation, comparison and keys read a text alike.
 * Values should pass isValid before they reach compare, which assumes content of the right kind.
 * Nothing is kept between calls.
 */
#include "local_cloud/document_values.h"

#include "local_cloud/request_limits.h"

#include "cloud_terms/document_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace quorvel::local_cloud::document_values {

namespace {

using cloud_terms::document_size::typeKey;
using cloud_terms::document_size::typeRank;

// Takes a JSON integer or a text that is a decimal integer from end to end. from_chars reports
// overflow and stops at the first foreign character, so "12x", "", "+5" and "9223372036854775808"
// all give nullopt.
std::optional<long long> integerOf(const Json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  long long out = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return out;
}

// A double travels as a JSON number or, for the values JSON has no number for, as "NaN", "Infinity" or
// "-Infinity".
std::optional<double> doubleOf(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// Needs a value whose single member is a number type, since it reads the first member unchecked.
// Unreadable content counts as 0 instead of failing.
double numberOf(const Json& v) {
  const auto& key = typeKey(v);
  const Json& inner = v.begin().value();
  if (key == "integerValue") return static_cast<double>(integerOf(inner).value_or(0));
  return doubleOf(inner).value_or(0.0);
}

// Checks the length itself, so a caller may ask for positions beyond the end of a short text and
// get nullopt.
std::optional<int> digits(const std::string& s, size_t at, size_t count) {
  if (at + count > s.size()) return std::nullopt;
  int out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    out = out * 10 + (s[i] - '0');
  }
  return out;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int y, int m, int d) {
  // Counts years from March, which puts the leap day at the end of a year. For 1970-01-01, y
  // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Integer division truncates toward zero; subtracting 399 first makes it round down for negative
  // years. January of year 0000 gives y = -1, which belongs to era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<Instant> timestampOf(const std::string& s) {
  // YYYY-MM-DDTHH:MM:SS[.f{1,9}](Z|+HH:MM|-HH:MM)
  const auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  const auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  // The order matters: the digit checks and the size test come before any s[...] is read, so a
  // short text is refused without indexing past its end.
  if (!year || !month || !day || !hour || !minute || !second || s.size() < 20 || s[4] != '-' || s[7] != '-' ||
      (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds and becomes the same instant as second 0 of the next
  // minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  size_t at = 19;
  std::int32_t nanos = 0;
  if (s[at] == '.') {
    size_t n = 0;
    for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++n) {
      // Digits after the ninth are counted but not added, so nanos cannot overflow before the
      // length is refused below.
      if (n < 9) nanos = nanos * 10 + (s[at] - '0');
    }
    if (n == 0 || n > 9) return std::nullopt;
    // Scales the fraction to nanoseconds: ".5" leaves nanos 5 and n 1, and eight multiplications
    // make 500000000.
    for (; n < 9; ++n) nanos *= 10;
  }
  std::int64_t offsetSec = 0;
  // Nothing to do for "Z": the offset stays 0. The branch exists so that the text is not refused
  // by the last else.
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z') && at + 1 == s.size()) {
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-') && at + 6 == s.size() && s[at + 3] == ':') {
    const auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offsetSec = (*oh * 3600 + *om * 60) * (s[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // The offset is subtracted to reach UTC: 1970-01-01T01:00:00+01:00 gives 0. Nanos count forward
  // even before 1970, so 1969-12-31T23:59:59.5Z is second -1 with 500000000 nanos, and comparing
  // seconds, then nanos, keeps time order.
  const std::int64_t seconds =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offsetSec;
  return Instant{seconds, nanos};
}

namespace {

// With NaN both tests fail and the result is 0, so callers must deal with NaN before coming here.
template <typename T>
int cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

constexpr double kTwoTo63 = 9223372036854775808.0;

// NaN sorts before every other number.
int compareIntegerDouble(long long i, double d) {
  if (std::isnan(d)) return 1;
  // These bounds also catch the infinities and must precede the cast below, which is undefined for
  // a double outside the range of long long. -2^63 itself fits, hence the strict test on that
  // side.
  if (d >= kTwoTo63) return -1;
  if (d < -kTwoTo63) return 1;
  const double whole = std::trunc(d);
  const auto wholeInt = static_cast<long long>(whole);
  if (i != wholeInt) return i < wholeInt ? -1 : 1;
  // The whole parts are equal here, so the fraction truncated away decides: 3 is below 3.5, and -3
  // is above -3.5.
  const double fraction = d - whole;
  return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

// Returns a reference into `v`, or to a shared empty object when the list is absent, so the result
// must not outlive `v`. The empty object has size 0 and iterates over nothing, which serves arrays
// and maps alike.
const Json& members(const Json& v, const char* container, const char* list) {
  static const Json empty = Json::object();
  const Json& inner = v.begin().value();
  if (inner.is_object() && inner.contains(list)) return inner[list];
  (void)container;
  return empty;
}

}  // namespace

bool isValid(const Json& value) {
  const auto& key = typeKey(value);
  if (key.empty()) return false;
  const Json& inner = value.begin().value();
  switch (typeRank(key)) {
    case 0:
      return inner.is_null() || inner == "NULL_VALUE";
    case 1:
      return inner.is_boolean();
    case 2:
      return key == "integerValue" ? integerOf(inner).has_value() : doubleOf(inner).has_value();
    case 3:
      return inner.is_string() && timestampOf(inner.get<std::string>()).has_value();
    case 4:
    case 5:
    case 6:
      return inner.is_string();
    case 7:
      return inner.is_object();
    case 8: {
      if (!inner.is_object()) return false;
      // An array without "values" is a valid empty array, as a map without "fields" is a valid
      // empty map; members() reads them the same way.
      if (!inner.contains("values")) return true;
      if (!inner["values"].is_array()) return false;
      // As in the hosted database, an array holds no array directly (one inside a map it may hold); an
      // array of empty arrays would also be a document of any length that counts nothing.
      for (const auto& e : inner["values"]) {
        if (typeRank(typeKey(e)) == 8 || !isValid(e)) return false;
      }
      return true;
    }
    case 9: {
      if (!inner.is_object()) return false;
      if (!inner.contains("fields")) return true;
      if (!inner["fields"].is_object()) return false;
      for (const auto& [k, e] : inner["fields"].items()) {
        if (!request_limits::validName(k) || !isValid(e)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Returns -1, 0 or 1, with the type's rank deciding before any content. Booleans and the text
// types are read with get<>, which throws on content of another kind; unreadable numbers count as
// 0.
int compare(const Json& a, const Json& b) {
  const auto& ka = typeKey(a);
  const auto& kb = typeKey(b);
  const int ra = typeRank(ka);
  const int rb = typeRank(kb);
  if (ra != rb) return cmp(ra, rb);
  if (ra < 0) return 0;
  const Json& ia = a.begin().value();
  const Json& ib = b.begin().value();
  switch (ra) {
    case 0:
      return 0;
    case 1:
      return cmp(ia.get<bool>(), ib.get<bool>());
    case 2: {
      const bool intA = ka == "integerValue";
      const bool intB = kb == "integerValue";
      if (intA && intB) return cmp(integerOf(ia).value_or(0), integerOf(ib).value_or(0));
      // An integer and a double compare by their exact values: 2^53 + 1 is not the double 2^53.
      if (intA) return compareIntegerDouble(integerOf(ia).value_or(0), numberOf(b));
      // The arguments are swapped so that the integer comes first, hence the negation.
      if (intB) return -compareIntegerDouble(integerOf(ib).value_or(0), numberOf(a));
      const double da = numberOf(a);
      const double db = numberOf(b);
      // Comparing "is a number" flags puts NaN first (false before true) and makes two NaNs equal.
      if (std::isnan(da) || std::isnan(db)) return cmp(!std::isnan(da), !std::isnan(db));
      return cmp(da, db);
    }
    case 3: {
      // As times: "…:00Z" and "…:00.000+00:00" are one instant; an unreadable text sorts first.
      const auto ta = ia.is_string() ? timestampOf(ia.get<std::string>()) : std::nullopt;
      const auto tb = ib.is_string() ? timestampOf(ib.get<std::string>()) : std::nullopt;
      if (!ta || !tb) return cmp(ta.has_value(), tb.has_value());
      return cmp(std::pair(ta->seconds, ta->nanos), std::pair(tb->seconds, tb->nanos));
    }
    case 7:
      return cmp(ia.dump(), ib.dump());
    case 8: {
      const Json& va = members(a, "arrayValue", "values");
      const Json& vb = members(b, "arrayValue", "values");
      // The first differing element decides, and a prefix sorts before the longer array: [1, 2] is
      // before [1, 2, 3], but [2] is after [1, 9].
      const size_t n = std::min(va.size(), vb.size());
      for (size_t i = 0; i < n; ++i) {
        if (const int c = compare(va[i], vb[i]); c != 0) return c;
      }
      return cmp(va.size(), vb.size());
    }
    case 9: {
      // Maps compare by their keys in sorted order, then by value.
      const Json& fa = members(a, "mapValue", "fields");
      const Json& fb = members(b, "mapValue", "fields");
      std::map<std::string, const Json*> sa, sb;
      for (auto it = fa.begin(); it != fa.end(); ++it) sa[it.key()] = &it.value();
      for (auto it = fb.begin(); it != fb.end(); ++it) sb[it.key()] = &it.value();
      auto ia2 = sa.begin();
      auto ib2 = sb.begin();
      for (; ia2 != sa.end() && ib2 != sb.end(); ++ia2, ++ib2) {
        // At each position the key decides before the value: {a: 5} is before {b: 1}. Only when
        // all shared positions match does the smaller map come first.
        if (const int c = cmp(ia2->first, ib2->first); c != 0) return c;
        if (const int c = compare(*ia2->second, *ib2->second); c != 0) return c;
      }
      return cmp(sa.size(), sb.size());
    }
    default:
      return cmp(ia.get<std::string>(), ib.get<std::string>());
  }
}

// Testing the rank of `a` is enough: if only `b` has an unknown type, the ranks differ and compare
// is not 0. Without the test, two unknown types would count as equal.
bool equal(const Json& a, const Json& b) { return typeRank(typeKey(a)) >= 0 && compare(a, b) == 0; }

namespace {

// The length prefix keeps neighbouring texts apart whatever characters they contain: ["a", "b"]
// becomes "[s1:as1:b]", while ["as1:b"] becomes "[s5:as1:b]".
void appendText(std::string& out, char tag, const std::string& text) {
  out += tag;
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

// Must treat as the same whatever compare finds equal among valid values, so a change to one needs
// the matching change in the other. Each piece carries its own end or length, so nested pieces can
// be joined without ambiguity.
void appendKey(std::string& out, const Json& v) {
  const auto& key = typeKey(v);
  const int rank = typeRank(key);
  if (rank < 0) {
    out += '?';
    return;
  }
  const Json& inner = v.begin().value();
  const auto textOf = [&inner]() -> const std::string& {
    // Static because the lambda returns a reference, which would dangle if it named a local.
    static const std::string none;
    return inner.is_string() ? inner.get_ref<const std::string&>() : none;
  };
  switch (rank) {
    case 0:
      out += 'z';
      return;
    case 1:
      out += inner.is_boolean() && inner.get<bool>() ? 'T' : 'F';
      return;
    case 2: {
      // A whole number has one key whether it came as an integer or a double (1 and 1.0, 0 and -0.0).
      if (key == "integerValue") {
        out += 'i' + std::to_string(integerOf(inner).value_or(0)) + ';';
        return;
      }
      const double d = numberOf(v);
      if (std::isnan(d)) {
        out += "nan;";
      } else if (d == std::trunc(d) && d >= -kTwoTo63 && d < kTwoTo63) {
        out += 'i' + std::to_string(static_cast<long long>(d)) + ';';
      } else {
        char buffer[40];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, so different doubles keep different keys.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
        out += 'd';
        out.append(buffer, ec == std::errc() ? end : buffer);
        out += ';';
      }
      return;
    }
    case 3: {
      const auto t = inner.is_string() ? timestampOf(inner.get<std::string>()) : std::nullopt;
      // Built from the parsed instant, so different spellings of one time share a key:
      // 1970-01-01T00:00:01.5Z and 1970-01-01T01:00:01.500+01:00 both give "t1.500000000;".
      out += t ? 't' + std::to_string(t->seconds) + '.' + std::to_string(t->nanos) + ';' : std::string("t?;");
      return;
    }
    case 4:
      return appendText(out, 's', textOf());
    case 5:
      return appendText(out, 'b', textOf());
    case 6:
      return appendText(out, 'r', textOf());
    case 7:
      return appendText(out, 'g', inner.dump());
    case 8: {
      out += '[';
      for (const auto& e : members(v, "arrayValue", "values")) appendKey(out, e);
      out += ']';
      return;
    }
    case 9: {
      // Sorted by name so that the key does not depend on the order in which the object yields its
      // fields.
      std::map<std::string, const Json*> sorted;
      const Json& fields = members(v, "mapValue", "fields");
      for (auto it = fields.begin(); it != fields.end(); ++it) sorted[it.key()] = &it.value();
      out += '{';
      for (const auto& [k, e] : sorted) {
        appendText(out, 'k', k);
        appendKey(out, *e);
      }
      out += '}';
      return;
    }
    default:
      out += '?';
      return;
  }
}

}  // namespace

std::string equalityKey(const Json& value) {
  std::string out;
  appendKey(out, value);
  return out;
}

// DocumentStore::put writes this text and records its length as stored_bytes, so a form passed to
// put ready-made must come from here.
std::string storedForm(const Json& fields) { return fields.dump(); }

// Serializes everything just to count bytes; a caller that also writes the document can make the
// text once and hand it to put.
std::int64_t storedFormSize(const Json& fields) { return std::int64_t(storedForm(fields).size()); }

std::optional<std::string> stringOf(const Json& value) {
  if (typeKey(value) != "stringValue" || !value.begin().value().is_string()) return std::nullopt;
  return value.begin().value().get<std::string>();
}

}  // namespace quorvel::local_cloud::document_values
