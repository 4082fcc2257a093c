/*
 * Pins the values that build_config_on_thread returns and how it behaves when the builder it runs
 * throws or needs a large stack. The last two tests pass their own builder, a lambda without
 * captures that unary plus turns into a plain function pointer.
 */
#include <gtest/gtest.h>

#include "config.h"

using namespace vemo;

TEST(Config, IdentityAndMainWindow) {
  const AppConfig c = build_config_on_thread();
  EXPECT_EQ(c.product_name, "Vemo");
  EXPECT_EQ(c.version, "0.19.0");
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.page, "index.html");
  EXPECT_EQ(c.main_window.title, "\xD9\x88\xDB\x8C\xD9\x85\xD9\x88 \xE2\x80\x94 Vemo");
  EXPECT_EQ(c.main_window.width, 1200);
  EXPECT_EQ(c.main_window.height, 800);
  EXPECT_EQ(c.main_window.min_width, 760);
  EXPECT_EQ(c.main_window.min_height, 560);
  EXPECT_EQ(c.main_window.background, "#06100C");
  EXPECT_EQ(std::string(c.security_policy),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
            "script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; connect-src 'self'");
  ASSERT_GT(c.icon_png.size(), 8u);
  // A PNG file opens with byte 0x89 and then the letters PNG, hence index 1.
  EXPECT_EQ(c.icon_png.substr(1, 3), "PNG");
}

TEST(Config, ThreadFailureEndsWithCode101) {
  auto failing = []() -> AppConfig { throw std::runtime_error("broken"); };
  EXPECT_EXIT(build_config_on_thread(+failing), testing::ExitedWithCode(101),
              "configuration failed while it was being created");
}

TEST(Config, BuiltOnABigStack) {
  // Deep recursion that needs several MiB of stack must not crash the configuration thread.
  auto deep = []() -> AppConfig {
    volatile char big[6 * 1024 * 1024];
    big[0] = 1;
    // Writing both ends through volatile makes the program really touch the 6 MiB array.
    big[sizeof big - 1] = big[0];
    return build_config();
  };
  EXPECT_EQ(build_config_on_thread(+deep).product_name, "Vemo");
}
