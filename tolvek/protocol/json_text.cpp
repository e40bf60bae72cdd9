/*
 * Implements the kit's JSON helpers: the wire and plain dumps, a non-throwing parse of one object,
 * and FieldReader's typed accessors. Every accessor looks its key up through find, which returns
 * nullptr once a failure is recorded. After the first error, each later read therefore takes its
 * default value, and its own fail call is dropped because fail keeps only the first message.
 */
#include "tolvek/protocol/json_text.h"

namespace tolvek::json_text {

std::string dumpWire(const OrderedJson& document) {
  // An indent of -1 gives the compact form with no spaces or newlines.
  const std::string compact = document.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  std::string out;
  // The 16 spare bytes cover a few inserted backslashes without regrowing the buffer.
  out.reserve(compact.size() + 16);
  for (char c : compact) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

std::string dumpPlain(const Json& document) {
  return document.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Result<Json> parseObject(std::string_view utf8) {
  Json document;
  try {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // check turns into a failure.
    document = Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
  } catch (const Json::exception&) {
    return Result<Json>::failure("not valid JSON");
  }
  if (document.is_discarded()) return Result<Json>::failure("not valid JSON");
  // Valid JSON that is an array, string, number or literal is refused.
  if (!document.is_object()) return Result<Json>::failure("not a JSON object");
  return document;
}

void FieldReader::fail(std::string error) {
  // Later calls never overwrite the first message.
  if (error_.empty()) error_ = std::move(error);
}

const Json* FieldReader::find(const char* key) {
  if (!ok()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string FieldReader::requiredString(const char* key) {
  const Json* v = find(key);
  if (v && v->is_string()) return v->get<std::string>();
  // Missing "x" reads as: missing "x". A present key of the wrong type reads as: "x" is not a
  // string.
  fail(std::string(v ? "\"" : "missing \"") + key + (v ? "\" is not a string" : "\""));
  return {};
}

std::optional<std::string> FieldReader::optionalString(const char* key) {
  const Json* v = find(key);
  // A null value reads the same as an absent key, and neither one records a failure.
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  fail(std::string("\"") + key + "\" is not a string");
  return std::nullopt;
}

double FieldReader::requiredDouble(const char* key) {
  const Json* v = find(key);
  // Integers are accepted too, so 3 is read as 3.0.
  if (v && v->is_number()) return v->get<double>();
  fail(std::string(v ? "\"" : "missing \"") + key + (v ? "\" is not a number" : "\""));
  return 0;
}

bool FieldReader::requiredBool(const char* key) {
  const Json* v = find(key);
  if (v && v->is_boolean()) return v->get<bool>();
  fail(std::string(v ? "\"" : "missing \"") + key + (v ? "\" is not a bool" : "\""));
  return false;
}

std::optional<bool> FieldReader::optionalBool(const char* key) {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  fail(std::string("\"") + key + "\" is not a bool");
  return std::nullopt;
}

const Json* FieldReader::requiredArray(const char* key) {
  const Json* v = find(key);
  if (v && v->is_array()) return v;
  fail(std::string(v ? "\"" : "missing \"") + key + (v ? "\" is not an array" : "\""));
  return nullptr;
}

}  // namespace tolvek::json_text
