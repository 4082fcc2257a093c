#include "url_scope.h"

#include <glib.h>

#include <string>

namespace vemo {
namespace {

// Controls, format characters and every kind of space or line break never belong in an address; they are
// how a crafted text smuggles a second argument or header into the program that opens it, or hides what
// it points at.
bool plain_text(std::string_view url) {
  if (!g_utf8_validate_len(url.data(), url.size(), nullptr)) return false;
  for (const char* p = url.data(); p < url.data() + url.size(); p = g_utf8_next_char(p)) {
    switch (g_unichar_type(g_utf8_get_char(p))) {
      case G_UNICODE_CONTROL:
      case G_UNICODE_FORMAT:
      case G_UNICODE_LINE_SEPARATOR:
      case G_UNICODE_PARAGRAPH_SEPARATOR:
      case G_UNICODE_SPACE_SEPARATOR:
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

bool url_allowed(std::string_view url) {
  if (url.empty() || !plain_text(url)) return false;
  const std::string text(url);
  // Escapes stay as written: only the address's shape is checked, and the opener gets the very text.
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  const std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  auto is = [&](const char* name) { return g_ascii_strcasecmp(scheme.c_str(), name) == 0; };
  const bool web = is("http") || is("https");
  const bool other = is("mailto") || is("tel");
  const bool ok = other || (web && host && *host && text.compare(scheme.size(), 3, "://") == 0);
  g_uri_unref(uri);
  return ok;
}

}  // namespace vemo
