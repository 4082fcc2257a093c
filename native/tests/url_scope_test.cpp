/*
 * Checks that url_allowed accepts web, mail and telephone addresses and refuses other schemes,
 * malformed addresses and text with control or invisible characters.
 */
#include <gtest/gtest.h>

#include "url_scope.h"

using namespace vemo;

TEST(UrlScope, WebMailAndTelephoneAddressesOnly) {
  // The scheme may be in upper case, the host may be a bracketed IPv6 address with a port, and a
  // path outside ASCII passes both raw and percent-encoded.
  for (const char* ok :
       {"https://chatgpt.com/", "http://example.org/a?b=c#d", "HTTPS://claude.ai", "mailto:a@b.c", "tel:+989121234567",
        "https://t.me/vemo_bot?start=x%20y", "http://[::1]:8080/",
        "https://fa.wikipedia.org/wiki/%DA%A9%D9%86%DA%A9%D9%88%D8%B1", "https://fa.wikipedia.org/wiki/کنکور"})
    EXPECT_TRUE(url_allowed(ok)) << ok;
  // The first rows fail on the scheme or its form: "https:example.org" and "http:/x" name a web
  // scheme but lack the two slashes.
  for (const char* refused :
       {"file:///etc/passwd", "/home/student/file.vemo", "javascript:alert(1)", "vemo://app/index.html", "ftp://x",
        "data:text/html,hi", "https:example.org", "http:/x", "", "https", ":https://x", "https://a b",
        "https://x\n--arg", "https://x\t", "\x01https://x", "smb://server/share",
        // The parser's own refusals: a broken host, escape or port, or no host at all.
        "http://[::1", "http://[::1/x", "https://x/%zz", "http://a%zz/", "http://x:99999/", "https://", "http:///x",
        "https://%00/",
        // Controls, separators and format characters anywhere, raw.
        "https://x/\u0085y", "https://x/\u2028", "https://x/?q=\u2029", "https://x\u00a0y/", "https://x/\u202egpj.exe",
        "https://x/\u200b", "https://x/\x7f", "mailto:a@b.c\r\nBcc: c@d.e", "https://x/\xff"})
    EXPECT_FALSE(url_allowed(refused)) << refused;
}
