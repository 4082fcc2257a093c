// The embedded front end: an immutable, exact-key table of Brotli-compressed files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemo {

struct AssetEntry {
  const char* key;  // "/index.html"
  size_t offset;    // into the blob
  size_t size;      // compressed size
};

struct PageHashes {
  const char* key;
  const char* const* hashes;  // CSP hash sources of the page's inline scripts
  size_t count;
};

class AssetTable {
 public:
  AssetTable(const AssetEntry* entries, size_t count, const unsigned char* blob, const char* const* script_hashes,
             size_t hash_count, const PageHashes* pages, size_t page_count);

  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The decompressed bytes of an entry, or nothing when the key is not in the table.
  std::optional<std::string> lookup(std::string_view key) const;
  // The global script hash list followed by the page's own list.
  std::vector<std::string> script_hashes(std::string_view html_key) const;
  std::vector<std::string> keys() const;

 private:
  const AssetEntry* find(std::string_view key) const;

  const AssetEntry* entries_;
  size_t count_;
  const unsigned char* blob_;
  const char* const* script_hashes_;
  size_t hash_count_;
  const PageHashes* pages_;
  size_t page_count_;
};

// Decompresses a standard Brotli stream; nothing on a corrupt stream.
std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size);

// The table compiled into this program.
const AssetTable& embedded_assets();

}  // namespace vemo
