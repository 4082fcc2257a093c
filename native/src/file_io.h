// Reading and writing the program's own files: whole small files, and writes that neither an interrupted
// system call nor a crash can leave half done.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vemo {

std::optional<std::string> read_text_file(const std::string& path);
bool make_dirs(const std::string& path);

// Writes every byte, at the file's position or at `offset`, again after EINTR and after a short write.
// False with errno set when the system refuses.
bool write_all(int fd, std::string_view bytes);
bool write_all_at(int fd, std::string_view bytes, off_t offset);

// Makes a new folder entry (a created or renamed file) durable.
void sync_folder(const std::string& folder);

struct AtomicWrite {
  int error = 0;              // errno of the failure, 0 when the file was replaced
  bool temp_refused = false;  // the temporary file could not even be made beside it
};

// Replaces the file as a whole: the bytes go to a fresh temporary file beside it (with `mode`), are synced,
// and the temporary file is renamed over it, so a reader sees the old file or the new one, never half.
AtomicWrite write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode = 0600);
bool write_text_file_atomic(const std::string& path, std::string_view text);

}  // namespace vemo
