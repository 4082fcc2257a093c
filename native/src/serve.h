// Answering requests on the program's own origin from the embedded asset table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets.h"

namespace vemo {

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(std::string_view name) const;
};

// The path part of a request target: no query, no fragment, percent-decoded; "/" alone is "/index.html".
// Nothing when the escapes are malformed or decode to a NUL.
std::optional<std::string> request_path(std::string_view target);

// Percent-decodes; nothing when an escape is malformed or decodes to a NUL.
std::optional<std::string> percent_decode(std::string_view text);

std::string content_type_for(std::string_view key);

// The policy with the hashes appended, in order, to its script-src directive.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// Looks the path up with the fallback chain: as given, with ".html", with "/index.html", then "/index.html".
std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view path);

Response serve_asset(const AssetTable& table, std::string_view target, std::string_view policy);

}  // namespace vemo
