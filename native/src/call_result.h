// What every bridge call answers: a JSON value, or an error text with an optional machine-readable code.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vemo {

using nlohmann::json;

// Codes the pages may look at; an error without a code is a plain text answer (such as "unknown window").
inline constexpr const char* kCodeForbidden = "forbidden";       // refused by the permissions or a scope
inline constexpr const char* kCodeInvalidArgs = "invalid-args";  // malformed arguments, nothing ran
inline constexpr const char* kCodeUnknown = "unknown-command";   // no such command or operation

// The largest whole number a page's numbers hold exactly.
inline constexpr long long kMaxSafeInteger = (1LL << 53) - 1;

struct CallResult {
  bool ok = true;
  json value;         // the answer when ok
  std::string error;  // the error text otherwise
  std::string code;   // optional ("ENOENT", "forbidden", ...)

  static CallResult success(json v = nullptr) { return CallResult{true, std::move(v), {}, {}}; }
  static CallResult failure(std::string text, std::string code = {}) {
    return CallResult{false, nullptr, std::move(text), std::move(code)};
  }

  // {"ok":true,"value":…} or {"ok":false,"error":…[,"code":…]}
  json envelope() const;
  // The envelope as text; texts that are not valid UTF-8 are mended rather than refused.
  std::string envelope_text() const;
};

// Reads named arguments from a command's argument object, failing the way a typed argument list would:
// a missing key or one of the wrong JSON type names the key and the command.
class Args {
 public:
  Args(std::string command, const json& args);

  // A failure when the arguments are not an object at all.
  std::optional<CallResult> not_an_object() const;

  std::optional<std::string> text(const char* key, bool required = true);
  std::optional<bool> boolean(const char* key, bool required = true);
  // A whole number from `min` to `max`, checked before it is converted: 1.5, 1e308 or one past the range fail.
  std::optional<long long> integer(const char* key, long long min, long long max, bool required = true);
  // Any JSON value, or null when absent.
  const json& any(const char* key) const;
  bool has(const char* key) const;

  bool failed() const { return error_.has_value(); }
  CallResult error() const { return *error_; }

 private:
  const json* member(const char* key, bool required, const char* expected);
  void fail(const std::string& key, const std::string& why);

  std::string command_;
  const json& args_;
  std::optional<CallResult> error_;
};

std::string json_type_text(const json& v);

}  // namespace vemo
