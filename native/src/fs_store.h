// The database worker's file store: a flat folder of files reached through the page's own origin, for web
// views whose origin-private storage has no synchronous access handles. Every file name is checked, so
// nothing outside the folder can be reached; an open handle holds its file exclusively and belongs to the
// page that opened it. The handles live in this process only, so the folder itself is held with a lock
// (flock on ".lock" in it) from the first request on: another process that finds it held answers every
// request with 409, and tries again at the next.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vemo {

inline constexpr std::string_view kFileStorePrefix = "/__vemo/fs/";
// The most one ranged read answers: the block the page's storage reads at a time. A read of a whole file
// is refused above the bridge's own limit.
inline constexpr uint64_t kStoreReadBytes = 256 * 1024;
inline constexpr const char* kStoreLockFile = ".lock";

struct StoreReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

class FileStore {
 public:
  explicit FileStore(std::string folder);
  ~FileStore();
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  // `target` is the request path with its query, starting at the prefix; `owner` names the requesting page.
  StoreReply handle(std::string_view method, std::string_view target, std::string_view body, const std::string& owner);
  // Closes every handle a page holds (the page was reloaded or closed).
  void release_owner(const std::string& owner);
  void release_all();

  static bool valid_name(std::string_view name);

 private:
  struct Handle {
    std::string name;
    std::string owner;
    int fd = -1;
    bool created = false;
  };

  StoreReply list();
  // The whole file, or `length` bytes from `offset` (fewer at its end).
  StoreReply read(const std::string& name, uint64_t offset = 0, uint64_t length = UINT64_MAX);
  StoreReply open(const std::string& name, bool create, const std::string& owner);
  StoreReply sync(const std::string& handle, const std::string& owner, std::string_view body);
  StoreReply close(const std::string& handle, const std::string& owner);
  // The handle when `owner` opened it.
  Handle* owned(const std::string& handle, const std::string& owner);
  StoreReply remove(const std::string& name);
  bool locked(const std::string& name) const;
  // 0 once this process holds the folder, else the errno (EWOULDBLOCK: another process holds it).
  int hold_folder();
  std::string path_of(const std::string& name) const;
  void close_handle(std::map<std::string, Handle>::iterator it);

  std::string folder_;
  std::mutex mutex_;
  std::map<std::string, Handle> handles_;
  std::set<std::string> skipped_;  // names left out of a listing, each logged once
  int lock_fd_ = -1;
  bool refused_logged_ = false;
};

}  // namespace vemo
