/*
 * Writes JSON as text, extracts whole numbers within given bounds, and checks UTF-8, with no state
 * between calls.
 */
#include "json_text.h"

#include <glib.h>

#include <cmath>
#include <cstdint>

namespace vemo {

// With `replace`, invalid UTF-8 becomes U+FFFD; the default handler would throw.
std::string json_text(const nlohmann::json& value, int indent, bool ascii) {
  return value.dump(indent, ' ', ascii, nlohmann::json::error_handler_t::replace);
}

// Accepts floats without a fraction: 3.0 gives 3, while 3.5 gives nothing.
std::optional<long long> whole_number_in(const nlohmann::json& value, long long min, long long max) {
  long long out = 0;
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (max < 0 || u > static_cast<uint64_t>(max)) return std::nullopt;
    out = static_cast<long long>(u);
  } else if (value.is_number_integer()) {
    out = value.get<int64_t>();
  } else if (value.is_number_float()) {
    const double d = value.get<double>();
    // Compared as a double first: only a value known to fit is converted.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) >= 9e18) return std::nullopt;
    out = static_cast<long long>(d);
  } else {
    return std::nullopt;
  }
  if (out < min || out > max) return std::nullopt;
  return out;
}

// GLib's check also fails on a NUL byte inside the text.
bool valid_utf8(std::string_view text) {
  return text.empty() || g_utf8_validate_len(text.data(), text.size(), nullptr);
}

}  // namespace vemo
