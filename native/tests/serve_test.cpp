/*
 * Checks the way from a request target to a response: request_path decodes the target,
 * content_type_for picks the type from the ending, policy_with_hashes extends the security policy,
 * and serve_asset puts them together over an asset table. Most serving tests read the table
 * embedded at build time, so they need the real front-end pages in it; the last one builds an
 * empty table of its own.
 */
#include <gtest/gtest.h>

#include "assets.h"
#include "config.h"
#include "serve.h"

using namespace vemo;

TEST(RequestPath, DecodesAndDropsQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/js/app.js?v=1", "/js/app.js"},
      {"/index.html#/home", "/index.html"},
      {"/sounds/a%20b.mp3", "/sounds/a b.mp3"},
      {"/%D9%88", "/\xD9\x88"},
  };
  // value_or turns a refused path into a readable mismatch instead of an exception.
  for (const auto& [in, out] : cases) EXPECT_EQ(request_path(in).value_or("<none>"), out) << in;
  // An escape cut short, one that is not hexadecimal and an encoded NUL byte each give no path at
  // all.
  EXPECT_FALSE(request_path("/a%2").has_value());
  EXPECT_FALSE(request_path("/a%zz").has_value());
  EXPECT_FALSE(request_path("/a%00b").has_value());
}

TEST(ContentType, ByFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/js/app.js", "text/javascript; charset=utf-8"},
      {"/vendor/sqlite/index.mjs", "text/javascript; charset=utf-8"},
      {"/styles.css", "text/css; charset=utf-8"},
      {"/vendor/sqlite/sqlite3.wasm", "application/wasm"},
      {"/icons/icon-192.png", "image/png"},
      {"/sounds/hi.mp3", "audio/mpeg"},
      {"/shared/fonts/Vazirmatn-Bold.ttf", "font/ttf"},
      {"/vendor/sqlite/README.md", "text/plain; charset=utf-8"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

TEST(Policy, HashesGoAtTheEndOfScriptSrcInOrder) {
  // The hashes go before the semicolon that ends script-src, or at the end of the text when no
  // directive follows, as in the second case.
  EXPECT_EQ(policy_with_hashes("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'",
                               {"'sha256-A'", "'sha256-B'"}),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-A' 'sha256-B'; worker-src 'self'");
  EXPECT_EQ(policy_with_hashes("script-src 'self'", {"'sha256-A'"}), "script-src 'self' 'sha256-A'");
  EXPECT_EQ(policy_with_hashes(kSecurityPolicy, {}), kSecurityPolicy);
}

TEST(Serve, FallbackChainEndsAtTheMainPage) {
  const AssetTable& t = embedded_assets();
  const std::string index = *t.lookup("/index.html");
  // "/a%zz" has no valid path, yet it too is answered with the main page and status 200, like an
  // unknown one.
  for (const char* target : {"/", "/no/such/module.js", "/index", "/../../etc/passwd", "/a%zz"}) {
    const Response r = serve_asset(t, target, kSecurityPolicy);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, index) << target;
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8") << target;
  }
  EXPECT_EQ(serve_asset(t, "/mini", kSecurityPolicy).body, *t.lookup("/mini.html"));
}

TEST(Serve, PolicyHeaderOnPagesOnlyWithEveryScriptHash) {
  const AssetTable& t = embedded_assets();
  const auto hashes = t.script_hashes("/index.html");
  // With no hashes the comparison below would also pass for a policy left unextended.
  ASSERT_FALSE(hashes.empty());
  for (const char* page : {"/index.html", "/mini.html"}) {
    const std::string csp = serve_asset(t, page, kSecurityPolicy).header("Content-Security-Policy");
    // Both pages are held against the hashes asked for "/index.html", so their lists must be equal
    // and in the same order.
    EXPECT_EQ(csp, policy_with_hashes(kSecurityPolicy, hashes)) << page;
  }
  for (const char* other : {"/js/compat.js", "/icons/icon-192.png", "/vendor/sqlite/sqlite3.wasm"}) {
    const Response r = serve_asset(t, other, kSecurityPolicy);
    EXPECT_EQ(r.status, 200) << other;
    EXPECT_EQ(r.header("Content-Security-Policy"), "") << other;
  }
}

TEST(Serve, NotFoundWhenEvenTheMainPageIsMissing) {
  // The count passed for the entries is 0, so the table is empty although the array holds an
  // element, which C++ requires of an array.
  const AssetEntry entries[] = {{"/a.js", 0, 0}};
  const char* const hashes[] = {nullptr};
  const AssetTable empty(entries, 0, nullptr, hashes, 0, nullptr, 0);
  EXPECT_EQ(serve_asset(empty, "/", kSecurityPolicy).status, 404);
}
