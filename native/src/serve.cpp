/*
 * Turns a request target into a response from the asset table. serve_asset leads: request_path
 * cuts and decodes the target, resolve_asset_key picks a key the table contains, and the key's
 * ending sets the content type and decides whether a policy header is added. A malformed target is
 * not refused but falls back to the index page. No state is kept between calls.
 */
#include "serve.h"

#include <algorithm>
#include <cctype>

namespace vemo {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Names match without regard to case and the first match wins. An absent header and an empty one
// both answer an empty string.
std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  }
  return {};
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two more characters: in "%4" i is 0 and the size 2, so 2 >= 2 refuses it.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, the slash.
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

std::optional<std::string> request_path(std::string_view target) {
  // Cut before decoding, so an escaped "%3F" stays a question mark inside the path and does not
  // start a query.
  const size_t cut = target.find_first_of("?#");
  if (cut != std::string_view::npos) target = target.substr(0, cut);
  auto out = percent_decode(target);
  if (!out) return std::nullopt;
  if (out->empty() || (*out)[0] != '/') out->insert(out->begin(), '/');
  if (*out == "/") *out = "/index.html";
  return out;
}

std::string content_type_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".mp3", "audio/mpeg"},
      {".ttf", "font/ttf"},
      {".json", "application/json"},
      {".md", "text/plain; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (ends_with(key, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::string out(policy);
  if (hashes.empty()) return out;
  size_t at = out.find("script-src");
  if (at == std::string::npos) return out;
  size_t end = out.find(';', at);
  if (end == std::string::npos) end = out.size();
  std::string extra;
  for (const auto& h : hashes) extra += " " + h;
  // Goes in before the directive's semicolon, or at the end of the policy when no semicolon
  // follows.
  out.insert(end, extra);
  return out;
}

std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view path) {
  const std::string p(path);
  // The last candidate ignores the path, so an unknown "/foo" gets the index page; nothing comes
  // back only when that is absent too.
  for (const std::string& candidate : {p, p + ".html", p + "/index.html", std::string("/index.html")}) {
    if (table.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

Response serve_asset(const AssetTable& table, std::string_view target, std::string_view policy) {
  Response r;
  const auto path = request_path(target);
  const auto key = resolve_asset_key(table, path ? *path : "/index.html");
  std::optional<std::string> bytes;
  if (key) bytes = table.lookup(*key);
  if (!bytes) {
    r.status = 404;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "not found";
    return r;
  }
  r.content_type = content_type_for(*key);
  r.body = std::move(*bytes);
  if (ends_with(*key, ".html")) {
    // The hashes belong to the key found, not the path asked for, so a fallback page gets its own.
    r.headers.emplace_back("Content-Security-Policy", policy_with_hashes(policy, table.script_hashes(*key)));
  }
  return r;
}

}  // namespace vemo
