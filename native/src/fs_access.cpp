/*
 * Runs single file operations through POSIX calls and turns each outcome into a CallResult. The
 * calls act on `real`, while `given` only appears in error messages. System errors go through
 * errno_failure, so callers see one form of error. The two whole-file reads share read_bytes,
 * which enforces kMaxReadBytes; fs_write relies on write_file_atomic and writes in place only when
 * that is refused for lack of permission. No state is kept between calls.
 */
#include "fs_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base64.h"
#include "file_io.h"

namespace vemo {
namespace {

// The integer division drops anything finer than a millisecond: 1 s and 500999999 ns give 1500.
double mtime_ms(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

}  // namespace

// `err` arrives by value, so the calls made here cannot disturb it. strerrorname_np answers null
// for a number it does not know, and the code is then "EIO".
CallResult errno_failure(int err, const std::string& given) {
  const char* name = ::strerrorname_np(err);
  return CallResult::failure(std::string(std::strerror(err)) + ": " + given, name ? name : "EIO");
}

CallResult fs_exists(const std::string& given, const std::string& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) return CallResult::success(true);
  // Only these two mean that nothing is there. Another error, such as EACCES, leaves the question
  // open and is reported as a failure.
  if (errno == ENOENT || errno == ENOTDIR) return CallResult::success(false);
  return errno_failure(errno, given);
}

CallResult fs_mkdir(const std::string& given, const std::string& real, bool recursive) {
  if (!recursive) {
    if (::mkdir(real.c_str(), 0755) != 0) return errno_failure(errno, given);
    return CallResult::success();
  }
  std::string path;
  // Starts past the leading slash and makes one longer prefix per round: "/a/b" gives "/a", then
  // "/a/b".
  size_t i = 1;
  while (i <= real.size()) {
    size_t j = real.find('/', i);
    if (j == std::string::npos) j = real.size();
    path = real.substr(0, j);
    i = j + 1;
    if (path.empty()) continue;
    if (::mkdir(path.c_str(), 0755) == 0) continue;
    if (errno != EEXIST) return errno_failure(errno, given);
    // A plain file in the way also raises EEXIST, so the type is looked up. stat follows links, so
    // a link to a folder passes.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno_failure(errno, given);
    if (!S_ISDIR(st.st_mode)) return errno_failure(ENOTDIR, given);
  }
  return CallResult::success();
}

CallResult fs_read_dir(const std::string& given, const std::string& real) {
  DIR* dir = ::opendir(real.c_str());
  if (!dir) return errno_failure(errno, given);
  std::vector<json> entries;
  const int fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A link is described as itself, not as its target. An entry that vanished since readdir stays
    // in the list with all three flags false.
    const bool known = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    entries.push_back({{"name", name},
                       {"isFile", known && S_ISREG(st.st_mode)},
                       {"isDirectory", known && S_ISDIR(st.st_mode)},
                       {"isSymlink", known && S_ISLNK(st.st_mode)}});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const json& a, const json& b) { return a["name"].get<std::string>() < b["name"].get<std::string>(); });
  return CallResult::success(json(entries));
}

namespace {

// Appends the content to `out`. An empty optional means success; a value is the failure the caller
// should return.
std::optional<CallResult> read_bytes(const std::string& given, const std::string& real, std::string& out) {
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno_failure(errno, given);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the value is saved first.
    const int err = errno;
    ::close(fd);
    return errno_failure(err, given);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return errno_failure(EISDIR, given);
  }
  if (st.st_size > kMaxReadBytes) {
    ::close(fd);
    return errno_failure(EFBIG, given);
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return errno_failure(err, given);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Counted again while reading, since the file may grow after fstat or hold more than its
    // reported size.
    if (static_cast<long long>(out.size()) > kMaxReadBytes) {
      ::close(fd);
      return errno_failure(EFBIG, given);
    }
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace

CallResult fs_read_file(const std::string& given, const std::string& real) {
  std::string bytes;
  if (auto failed = read_bytes(given, real, bytes)) return *failed;
  return CallResult::success(base64_encode(bytes));
}

CallResult fs_read_text_file(const std::string& given, const std::string& real) {
  std::string bytes;
  if (auto failed = read_bytes(given, real, bytes)) return *failed;
  // A file shorter than three bytes simply compares unequal, so it needs no check of its own.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  // Invalid sequences become U+FFFD when the answer is written out.
  return CallResult::success(std::move(bytes));
}

CallResult fs_remove(const std::string& given, const std::string& real) {
  struct stat st {};
  if (::lstat(real.c_str(), &st) != 0) return errno_failure(errno, given);
  // lstat makes a link count as itself, so unlink takes away the link and leaves its target. rmdir
  // refuses a folder that still has entries.
  const int rc = S_ISDIR(st.st_mode) ? ::rmdir(real.c_str()) : ::unlink(real.c_str());
  if (rc != 0) return errno_failure(errno, given);
  return CallResult::success();
}

CallResult fs_stat(const std::string& given, const std::string& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return errno_failure(errno, given);
  return CallResult::success({{"size", static_cast<double>(st.st_size)},
                              {"mtime", mtime_ms(st)},
                              {"isFile", S_ISREG(st.st_mode)},
                              {"isDirectory", S_ISDIR(st.st_mode)}});
}

CallResult fs_write(const std::string& given, const std::string& real, std::string_view bytes) {
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return errno_failure(EISDIR, given);
    // The replacement keeps the permission bits of the existing file; the mask strips the file
    // type bits.
    mode = st.st_mode & 07777;
  }
  const AtomicWrite replaced = write_file_atomic(real, bytes, mode);
  if (replaced.error == 0) return CallResult::success();
  if (!replaced.temp_refused) return errno_failure(replaced.error, given);
  // A folder where only the existing file may be written (no new names): write it in place.
  if (replaced.error != EACCES && replaced.error != EPERM) return errno_failure(replaced.error, given);
  const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno_failure(errno, given);
  // fsync runs only after a complete write, so errno belongs to the step that failed.
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!written) return errno_failure(err, given);
  return CallResult::success();
}

}  // namespace vemo
