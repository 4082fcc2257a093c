#include "fs_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "base64.h"

namespace vemo {
namespace {

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

double mtime_ms(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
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

std::string temp_name(const std::string& real) {
  static std::mt19937_64 rng{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return parent_of(real) + "/." + name_of(real) + "." + suffix + ".tmp";
}

}  // namespace

CallResult errno_failure(int err, const std::string& given) {
  const char* name = ::strerrorname_np(err);
  return CallResult::failure(std::string(std::strerror(err)) + ": " + given, name ? name : "EIO");
}

CallResult fs_exists(const std::string& given, const std::string& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) return CallResult::success(true);
  if (errno == ENOENT || errno == ENOTDIR) return CallResult::success(false);
  return errno_failure(errno, given);
}

CallResult fs_mkdir(const std::string& given, const std::string& real, bool recursive) {
  if (!recursive) {
    if (::mkdir(real.c_str(), 0755) != 0) return errno_failure(errno, given);
    return CallResult::success();
  }
  std::string path;
  size_t i = 1;
  while (i <= real.size()) {
    size_t j = real.find('/', i);
    if (j == std::string::npos) j = real.size();
    path = real.substr(0, j);
    i = j + 1;
    if (path.empty()) continue;
    if (::mkdir(path.c_str(), 0755) == 0) continue;
    if (errno != EEXIST) return errno_failure(errno, given);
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

std::optional<CallResult> read_bytes(const std::string& given, const std::string& real, std::string& out) {
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno_failure(errno, given);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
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
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  // Invalid sequences become U+FFFD when the answer is written out.
  return CallResult::success(std::move(bytes));
}

CallResult fs_remove(const std::string& given, const std::string& real) {
  struct stat st {};
  if (::lstat(real.c_str(), &st) != 0) return errno_failure(errno, given);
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
    mode = st.st_mode & 07777;
  }
  const std::string folder = parent_of(real);
  const std::string tmp = temp_name(real);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) {
    const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!written || ::rename(tmp.c_str(), real.c_str()) != 0) {
      const int failure = written ? errno : err;
      ::unlink(tmp.c_str());
      return errno_failure(failure, given);
    }
    sync_folder(folder);
    return CallResult::success();
  }
  // A folder where only the existing file may be written (no new names): write it in place.
  if (errno != EACCES && errno != EPERM) return errno_failure(errno, given);
  fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno_failure(errno, given);
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!written) return errno_failure(err, given);
  return CallResult::success();
}

}  // namespace vemo
