// The compiled-in application configuration.
#pragma once

#include <string>

namespace vemo {

struct WindowConfig {
  std::string label;
  std::string page;
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centered = true;
  std::string background;  // "#RRGGBB", shown before the page paints
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the single-instance guard and the per-user folders
  WindowConfig main_window;
  std::string security_policy;
  std::string icon_png;  // the window and tray icon, empty when it could not be loaded
};

inline constexpr const char* kSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; connect-src 'self'";

inline constexpr size_t kConfigThreadStack = 8u * 1024u * 1024u;

AppConfig build_config();

// Builds the configuration on a thread with an 8 MiB stack and waits for it. On failure this ends the
// process as the start-up rules say: a thread that cannot be created stops with its reason, a thread that
// fails ends with code 101.
AppConfig build_config_on_thread(AppConfig (*builder)() = build_config);

}  // namespace vemo
