/*
 * Reads small files whole and replaces files in one step. write_file_atomic ties the helpers
 * together: a fresh name in the same folder, an exclusive create, write_all, a sync, the rename,
 * and a sync of the folder. The system's reason for a failed write travels in errno until it is
 * put into AtomicWrite.
 */
#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vemo {
namespace {

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", the current folder.
std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == 0) return "/";
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

// A name beside the file that no other writer picks: ".name.<random>.tmp".
std::string temp_name(const std::string& path) {
  // One generator per thread, so no lock is needed. The 16 hex digits and the closing zero fill
  // the 17 bytes of suffix exactly.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // "/d/a.txt" becomes "/d/.a.txt.<16 digits>.tmp"; staying in the folder matters because rename
  // cannot cross file systems.
  return folder + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + "." + suffix + ".tmp";
}

}  // namespace

std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

bool make_dirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // create_directories returns false for a folder that already exists, so the result is judged by
  // what is there afterwards.
  return std::filesystem::is_directory(path, ec);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    // pwrite leaves the file position alone, so the offset is moved on by hand after a short
    // write.
    offset += n;
  }
  return true;
}

void sync_folder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

AtomicWrite write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string tmp = temp_name(path);
  int fd;
  do {
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return AtomicWrite{errno, true};
  // Syncing before the rename keeps a crash from leaving the final name on contents that never
  // reached the disk.
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  // Saved at once, since close and unlink may overwrite errno.
  int err = errno;
  ::close(fd);
  if (written && ::rename(tmp.c_str(), path.c_str()) == 0) {
    sync_folder(parent_of(path));
    return AtomicWrite{};
  }
  if (written) err = errno;
  ::unlink(tmp.c_str());
  return AtomicWrite{err, false};
}

bool write_text_file_atomic(const std::string& path, std::string_view text) {
  return write_file_atomic(path, text).error == 0;
}

}  // namespace vemo
