// The addresses the URL opener accepts: "mailto:*", "tel:*", "http://*", "https://*". Anything else (a file
// path, another scheme) is refused.
#pragma once

#include <string_view>

namespace vemo {

bool url_allowed(std::string_view url);

}  // namespace vemo
