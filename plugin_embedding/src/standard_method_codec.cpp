/*
 * Turns values, method calls and reply envelopes into a tagged byte form and back. Writer appends
 * a tag and then a payload for each value, and Reader walks the same layout with a cursor, so the
 * two must change together. Padding is counted from the first byte of the buffer, which is why one
 * Writer or Reader handles a whole message, envelope byte included. Lists and maps recurse through
 * Value on both sides. A failed read returns false up the chain, and the Decode functions hand on
 * the first error text.
 */
#include "plugin_embedding/standard_method_codec.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace plugin_embedding::standard_codec {

// Raw and the typed lists copy object memory to and from the buffer, so the wire is little-endian
// only because the host is. A big-endian build would need byte swaps in both classes.
static_assert(std::endian::native == std::endian::little, "the codec copies values in host order");

namespace {

// These numbers are the wire format, so changing one makes existing messages unreadable. 5 is not
// assigned and ends in the default branch of Reader::Value.
enum Tag : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// The buffer belongs to the caller and must outlive the Writer. It has to be empty at the start of
// a message, because Align counts from its first byte.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  void Byte(uint8_t b) { out_.push_back(b); }

  // Copies the object's own bytes, so T must be a plain number: a uint16_t of 254 goes out as fe
  // 00.
  template <typename T>
  void Raw(T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out_.insert(out_.end(), p, p + sizeof(T));
  }

  void Bytes(const void* data, size_t n) {
    if (n == 0) {
      return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + n);
  }

  // Sizes above 32 bits cannot be represented; such values are far beyond anything sent here.
  void Size(size_t n) {
    // One byte can hold sizes up to 253, because 254 and 255 announce a 16-bit or 32-bit size. So
    // 253 goes out as fd, 254 as fe fe 00 and 65536 as ff 00 00 01 00.
    if (n < 254) {
      Byte(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      Byte(254);
      Raw(static_cast<uint16_t>(n));
    } else {
      Byte(255);
      Raw(static_cast<uint32_t>(n));
    }
  }

  // With a float64 tag at offset 0 the buffer holds one byte, so seven zeros follow and the number
  // starts at offset 8.
  void Align(size_t alignment) {
    while (out_.size() % alignment != 0) {
      out_.push_back(0);
    }
  }

  // The padding is written for an empty list too, and Reader::TypedList expects it there.
  template <typename T>
  void TypedList(uint8_t tag, const std::vector<T>& items) {
    Byte(tag);
    Size(items.size());
    Align(sizeof(T));
    Bytes(items.data(), items.size() * sizeof(T));
  }

  // The visitor passes the stored type, and overload resolution picks the matching Alternative. A
  // new type in the variant needs an overload and a tag here and a case in Reader::Value.
  void Value(const EncodableValue& value) {
    std::visit([this](const auto& v) { Alternative(v); }, value.variant());
  }

 private:
  void Alternative(const std::monostate&) { Byte(kNull); }
  void Alternative(bool v) { Byte(v ? kTrue : kFalse); }
  void Alternative(int32_t v) {
    Byte(kInt32);
    Raw(v);
  }
  void Alternative(int64_t v) {
    Byte(kInt64);
    Raw(v);
  }
  void Alternative(double v) {
    Byte(kFloat64);
    Align(8);
    Raw(v);
  }
  void Alternative(const std::string& v) {
    Byte(kString);
    Size(v.size());
    Bytes(v.data(), v.size());
  }
  void Alternative(const std::vector<uint8_t>& v) { TypedList(kUInt8List, v); }
  void Alternative(const std::vector<int32_t>& v) { TypedList(kInt32List, v); }
  void Alternative(const std::vector<int64_t>& v) { TypedList(kInt64List, v); }
  void Alternative(const std::vector<double>& v) { TypedList(kFloat64List, v); }
  void Alternative(const std::vector<float>& v) { TypedList(kFloat32List, v); }
  void Alternative(const EncodableList& v) {
    Byte(kList);
    Size(v.size());
    for (const auto& item : v) {
      Value(item);
    }
  }
  // The size counts pairs, not values, and the pairs go out in the map's own iteration order.
  void Alternative(const EncodableMap& v) {
    Byte(kMap);
    Size(v.size());
    for (const auto& [key, item] : v) {
      Value(key);
      Value(item);
    }
  }

  std::vector<uint8_t>& out_;
};

// Reads outside bytes: nothing is trusted, every read is checked against what is left.
class Reader {
 public:
  // The span does not own its bytes, so the caller's buffer must outlive the Reader.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return pos_ == bytes_.size(); }
  size_t Remaining() const { return bytes_.size() - pos_; }
  const std::string& error() const { return error_; }

  // Keeps the first failure only, since that one names the real cause and offset. Returning false
  // lets callers write "return Fail(...)".
  bool Fail(std::string why) {
    if (error_.empty()) {
      error_ = std::move(why) + " at offset " + std::to_string(pos_);
    }
    return false;
  }

  bool Byte(uint8_t& out) {
    if (Remaining() < 1) {
      return Fail("unexpected end of message");
    }
    out = bytes_[pos_++];
    return true;
  }

  // pos_ may be odd, as it is after the tag of a leading int32, so the value is copied with memcpy
  // and not read through a cast pointer.
  template <typename T>
  bool Raw(T& out) {
    if (Remaining() < sizeof(T)) {
      return Fail("unexpected end of message");
    }
    std::memcpy(&out, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }

  // The longer forms are accepted for small sizes as well: fe 05 00 reads as 5.
  bool Size(size_t& out) {
    uint8_t first = 0;
    if (!Byte(first)) {
      return false;
    }
    if (first < 254) {
      out = first;
      return true;
    }
    if (first == 254) {
      uint16_t v = 0;
      if (!Raw(v)) {
        return false;
      }
      out = v;
      return true;
    }
    uint32_t v = 0;
    if (!Raw(v)) {
      return false;
    }
    out = v;
    return true;
  }

  // Skips the padding without looking at its content. At offset 10 with alignment 8, mod is 2 and
  // six bytes are skipped.
  bool Align(size_t alignment) {
    const size_t mod = pos_ % alignment;
    if (mod == 0) {
      return true;
    }
    const size_t pad = alignment - mod;
    if (Remaining() < pad) {
      return Fail("unexpected end of message in padding");
    }
    pos_ += pad;
    return true;
  }

  template <typename T>
  bool TypedList(EncodableValue& out) {
    size_t count = 0;
    if (!Size(count) || !Align(sizeof(T))) {
      return false;
    }
    // Dividing the bytes left avoids an overflow in count * sizeof(T), and checking first keeps a
    // false count from allocating. With 10 bytes left, one int64 passes and two do not.
    if (count > Remaining() / sizeof(T)) {
      return Fail("list size exceeds message");
    }
    std::vector<T> items(count);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (count != 0) {
      std::memcpy(items.data(), bytes_.data() + pos_, count * sizeof(T));
    }
    pos_ += count * sizeof(T);
    out = std::move(items);
    return true;
  }

  // Assigns out only on success. Callers start at depth 0 and each list or map level adds one; a
  // value at kMaxDecodeDepth is still read, one deeper is refused, which bounds the recursion.
  bool Value(EncodableValue& out, int depth) {
    if (depth > kMaxDecodeDepth) {
      return Fail("nesting too deep");
    }
    uint8_t tag = 0;
    if (!Byte(tag)) {
      return false;
    }
    switch (tag) {
      case kNull:
        out = EncodableValue();
        return true;
      case kTrue:
        out = true;
        return true;
      case kFalse:
        out = false;
        return true;
      case kInt32: {
        int32_t v = 0;
        if (!Raw(v)) {
          return false;
        }
        out = v;
        return true;
      }
      case kInt64: {
        int64_t v = 0;
        if (!Raw(v)) {
          return false;
        }
        out = v;
        return true;
      }
      case kFloat64: {
        double v = 0;
        if (!Align(8) || !Raw(v)) {
          return false;
        }
        out = v;
        return true;
      }
      case kString: {
        size_t n = 0;
        if (!Size(n)) {
          return false;
        }
        if (n > Remaining()) {
          return Fail("string size exceeds message");
        }
        // The length bounds the copy, not a terminator, so zero bytes inside the string survive.
        out = std::string(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return true;
      }
      case kUInt8List:
        return TypedList<uint8_t>(out);
      case kInt32List:
        return TypedList<int32_t>(out);
      case kInt64List:
        return TypedList<int64_t>(out);
      case kFloat64List:
        return TypedList<double>(out);
      case kFloat32List:
        return TypedList<float>(out);
      case kList: {
        size_t n = 0;
        if (!Size(n)) {
          return false;
        }
        // Every element takes at least one byte.
        if (n > Remaining()) {
          return Fail("list size exceeds message");
        }
        EncodableList items;
        // n is at most the number of bytes left here, so the reservation follows the real message
        // and not the claimed count.
        items.reserve(n);
        for (size_t i = 0; i < n; ++i) {
          EncodableValue item;
          if (!Value(item, depth + 1)) {
            return false;
          }
          items.push_back(std::move(item));
        }
        out = std::move(items);
        return true;
      }
      case kMap: {
        size_t n = 0;
        if (!Size(n)) {
          return false;
        }
        // A pair needs at least two bytes, a tag for the key and one for the value, so three bytes
        // left allow one pair.
        if (n > Remaining() / 2) {
          return Fail("map size exceeds message");
        }
        EncodableMap map;
        for (size_t i = 0; i < n; ++i) {
          EncodableValue key;
          EncodableValue item;
          if (!Value(key, depth + 1) || !Value(item, depth + 1)) {
            return false;
          }
          // A repeated key keeps its last value, as a map insertion from the wire would.
          map.insert_or_assign(std::move(key), std::move(item));
        }
        out = std::move(map);
        return true;
      }
      default:
        // Steps back over the tag so that the reported offset points at it.
        --pos_;
        return Fail("unknown type " + std::to_string(tag));
    }
  }

  bool End() { return AtEnd() || Fail("trailing bytes"); }

 private:
  std::span<const uint8_t> bytes_;
  // Stays at or below bytes_.size(), because each advance follows a check; otherwise the
  // subtraction in Remaining() would wrap.
  size_t pos_ = 0;
  std::string error_;
};

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) {
    *error = text;
  }
}

}  // namespace

std::vector<uint8_t> EncodeMessage(const EncodableValue& value) {
  std::vector<uint8_t> out;
  Writer(out).Value(value);
  return out;
}

// The span must hold exactly one value: empty input fails on the missing tag, and leftover bytes
// fail in End.
std::optional<EncodableValue> DecodeMessage(std::span<const uint8_t> bytes, std::string* error) {
  Reader reader(bytes);
  EncodableValue value;
  if (!reader.Value(value, 0) || !reader.End()) {
    SetError(error, reader.error());
    return std::nullopt;
  }
  return value;
}

std::vector<uint8_t> EncodeMethodCall(const MethodCall& call) {
  std::vector<uint8_t> out;
  Writer writer(out);
  writer.Value(EncodableValue(call.method_name()));
  if (const EncodableValue* arguments = call.arguments()) {
    writer.Value(*arguments);
  } else {
    writer.Byte(kNull);
  }
  return out;
}

std::optional<MethodCall> DecodeMethodCall(std::span<const uint8_t> bytes, std::string* error) {
  Reader reader(bytes);
  EncodableValue name;
  if (!reader.Value(name, 0)) {
    SetError(error, reader.error());
    return std::nullopt;
  }
  if (!name.Is<std::string>()) {
    SetError(error, "method name is not a string");
    return std::nullopt;
  }
  // A message that stops after the name has no arguments, while an explicit null is read below and
  // passed on as a value.
  if (reader.AtEnd()) {
    return MethodCall(std::move(name.Get<std::string>()));
  }
  EncodableValue arguments;
  if (!reader.Value(arguments, 0) || !reader.End()) {
    SetError(error, reader.error());
    return std::nullopt;
  }
  return MethodCall(std::move(name.Get<std::string>()), std::move(arguments));
}

std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue* result) {
  std::vector<uint8_t> out;
  Writer writer(out);
  writer.Byte(0);
  if (result != nullptr) {
    writer.Value(*result);
  } else {
    writer.Byte(kNull);
  }
  return out;
}

// An empty message is sent as null, so the receiver cannot tell it from a missing one. All three
// fields are always written, because DecodeEnvelope reads all three.
std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                         const EncodableValue* details) {
  std::vector<uint8_t> out;
  Writer writer(out);
  writer.Byte(1);
  writer.Value(EncodableValue(code));
  if (message.empty()) {
    writer.Byte(kNull);
  } else {
    writer.Value(EncodableValue(message));
  }
  if (details != nullptr) {
    writer.Value(*details);
  } else {
    writer.Byte(kNull);
  }
  return out;
}

// No bytes at all mean not implemented. Otherwise the first byte chooses: 0 is followed by one
// value, 1 by code, message and details.
MethodReply DecodeEnvelope(std::span<const uint8_t> bytes) {
  MethodReply reply;
  if (bytes.empty()) {
    reply.kind = MethodReply::Kind::kNotImplemented;
    return reply;
  }
  auto malformed = [&reply](std::string why) {
    // Starts again from an empty reply, since a value or error details may already have been
    // stored before the failure showed.
    reply = MethodReply();
    reply.kind = MethodReply::Kind::kMalformed;
    reply.malformed_reason = std::move(why);
    return reply;
  };
  Reader reader(bytes);
  uint8_t envelope = 0;
  // The result can be ignored because empty input has already returned.
  reader.Byte(envelope);
  if (envelope == 0) {
    if (!reader.Value(reply.value, 0) || !reader.End()) {
      return malformed(reader.error());
    }
    reply.kind = MethodReply::Kind::kSuccess;
    return reply;
  }
  if (envelope != 1) {
    return malformed("unknown envelope " + std::to_string(envelope));
  }
  EncodableValue code;
  EncodableValue message;
  if (!reader.Value(code, 0) || !reader.Value(message, 0) || !reader.Value(reply.error_details, 0) ||
      !reader.End()) {
    return malformed(reader.error());
  }
  if (!code.Is<std::string>()) {
    return malformed("error code is not a string");
  }
  if (message.Is<std::string>()) {
    reply.error_message = std::move(message.Get<std::string>());
  } else if (!message.IsNull()) {
    return malformed("error message is neither string nor null");
  }
  reply.error_code = std::move(code.Get<std::string>());
  reply.kind = MethodReply::Kind::kError;
  return reply;
}

}  // namespace plugin_embedding::standard_codec
