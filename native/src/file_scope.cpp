/*
 * Decides whether a path may be used, from a built-in rule and from rules added while running and
 * kept in a file. check() compares the path with each rule twice: as written, then with the
 * symbolic links of both sides resolved, and it answers with the resolved path. add() saves the
 * list whenever it grows, and restore() merges a saved list back in. mutex_ guards added_;
 * builtin_ is filled in the constructor and read without the lock.
 */
#include "file_scope.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <nlohmann/json.hpp>

#include "file_io.h"
#include "json_text.h"

namespace vemo {
namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b".
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// The parent of "/" is "/" itself, so a ".." in a link's target cannot climb above the root.
std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return path.substr(0, slash);
}

std::string child_of(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The slash test keeps "/a/bc" from counting as inside "/a/b". "/" is handled first because it
// already ends in the slash that test looks for.
bool is_under(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool matches(FileScope::Kind kind, const std::string& root, const std::string& path) {
  switch (kind) {
    case FileScope::Kind::File:
      return path == root;
    case FileScope::Kind::Folder:
      return path == root || is_under(path, root);
    case FileScope::Kind::FolderEntries:
      // Only one level deep: for the root "/d", "/d/a" matches and "/d/a/b" does not.
      return path == root || (path != "/" && parent_of(path) == root);
  }
  return false;
}

const char* kind_name(FileScope::Kind k) {
  switch (k) {
    case FileScope::Kind::File:
      return "file";
    case FileScope::Kind::Folder:
      return "folder";
    case FileScope::Kind::FolderEntries:
      return "entries";
  }
  return "";
}

}  // namespace

std::optional<std::string> normalize_path(std::string_view path) {
  // A zero byte is refused because system calls would end the path there and act on a shorter one
  // than was checked.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  for (const std::string& part : split(path)) {
    if (part == ".") continue;
    // Refused, not folded away: if "b" is a link, "/a/b/.." need not be "/a".
    if (part == "..") return std::nullopt;
    out += "/" + part;
  }
  return out.empty() ? "/" : out;
}

// Walks the path part by part: real is the link-free folder reached so far, rest the parts still
// to visit. Parts that do not exist are accepted, so a file about to be created can be checked
// too.
std::optional<std::string> resolve_links(const std::string& normalized) {
  std::deque<std::string> rest;
  for (auto& p : split(normalized)) rest.push_back(std::move(p));
  std::string real = "/";
  bool missing = false;  // once a part does not exist, the remainder is taken as written
  int hops = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {  // only from a link's target: relative to the real folder reached so far
      real = parent_of(real);
      continue;
    }
    const std::string next = child_of(real, part);
    if (missing) {
      real = next;
      continue;
    }
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      // These two codes mean nothing is there. After another error, such as a folder that may not
      // be searched, links could go unnoticed, so no answer is given.
      if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
      missing = true;
      real = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      real = next;
      continue;
    }
    // Ends loops such as two links pointing at each other: the 41st link followed gives up.
    if (++hops > 40) return std::nullopt;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    // readlink does not report a cut-off target, so one that fills the whole buffer is treated as
    // too long.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    // A relative target continues from the link's own folder, as real does not yet include the
    // link's name. With real "/d" and the target "../e/f", real goes to "/", "/e" and then "/e/f".
    if (target.front() == '/') real = "/";
    auto parts = split(target);
    // Pushed in reverse, so the target's parts come out in their own order and ahead of what was
    // left of the path.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) rest.push_front(*it);
  }
  return real;
}

FileScope::FileScope(const std::string& documents, std::string persist_file) : persist_file_(std::move(persist_file)) {
  // If the documents path cannot be normalized, there is no built-in rule and only added ones can
  // allow anything.
  if (auto docs = normalize_path(documents)) {
    builtin_.push_back(Rule{Kind::FolderEntries, child_of(*docs, kDefaultBackupFolder)});
  }
}

std::vector<FileScope::Rule> FileScope::builtin() const { return builtin_; }

std::vector<FileScope::Rule> FileScope::additions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return added_;
}

ScopeCheck FileScope::check(std::string_view path) const {
  ScopeCheck out;
  const auto normalized = normalize_path(path);
  if (!normalized) {
    out.error = "forbidden path: " + std::string(path) + " (an absolute path without \"..\" is required)";
    return out;
  }
  // The rules are copied so that the lock is not held during the file system calls below.
  std::vector<Rule> rules = builtin_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rules.insert(rules.end(), added_.begin(), added_.end());
  }
  std::optional<std::string> resolved;
  for (const Rule& rule : rules) {
    if (!matches(rule.kind, rule.path, *normalized)) continue;
    if (!resolved) resolved = resolve_links(*normalized);
    // The path's resolution does not depend on the rule, so once it fails no later rule could
    // allow it.
    if (!resolved) break;
    const auto root = resolve_links(rule.path);
    // With the folder "/d" allowed, a link "/d/x" to "/etc/y" passes the first match but fails
    // here. The rule's path is resolved as well, so an allowed folder that is itself a link still
    // matches its contents.
    if (root && matches(rule.kind, *root, *resolved)) {
      out.ok = true;
      out.resolved = *resolved;
      // A trailing "/" or "/." names a folder: it stays on the path acted on, so a file named that way is
      // refused by the system (ENOTDIR) instead of being read or written.
      const bool folder_only = path.size() > 1 && (path.back() == '/' || path.substr(path.size() - 2) == "/.");
      if (folder_only && out.resolved != "/") out.resolved += '/';
      return out;
    }
  }
  out.error = "forbidden path: " + *normalized;
  return out;
}

bool FileScope::add(Rule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A rule already present counts as added, and the file is not written again.
  for (const Rule& r : added_)
    if (r == rule) return true;
  added_.push_back(std::move(rule));
  persist_locked();
  return true;
}

bool FileScope::add_file(std::string_view path) {
  auto n = normalize_path(path);
  return n && add(Rule{Kind::File, *n});
}

bool FileScope::add_folder(std::string_view path, bool recursive) {
  auto n = normalize_path(path);
  return n && add(Rule{recursive ? Kind::Folder : Kind::FolderEntries, *n});
}

std::string FileScope::serialize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_locked();
}

// The caller must hold mutex_. persist_locked uses this instead of serialize(), which would lock
// the same non-recursive mutex a second time.
std::string FileScope::text_locked() const {
  nlohmann::json entries = nlohmann::json::array();
  for (const Rule& r : added_) entries.push_back({{"kind", kind_name(r.kind)}, {"path", r.path}});
  return json_text(nlohmann::json{{"version", 1}, {"allowed", entries}}, 2) + "\n";
}

void FileScope::persist_locked() const {
  // Without a file name the added rules live in memory only.
  if (persist_file_.empty()) return;
  const size_t slash = persist_file_.rfind('/');
  if (slash != std::string::npos && slash > 0) make_dirs(persist_file_.substr(0, slash));
  write_text_file_atomic(persist_file_, text_locked());
}

void FileScope::restore(std::string_view text) {
  // With exceptions turned off, malformed text parses to a discarded value, which is no object, so
  // the rules stay as they are.
  const auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object() || !doc.contains("allowed") || !doc["allowed"].is_array()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& e : doc["allowed"]) {
    if (!e.is_object() || !e.contains("kind") || !e.contains("path") || !e["kind"].is_string() ||
        !e["path"].is_string())
      continue;
    const std::string kind = e["kind"].get<std::string>();
    const auto path = normalize_path(e["path"].get<std::string>());
    // One unusable entry is skipped without losing the others.
    if (!path) continue;
    Rule rule;
    if (kind == "file") {
      rule = Rule{Kind::File, *path};
    } else if (kind == "folder") {
      rule = Rule{Kind::Folder, *path};
    } else if (kind == "entries") {
      rule = Rule{Kind::FolderEntries, *path};
    } else {
      continue;
    }
    // Merged into the present rules without duplicates; nothing is written back to the file.
    bool known = false;
    for (const Rule& r : added_) known = known || r == rule;
    if (!known) added_.push_back(rule);
  }
}

}  // namespace vemo
