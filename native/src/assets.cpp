/*
 * Finds compressed files in a sorted array and unpacks them on demand. AssetTable copies none of
 * the arrays it is given, so they must outlive it. A lookup goes through find to an entry, whose
 * offset and size cut one Brotli stream out of the shared blob; nothing is cached, so each lookup
 * decompresses again.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace vemo {

AssetTable::AssetTable(const AssetEntry* entries, size_t count, const unsigned char* blob,
                       const char* const* script_hashes, size_t hash_count, const PageHashes* pages, size_t page_count)
    : entries_(entries),
      count_(count),
      blob_(blob),
      script_hashes_(script_hashes),
      hash_count_(hash_count),
      pages_(pages),
      page_count_(page_count) {}

const AssetEntry* AssetTable::find(std::string_view key) const {
  // Entries are sorted by key at build time.
  const AssetEntry* end = entries_ + count_;
  // lower_bound gives the first key not below the wanted one, which need not be equal: with "/a"
  // and "/c", a search for "/b" lands on "/c". Hence the comparison below, after the test for the
  // end.
  const AssetEntry* it = std::lower_bound(
      entries_, end, key, [](const AssetEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  return it != end && std::string_view(it->key) == key ? it : nullptr;
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return brotli_decompress(blob_ + e->offset, e->size);
}

// A page without a list of its own gets the global list alone.
std::vector<std::string> AssetTable::script_hashes(std::string_view html_key) const {
  std::vector<std::string> out(script_hashes_, script_hashes_ + hash_count_);
  for (size_t i = 0; i < page_count_; ++i) {
    if (html_key == pages_[i].key) out.insert(out.end(), pages_[i].hashes, pages_[i].hashes + pages_[i].count);
  }
  return out;
}

std::vector<std::string> AssetTable::keys() const {
  std::vector<std::string> out;
  out.reserve(count_);
  for (size_t i = 0; i < count_; ++i) out.emplace_back(entries_[i].key);
  return out;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = size;
  const uint8_t* next_in = data;
  // This starting value only lets the loop begin.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buffer[1 << 16];
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers available_out by what it wrote, so the difference is the number of fresh
    // bytes.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // All input was handed over at once, so a request for more means a stream cut short; it is
  // refused like a corrupt one and the partial output dropped.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace vemo
