#include "url_scope.h"

#include <cctype>
#include <string>

namespace vemo {

bool url_allowed(std::string_view url) {
  // Control characters and spaces never belong in an address; they are how a crafted text smuggles a
  // second argument or header into the program that opens it.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
    scheme += static_cast<char>(std::tolower(c));
  }
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme == "http" || scheme == "https") return rest.substr(0, 2) == "//";
  return false;
}

}  // namespace vemo
