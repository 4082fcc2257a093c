// Standard base64 (with padding), how bytes travel through the script bridge's JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemo {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not standard base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vemo
