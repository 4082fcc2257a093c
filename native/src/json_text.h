// JSON as text, and the checks on what a page sends: whole numbers and UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vemo {

// JSON as text. A string that is not valid UTF-8 (a file name, a page's text) has its bad bytes replaced
// with U+FFFD instead of making the writer throw.
std::string json_text(const nlohmann::json& value, int indent = -1, bool ascii = false);

// A JSON number that is a whole number from `min` to `max` (as an integer, or as a float such as 4.0), checked
// before it is converted; nothing for 1.5, 1e308, a value out of range or one that is not a number.
std::optional<long long> whole_number_in(const nlohmann::json& value, long long min, long long max);

// Whether the bytes are UTF-8 text without a NUL.
bool valid_utf8(std::string_view text);

}  // namespace vemo
