/*
 * Reads and replaces small files, makes folders, and converts or checks JSON values and text.
 * Failures come back as false or an empty optional, and the functions share no state.
 */
#include "json_file.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vemo {

// An empty file gives an empty string, not nothing: only a failed open or a bad stream counts as
// failure.
std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

bool write_text_file_atomic(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // write may take only part of the text, so the loop goes on from `done`.
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Synced before the rename, so the final name does not come to stand for content that is not yet
  // on disk.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Judged by the end result, so a folder that already existed counts as success.
  return std::filesystem::is_directory(path, ec);
}

std::string json_text(const nlohmann::json& value, int indent, bool ascii) {
  return value.dump(indent, ' ', ascii, nlohmann::json::error_handler_t::replace);
}

std::optional<long long> whole_number_in(const nlohmann::json& value, long long min, long long max) {
  long long out = 0;
  // Tested first because is_number_integer is also true for unsigned values.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    // A negative `max` would turn into a huge number in the cast, so it is ruled out beforehand.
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

bool valid_utf8(std::string_view text) {
  return text.empty() || g_utf8_validate_len(text.data(), text.size(), nullptr);
}

}  // namespace vemo
