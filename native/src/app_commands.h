// The program's own commands, open to every window: main_show, mini_open, mini_set_on_top, tray_texts,
// shortcut_state, render_state and app_quit. The argument checks and answers live here; the windows
// themselves are the host's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_result.h"
#include "tray_menu.h"

namespace vemo {

struct MiniWindowSpec {
  std::string kind;
  std::string label;  // "mini-" + kind
  std::string page = "mini.html";
  std::string title = "Vemo";
  int width = 0, height = 0;
  int min_width = 260, min_height = 160;
  bool on_top = true;
};

// The three floating windows: "log" 400 × 620, "timer" 320 × 220, "todo" 340 × 440. The kind is compared
// exactly; any other text (also "LOG" or "") is no floating window.
std::optional<MiniWindowSpec> mini_window_spec(std::string_view kind, bool on_top);

// Whether the web view's drawing runs on the processor: Mesa told to (LIBGL_ALWAYS_SOFTWARE, or a software
// GALLIUM_DRIVER), or no GPU render node to draw with. Such a machine keeps its frames on time only by
// spending every core on them. An unset variable is nullptr.
bool software_rendering(const char* always_software, const char* gallium_driver, bool has_render_node);

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool has_window(const std::string& label) = 0;
  // Shows, unminimises and focuses `main`; nothing when there is none.
  virtual void show_main() = 0;
  // An existing window: show, unminimise, set always-on-top, focus, each failure ignored; size and place kept.
  virtual void bring_back(const std::string& label, bool on_top) = 0;
  // Creates the window; answers only once it exists, or with the window system's error.
  virtual CallResult create_mini(const MiniWindowSpec& window_kind) = 0;
  virtual CallResult set_on_top(const std::string& label, bool on_top) = 0;
  // Ends the program with code 0, window states saved.
  virtual void quit() = 0;
  // See software_rendering(); a host that cannot tell says no.
  virtual bool software_rendering() { return false; }
};

class AppCommands {
 public:
  AppCommands(WindowHost& host, TrayItems& tray, const ShortcutFlag& shortcut)
      : host_(host), tray_(tray), shortcut_(shortcut) {}

  static bool has(std::string_view name);
  CallResult run(std::string_view name, const json& args);

 private:
  WindowHost& host_;
  TrayItems& tray_;
  const ShortcutFlag& shortcut_;
};

}  // namespace vemo
