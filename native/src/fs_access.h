// The file operations behind the bridge. Each takes the path the page gave (for messages) and the path the
// scope check resolved (to act on), and answers a value or an error named by its errno code.
#pragma once

#include <string>
#include <string_view>

#include "call_result.h"

namespace vemo {

// Larger files are refused rather than read into memory and copied through the page.
inline constexpr long long kMaxReadBytes = 256LL * 1024 * 1024;

CallResult fs_exists(const std::string& given, const std::string& real);
CallResult fs_mkdir(const std::string& given, const std::string& real, bool recursive);
// [{name, isFile, isDirectory, isSymlink}], by name.
CallResult fs_read_dir(const std::string& given, const std::string& real);
// The bytes as base64 text.
CallResult fs_read_file(const std::string& given, const std::string& real);
// UTF-8 text, without a leading byte-order mark.
CallResult fs_read_text_file(const std::string& given, const std::string& real);
// A file or an empty folder.
CallResult fs_remove(const std::string& given, const std::string& real);
// {size, mtime (epoch ms), isFile, isDirectory}
CallResult fs_stat(const std::string& given, const std::string& real);
// Replaces the file as a whole: the new content goes to a temporary file beside it, which then takes its
// place, so a failed write never leaves half a file.
CallResult fs_write(const std::string& given, const std::string& real, std::string_view bytes);

CallResult errno_failure(int err, const std::string& given);

}  // namespace vemo
