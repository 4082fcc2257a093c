// Build-time generator of the embedded asset table: walks the front-end folder, Brotli-compresses every
// file into one blob and writes the C++ table (keys, offsets, script hashes) that is compiled into the program.
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string brotli(const std::string& data) {
  size_t out_size = BrotliEncoderMaxCompressedSize(data.size());
  if (out_size == 0) out_size = data.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

// A CSP hash source of a script's text, with CR LF line ends read as LF.
std::string csp_hash(std::string text) {
  std::string normalised;
  normalised.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalised.push_back(text[i]);
  }
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(normalised.data()), normalised.size());
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string result = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return result;
}

bool is_script(const std::string& key) {
  auto ends = [&](const char* s) {
    std::string e(s);
    return key.size() >= e.size() && key.compare(key.size() - e.size(), e.size(), e) == 0;
  };
  return ends(".js") || ends(".mjs");
}

std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> found;
  static const std::regex tag(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
  static const std::regex src(R"(\bsrc\s*=)", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    if (std::regex_search((*it)[1].str(), src)) continue;
    found.push_back((*it)[2].str());
  }
  return found;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vemo-assetgen WEB_DIR OUT_CPP OUT_BIN\n";
    return 2;
  }
  try {
    const fs::path root = fs::canonical(argv[1]);
    std::vector<std::pair<std::string, fs::path>> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (!name.empty() && name[0] == '.') {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      std::string key = "/" + fs::relative(it->path(), root).generic_string();
      files.emplace_back(key, it->path());
    }
    std::sort(files.begin(), files.end());

    std::ofstream bin(argv[3], std::ios::binary | std::ios::trunc);
    std::ostringstream entries, hashes, pages;
    std::vector<std::string> script_hashes;
    size_t offset = 0;
    int page_count = 0;
    for (const auto& [key, path] : files) {
      const std::string raw = read_file(path);
      const std::string packed = brotli(raw);
      bin.write(packed.data(), static_cast<std::streamsize>(packed.size()));
      entries << "  {" << cpp_string(key) << ", " << offset << "u, " << packed.size() << "u},\n";
      offset += packed.size();
      if (is_script(key)) script_hashes.push_back(csp_hash(raw));
      if (key.size() > 5 && key.compare(key.size() - 5, 5, ".html") == 0) {
        std::ostringstream list;
        int n = 0;
        for (const auto& s : inline_scripts(raw)) {
          list << cpp_string(csp_hash(s)) << ", ";
          ++n;
        }
        pages << "static const char* const kPage" << page_count << "[] = {" << list.str() << "nullptr};\n";
        hashes << "  {" << cpp_string(key) << ", kPage" << page_count << ", " << n << "u},\n";
        ++page_count;
      }
    }
    bin.close();
    if (!bin) throw std::runtime_error("cannot write the asset blob");

    std::ofstream cpp(argv[2], std::ios::trunc);
    cpp << "// Generated by vemo-assetgen. Do not edit.\n#include \"assets.h\"\n\n";
    const std::string blob_path = fs::absolute(argv[3]).string();
    if (blob_path.find_first_of("\"\\\n") != std::string::npos) throw std::runtime_error("unusable build path");
    cpp << "__asm__(\".section .rodata\\n.balign 16\\n.global vemo_asset_blob\\nvemo_asset_blob:\\n.incbin \\\""
        << blob_path << "\\\"\\n.previous\\n\");\n";
    cpp << "extern \"C\" const unsigned char vemo_asset_blob[];\n\nnamespace vemo {\nnamespace {\n";
    cpp << "const AssetEntry kEntries[] = {\n" << entries.str() << "};\n";
    cpp << "const char* const kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) cpp << "  " << cpp_string(h) << ",\n";
    cpp << "  nullptr};\n" << pages.str();
    cpp << "const PageHashes kPages[] = {\n" << hashes.str() << "  {nullptr, nullptr, 0u}};\n}  // namespace\n\n";
    cpp << "const AssetTable& embedded_assets() {\n  static const AssetTable table(kEntries, " << files.size()
        << "u, vemo_asset_blob, kScriptHashes, " << script_hashes.size() << "u, kPages, " << page_count
        << "u);\n  return table;\n}\n}  // namespace vemo\n";
    if (!cpp) throw std::runtime_error("cannot write the asset table");
  } catch (const std::exception& e) {
    std::cerr << "vemo-assetgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
