/*
 * Builds the JSON answer of a bridge call and reads a command's named arguments with type checks.
 * The typed getters of Args fetch their value through member(), which settles missing and null
 * keys, and then test the JSON type themselves. Failures collect in error_, so a caller reads an
 * argument and asks failed() before using it: an empty optional may mean "absent" as well as
 * "rejected".
 */
#include "call_result.h"

#include "json_text.h"

namespace vemo {

json CallResult::envelope() const {
  if (ok) return json{{"ok", true}, {"value", value}};
  json e{{"ok", false}, {"error", error}};
  // Without a code the key is left out altogether instead of being sent as an empty text.
  if (!code.empty()) e["code"] = code;
  return e;
}

std::string CallResult::envelope_text() const { return json_text(envelope()); }

std::string json_type_text(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a text";
  if (v.is_array()) return "a list";
  return "an object";
}

// The command name is kept as a copy, but args_ is a reference: the JSON passed in must outlive
// this object.
Args::Args(std::string command, const json& args) : command_(std::move(command)), args_(args) {}

std::optional<CallResult> Args::not_an_object() const {
  if (args_.is_object()) return std::nullopt;
  return CallResult::failure("invalid args for command `" + command_ +
                                 "`: expected an object of named arguments, got " + json_type_text(args_),
                             kCodeInvalidArgs);
}

// The first failure stays, so the answer names the first bad argument in reading order, whatever
// is read afterwards.
void Args::fail(const std::string& key, const std::string& why) {
  if (error_) return;
  error_ = CallResult::failure("invalid args `" + key + "` for command `" + command_ + "`: " + why, kCodeInvalidArgs);
}

bool Args::has(const char* key) const { return args_.is_object() && args_.contains(key) && !args_[key].is_null(); }

// The fallback is static because a reference is returned; a local null would be gone by the time
// the caller looks at it.
const json& Args::any(const char* key) const {
  static const json null_value;
  if (!args_.is_object()) return null_value;
  auto it = args_.find(key);
  return it == args_.end() ? null_value : *it;
}

// Null with no error recorded means an optional key was missing or null. Arguments that are not an
// object count as a failure even for an optional key.
const json* Args::member(const char* key, bool required, const char* expected) {
  if (!args_.is_object()) {
    fail(key, "the arguments are not an object");
    return nullptr;
  }
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) {
    if (required) fail(key, std::string("missing required key ") + key + " (" + expected + ")");
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> Args::text(const char* key, bool required) {
  const json* v = member(key, required, "a text");
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(key, "invalid type: " + json_type_text(*v) + ", expected a text");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> Args::boolean(const char* key, bool required) {
  const json* v = member(key, required, "a boolean");
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    fail(key, "invalid type: " + json_type_text(*v) + ", expected a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<long long> Args::integer(const char* key, long long min, long long max, bool required) {
  const json* v = member(key, required, "a number");
  if (!v) return std::nullopt;
  if (!v->is_number()) {
    fail(key, "invalid type: " + json_type_text(*v) + ", expected a number");
    return std::nullopt;
  }
  const auto out = whole_number_in(*v, min, max);
  if (!out) {
    fail(key, "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return std::nullopt;
  }
  return out;
}

}  // namespace vemo
