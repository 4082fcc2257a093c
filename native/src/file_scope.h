// Where the pages' file access may reach: the automatic-backup folder "Vemo Backups" in Documents and the
// entries directly in it, plus what the student picked in a dialog while the program ran (a file, or a
// folder with everything below it). Additions are kept in ".persisted-scope" so they survive a restart.
//
// A path is allowed only when it passes two tests against the same rule: as written (after normalising,
// and never with a ".." part), and after every symbolic link in it is followed. So a link inside an allowed
// folder cannot lead outside it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemo {

inline constexpr const char* kPersistedScopeFile = ".persisted-scope";
inline constexpr const char* kDefaultBackupFolder = "Vemo Backups";

// An absolute path with "." parts and repeated or trailing slashes removed; nothing when the path is empty,
// relative, holds a NUL, or has a ".." part.
std::optional<std::string> normalize_path(std::string_view path);

// The path with every symbolic link followed, as far as the path exists; the missing rest is appended as
// written. Nothing when a part cannot be examined or the links go round in circles.
std::optional<std::string> resolve_links(const std::string& normalized);

struct ScopeCheck {
  bool ok = false;
  std::string resolved;  // the path to act on (links followed, a trailing "/" kept), when ok
  std::string error;     // when not ok
};

class FileScope {
 public:
  enum class Kind {
    File,           // exactly this file
    Folder,         // the folder and everything below it
    FolderEntries,  // the folder and the entries directly in it
  };
  struct Rule {
    Kind kind;
    std::string path;  // normalised
    bool operator==(const Rule& o) const { return kind == o.kind && path == o.path; }
  };

  // `documents` is the user's Documents folder; `persist_file` is where additions are written (empty: nowhere).
  FileScope(const std::string& documents, std::string persist_file = {});

  ScopeCheck check(std::string_view path) const;

  // Run-time additions from the dialogs; each is written to the persisted file at once.
  bool add_file(std::string_view path);
  bool add_folder(std::string_view path, bool recursive = true);

  // Reads the persisted additions; unreadable content restores nothing, an unusable entry is skipped.
  void restore(std::string_view text);
  std::string serialize() const;

  std::vector<Rule> builtin() const;
  std::vector<Rule> additions() const;

 private:
  bool add(Rule rule);
  void persist_locked() const;
  std::string text_locked() const;

  std::vector<Rule> builtin_;
  std::vector<Rule> added_;
  std::string persist_file_;
  mutable std::mutex mutex_;
};

}  // namespace vemo
