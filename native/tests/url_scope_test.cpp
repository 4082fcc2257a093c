#include <gtest/gtest.h>

#include "url_scope.h"

using namespace vemo;

TEST(UrlScope, WebMailAndTelephoneAddressesOnly) {
  for (const char* ok : {"https://chatgpt.com/", "http://example.org/a?b=c#d", "HTTPS://claude.ai", "mailto:a@b.c",
                         "tel:+989121234567", "https://t.me/vemo_bot?start=x%20y"})
    EXPECT_TRUE(url_allowed(ok)) << ok;
  for (const char* refused :
       {"file:///etc/passwd", "/home/student/file.vemo", "javascript:alert(1)", "vemo://app/index.html", "ftp://x",
        "data:text/html,hi", "https:example.org", "http:/x", "", "https", ":https://x", "https://a b",
        "https://x\n--arg", "https://x\t", "\x01https://x", "smb://server/share"})
    EXPECT_FALSE(url_allowed(refused)) << refused;
}
