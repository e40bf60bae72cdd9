#pragma once
// Internal to the protocol kit (never included by its public headers): the one place that turns
// nlohmann documents into wire text and reads typed fields out of decoded objects.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tolvek/protocol/result.h"

namespace tolvek::json_text {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact dump with every "/" written as "\/". The replacement is safe on the whole text because
// a compact dump has "/" only inside strings. Invalid UTF-8 becomes U+FFFD instead of throwing.
std::string dumpWire(const OrderedJson& document);
template <class Optional>
OrderedJson optionalOrNull(const Optional& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// Compact dump, slashes left plain (keys come out in the document's own order).
std::string dumpPlain(const Json& document);

// Parses UTF-8 text that must hold one JSON object. Never throws.
Result<Json> parseObject(std::string_view utf8);

// Reads typed fields of one object; the first failure is kept and every later read is a no-op.
// "Optional" reads treat a missing key and null alike.
class FieldReader {
 public:
  explicit FieldReader(const Json& object) : object_(object) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(std::string error);

  std::string requiredString(const char* key);
  std::optional<std::string> optionalString(const char* key);
  double requiredDouble(const char* key);
  bool requiredBool(const char* key);
  std::optional<bool> optionalBool(const char* key);
  // Present, non-null and an array; nullptr (and a failure) otherwise.
  const Json* requiredArray(const char* key);

  template <class Int>
  Int requiredInt(const char* key) {
    const Json* v = find(key);
    if (!v) {
      fail(std::string("missing \"") + key + "\"");
      return 0;
    }
    return toInt<Int>(*v, key).value_or(0);
  }

  template <class Int>
  std::optional<Int> optionalInt(const char* key) {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return toInt<Int>(*v, key);
  }

 private:
  // Only JSON integers count: 1.5 and also 1.0 are refused, and the value must fit Int.
  template <class Int>
  std::optional<Int> toInt(const Json& v, const char* key) {
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(u);
    } else if (v.is_number_integer()) {
      auto i = v.get<int64_t>();
      if (i >= static_cast<int64_t>(std::numeric_limits<Int>::min()) &&
          (i < 0 || static_cast<uint64_t>(i) <= static_cast<uint64_t>(std::numeric_limits<Int>::max())))
        return static_cast<Int>(i);
    }
    fail(std::string("\"") + key + "\" is not an integer of the expected range");
    return std::nullopt;
  }

  const Json* find(const char* key);

  const Json& object_;
  std::string error_;
};

}  // namespace tolvek::json_text
