/*
 * Serves a page's file requests from one folder: `handle` parses the target, takes the mutex,
 * makes and locks the folder, then passes the request to a private method. Opening a file stores
 * its descriptor and owner in `handles_` under a random id, which later sync and close requests
 * must present for the same owner. While a handle exists its file can be neither opened again nor
 * removed, though it can still be read and listed. The private methods rely on the mutex `handle`
 * holds, whereas release_owner and release_all take it themselves.
 */
#include "fs_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <vector>

#include "file_io.h"
#include "fs_access.h"
#include "json_text.h"
#include "serve.h"

namespace vemo {
namespace {

StoreReply text_reply(int status, std::string text) {
  return StoreReply{status, "text/plain; charset=utf-8", std::move(text)};
}

// Splits before decoding, so an encoded "&" or "=" stays part of its value: "name=a+b&create=1"
// gives name "a b" and create "1". A pair that fails to decode is dropped, a key without "=" gets
// an empty value, and the last of several equal keys wins.
std::map<std::string, std::string> query_params(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    auto decode = [](std::string_view s) {
      std::string plus(s);
      // Done ahead of the percent decoding, so that a plus sign written as "%2B" is not turned
      // into a space.
      for (char& c : plus)
        if (c == '+') c = ' ';
      return percent_decode(plus);
    };
    const auto key = decode(pair.substr(0, eq));
    const auto value = decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (key && value) out[*key] = *value;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// Decimal digits only, at most 2^53 (what a page's numbers hold exactly).
bool whole_number(const std::string& text, uint64_t& out) {
  // Sixteen digits are enough for 2^53 = 9007199254740992 and cannot overflow 64 bits in the loop
  // below.
  if (text.empty() || text.size() > 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > (uint64_t{1} << 53)) return false;
  out = v;
  return true;
}

// Moves one value from the front of `in` to `out`. When too few bytes are left it returns false
// and leaves both alone. memcpy is used because a field may sit at an unaligned address.
template <typename T>
bool take(std::string_view& in, T& out) {
  if (in.size() < sizeof(T)) return false;
  std::memcpy(&out, in.data(), sizeof(T));  // little-endian on every platform the shell runs on
  in.remove_prefix(sizeof(T));
  return true;
}

bool whole_offset(double v, off_t& out) {
  // The order matters: the first test also refuses NaN, and the second keeps the cast to long long
  // in range. The third refuses fractions, as 1.5 comes back from the cast as 1.
  if (!(v >= 0) || v > 1e15 || v != static_cast<double>(static_cast<long long>(v))) return false;
  out = static_cast<off_t>(v);
  return true;
}

// `bytes` points into the request body, so an operation must not outlive it.
struct StoreOp {
  uint8_t kind = 0;  // 1 write, 2 cut
  off_t offset = 0;  // where a write goes, or the size a cut leaves
  std::string_view bytes;
};

// The whole body, or nothing when any record of it is malformed.
std::optional<std::vector<StoreOp>> parse_ops(std::string_view in) {
  // A record is one kind byte and an eight-byte double; a write adds a four-byte length and that
  // many bytes. Writing 3 bytes thus takes 1 + 8 + 4 + 3 = 16 bytes and a cut takes 9. An empty
  // body gives an empty list, which is not the same as nothing.
  std::vector<StoreOp> ops;
  while (!in.empty()) {
    StoreOp op;
    double at = 0;
    if (!take(in, op.kind) || !take(in, at) || !whole_offset(at, op.offset)) return std::nullopt;
    if (op.kind == 1) {
      uint32_t length = 0;
      if (!take(in, length) || in.size() < length) return std::nullopt;
      op.bytes = in.substr(0, length);
      in.remove_prefix(length);
    } else if (op.kind != 2) {
      return std::nullopt;
    }
    ops.push_back(op);
  }
  return ops;
}

// Handle ids a page's script cannot guess: 128 random bits.
std::string random_id() {
  static std::random_device source;
  // Four numbers of eight hex digits each, plus the closing NUL.
  char out[33];
  std::snprintf(out, sizeof out, "%08x%08x%08x%08x", source(), source(), source(), source());
  return out;
}

}  // namespace

FileStore::FileStore(std::string folder) : folder_(std::move(folder)) {}

// The files are closed before the folder lock is let go, so another process cannot take the folder
// while they are still open.
FileStore::~FileStore() {
  release_all();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Keeps the descriptor only once the lock is won. After a failure lock_fd_ stays negative, so the
// next request tries again.
int FileStore::hold_folder() {
  if (lock_fd_ >= 0) return 0;
  const int fd = ::open(path_of(kStoreLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  // Held until this process ends, however it ends; the kernel lets go of it with the descriptor.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  lock_fd_ = fd;
  return 0;
}

bool FileStore::valid_name(std::string_view name) {
  // The lock file is excluded because reading, opening or removing it by request would interfere
  // with the hold on the folder.
  if (name.empty() || name.size() > 255 || name == "." || name == ".." || name == kStoreLockFile) return false;
  // The page names its files in text: a name that is not UTF-8 could not be told back to it.
  return name.find_first_of("/\\") == std::string_view::npos && valid_utf8(name);
}

std::string FileStore::path_of(const std::string& name) const { return folder_ + "/" + name; }

// Needs the mutex held, as it walks `handles_`.
bool FileStore::locked(const std::string& name) const {
  for (const auto& [id, h] : handles_)
    if (h.name == name) return true;
  return false;
}

StoreReply FileStore::handle(std::string_view method, std::string_view target, std::string_view body,
                             const std::string& owner) {
  if (target.substr(0, kFileStorePrefix.size()) != kFileStorePrefix) return text_reply(404, "not found");
  target.remove_prefix(kFileStorePrefix.size());
  const size_t q = target.find('?');
  const std::string op(target.substr(0, q));
  const auto params = query_params(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
  // A missing parameter and an empty one look the same to the code below.
  auto param = [&](const char* k) {
    auto it = params.find(k);
    return it == params.end() ? std::string() : it->second;
  };

  // Held for the whole request. The mutex is not recursive, so nothing called from here may call
  // release_owner or release_all.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!make_dirs(folder_)) return text_reply(500, "the storage folder cannot be made");
  // Another copy of the program serves this folder: nothing of it is served here, not even the ping.
  if (const int err = hold_folder()) {
    if (err != EWOULDBLOCK)
      return text_reply(500, std::string("the storage folder cannot be locked: ") + std::strerror(err));
    // Logged once per store, although each refused request tries the lock again.
    if (!refused_logged_)
      std::fprintf(stderr, "file store: another running copy of the program holds %s; serving none of it\n",
                   folder_.c_str());
    refused_logged_ = true;
    return text_reply(409, "NoModificationAllowedError: the data is in use by another running copy of the program");
  }
  const bool get = method == "GET", post = method == "POST";
  if (op == "ping" && get) return text_reply(200, "ok");
  if (op == "list" && get) return list();
  if (op == "sync" && post) return sync(param("handle"), owner, body);
  if (op == "close" && post) return close(param("handle"), owner);
  const std::string name = param("name");
  if (op == "read" || op == "open" || op == "remove") {
    if (!valid_name(name)) return text_reply(400, "bad file name");
    if (op == "read" && get) {
      const std::string offset = param("offset"), length = param("length");
      // Without both parameters the whole file is read. With only one of them, the empty other
      // fails whole_number and the answer is 400.
      if (offset.empty() && length.empty()) return read(name);
      uint64_t from = 0, count = 0;
      if (!whole_number(offset, from) || !whole_number(length, count)) return text_reply(400, "bad range");
      if (count > kStoreReadBytes) return text_reply(400, "bad range: longer than one read may be");
      return read(name, from, count);
    }
    if (op == "open" && post) return open(name, param("create") == "1", owner);
    if (op == "remove" && post) return remove(name);
  }
  // Also reached by a known operation with the wrong method, such as GET on "open".
  return text_reply(400, "unknown request");
}

StoreReply FileStore::list() {
  nlohmann::json out = nlohmann::json::array();
  if (DIR* dir = ::opendir(folder_.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      // The size test comes first because compare throws when its start lies beyond the end of the
      // name.
      if (name == "." || name == ".." || name == kStoreLockFile ||
          (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0))
        continue;
      if (!valid_name(name)) {
        if (skipped_.insert(name).second)
          std::fprintf(stderr, "file store: a name it cannot answer is left out of the listing: %s\n",
                       json_text(name).c_str());
        continue;
      }
      struct stat st {};
      // lstat does not follow links, so links are left out along with folders. A file that
      // vanished since readdir is skipped too.
      if (::lstat(path_of(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      out.push_back({{"name", name}, {"size", static_cast<double>(st.st_size)}});
    }
    ::closedir(dir);
  }
  return StoreReply{200, "application/json", json_text(out)};
}

// The default length, UINT64_MAX, stands for the whole file. A range starting at or past the end
// gives 200 with an empty body.
StoreReply FileStore::read(const std::string& name, uint64_t offset, uint64_t length) {
  const int fd = ::open(path_of(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return text_reply(errno == ENOENT ? 404 : 500, "cannot read");
  // A whole file is read only up to the bridge's limit (it may still be growing): one byte more refuses it.
  const bool whole = length == UINT64_MAX;
  struct stat st {};
  if (whole && (::fstat(fd, &st) != 0 || st.st_size > kMaxReadBytes)) {
    ::close(fd);
    return text_reply(413, "the file is too large to read whole");
  }
  if (whole) length = kMaxReadBytes + 1;
  StoreReply r{200, "application/octet-stream", {}};
  char buf[1 << 16];
  uint64_t at = offset;
  while (at - offset < length) {
    // A range of 100000 bytes is asked for as 65536 and then 34464; a short read only means
    // another round.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, length - (at - offset)));
    const ssize_t n = ::pread(fd, buf, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return text_reply(500, "cannot read");
    }
    if (n == 0) break;
    r.body.append(buf, static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  ::close(fd);
  if (whole && r.body.size() > static_cast<uint64_t>(kMaxReadBytes))
    return text_reply(413, "the file is too large to read whole");
  return r;
}

// An existing file keeps its content even when `create` is set, since O_TRUNC is not used.
StoreReply FileStore::open(const std::string& name, bool create, const std::string& owner) {
  if (locked(name)) return text_reply(409, "NoModificationAllowedError: the file is locked by another handle");
  const std::string path = path_of(name);
  struct stat st {};
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) return text_reply(400, "not a file");
  if (!existed && !create) return text_reply(404, "no such file");
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return text_reply(errno == ENOENT ? 404 : 500, "cannot open");
  struct stat now {};
  ::fstat(fd, &now);
  std::string id = random_id();
  while (handles_.count(id)) id = random_id();
  // The last field records that the file was absent before, which makes the first successful sync
  // flush the folder as well.
  handles_[id] = Handle{name, owner, fd, !existed};
  nlohmann::json out = {{"handle", id}, {"size", static_cast<double>(now.st_size)}};
  return StoreReply{200, "application/json", json_text(out)};
}

// Applies the operations in the order given, so a write of 3 bytes at 0 followed by a cut to 2
// leaves 2 bytes. The reply is sent only after fsync and carries the resulting size.
StoreReply FileStore::sync(const std::string& handle, const std::string& owner, std::string_view body) {
  Handle* h = owned(handle, owner);
  if (!h) return text_reply(404, "unknown handle");
  // Checked whole first: a malformed request changes nothing.
  const auto ops = parse_ops(body);
  if (!ops) return text_reply(400, "bad operations");
  for (const StoreOp& op : *ops) {
    const bool done = op.kind == 1 ? write_all_at(h->fd, op.bytes, op.offset) : ::ftruncate(h->fd, op.offset) == 0;
    if (!done) return text_reply(500, std::strerror(errno));
  }
  if (::fsync(h->fd) != 0) return text_reply(500, std::strerror(errno));
  if (h->created) {
    // A new file is durable only once its folder entry is.
    sync_folder(folder_);
    h->created = false;
  }
  struct stat st {};
  ::fstat(h->fd, &st);
  nlohmann::json out = {{"size", static_cast<double>(st.st_size)}};
  return StoreReply{200, "application/json", json_text(out)};
}

// Erasing invalidates `it`, so a caller that is iterating must step on first. The "::" is needed,
// since a bare close would name the member function.
void FileStore::close_handle(std::map<std::string, Handle>::iterator it) {
  if (it->second.fd >= 0) ::close(it->second.fd);
  handles_.erase(it);
}

// An unknown id and one belonging to another page both give null, so the caller cannot tell them
// apart. The pointer is valid until that entry is erased.
FileStore::Handle* FileStore::owned(const std::string& handle, const std::string& owner) {
  auto it = handles_.find(handle);
  return it == handles_.end() || it->second.owner != owner ? nullptr : &it->second;
}

StoreReply FileStore::close(const std::string& handle, const std::string& owner) {
  // Closing an unknown or already closed handle also answers "ok", so a repeated close does no
  // harm.
  if (owned(handle, owner)) close_handle(handles_.find(handle));
  return text_reply(200, "ok");
}

StoreReply FileStore::remove(const std::string& name) {
  // Unlinking an open file would leave its handle writing to a file that no longer has a name.
  if (locked(name)) return text_reply(409, "NoModificationAllowedError: the file is locked by another handle");
  if (::unlink(path_of(name).c_str()) != 0) return text_reply(errno == ENOENT ? 404 : 500, "cannot remove");
  return text_reply(200, "ok");
}

void FileStore::release_owner(const std::string& owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = handles_.begin(); it != handles_.end();) {
    auto next = std::next(it);
    if (it->second.owner == owner) close_handle(it);
    it = next;
  }
}

void FileStore::release_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!handles_.empty()) close_handle(handles_.begin());
}

}  // namespace vemo
