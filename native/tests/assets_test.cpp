/*
 * Compares the embedded asset table with the web folder on disk, works out the script hashes a
 * second time by another route, and feeds the Brotli decoder garbage. The folder named by
 * VEMO_WEB_DIR must be readable when the tests run and hold the same files as the table.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "assets.h"

namespace fs = std::filesystem;
using namespace vemo;

namespace {
// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty text, not
// an error.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST(Assets, EveryEntryDecompressesToItsFileExactly) {
  const AssetTable& t = embedded_assets();
  const fs::path root = VEMO_WEB_DIR;
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), root).generic_string();
    // Skips hidden files and whatever lies in hidden folders, at the top (".x") or deeper
    // ("a/.x").
    if (rel[0] == '.' || rel.find("/.") != std::string::npos) continue;
    on_disk.insert("/" + rel);
  }
  const auto keys = t.keys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), on_disk);
  bool saw_png = false, saw_wasm = false;
  for (const auto& key : keys) {
    const auto bytes = t.lookup(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    // The key's leading slash is cut off because joining an absolute path would replace the root.
    EXPECT_EQ(*bytes, read_bytes(root / key.substr(1))) << key;
    saw_png |= key.size() > 4 && key.compare(key.size() - 4, 4, ".png") == 0;
    saw_wasm |= key == "/vendor/sqlite/sqlite3.wasm";
  }
  EXPECT_TRUE(saw_png);
  EXPECT_TRUE(saw_wasm);
  EXPECT_FALSE(t.lookup("/nope").has_value());
}

TEST(Assets, ScriptHashesCoverEveryScriptWithLfLineEnds) {
  const AssetTable& t = embedded_assets();
  const auto hashes = t.script_hashes("/index.html");
  size_t scripts = 0;
  for (const auto& key : t.keys()) {
    // The length check keeps size() - 4 from wrapping round on a short key, which would make
    // compare throw.
    if (key.size() < 4 || (key.compare(key.size() - 3, 3, ".js") != 0 && key.compare(key.size() - 4, 4, ".mjs") != 0))
      continue;
    ++scripts;
    std::string text = *t.lookup(key);
    std::string lf;
    // Drops a carriage return only before a line feed: "a\r\nb\rc" becomes "a\nb\rc".
    for (size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf.push_back(text[i]);
    gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, lf.data(), static_cast<gssize>(lf.size()));
    guint8 digest[32];
    // The hash is the Base64 of the 32 raw bytes, so the hex text is first turned back, two digits
    // to a byte.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<guint8>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    g_free(hex);
    gchar* b64 = g_base64_encode(digest, 32);
    const std::string expected = "'sha256-" + std::string(b64) + "'";
    g_free(b64);
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), expected), hashes.end()) << key;
  }
  // The loop finds missing hashes; the count finds surplus ones.
  EXPECT_EQ(hashes.size(), scripts);
}

TEST(Assets, BrotliRefusesACorruptStream) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(brotli_decompress(junk, sizeof junk).has_value());
}
