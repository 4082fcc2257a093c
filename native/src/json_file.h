// Small files kept in the program's per-user folder.
#pragma once

#include <optional>
#include <string>

namespace vemo {

std::optional<std::string> read_text_file(const std::string& path);
// Writes through a temporary file and a rename, so a crash never leaves half a file.
bool write_text_file_atomic(const std::string& path, const std::string& text);
bool make_dirs(const std::string& path);

}  // namespace vemo
